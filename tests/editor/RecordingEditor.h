#pragma once

#include "editor/EditorRequestHandler.h"

#include <string>
#include <vector>

namespace quarn::testsupport {

/// An editor that writes down each editor operation as one text, e.g.
/// "line a.c 12 1".
class RecordingEditor : public EditorRequestHandler {
public:
    // Public so tests can clear it and compare it directly; one entry per call, in call order.
    std::vector<std::string> seen;

    void raiseEditor() override { seen.push_back("raise"); }
    void showMessage(std::string_view text) override { seen.push_back("message " + std::string(text)); }
    void showStatus(std::string_view text) override { seen.push_back("status " + std::string(text)); }
    void showError(std::string_view text) override { seen.push_back("error " + std::string(text)); }
    void showFileAtPosition(std::string_view path, std::uint32_t position, bool writable) override
    {
        // For example, showFileAtPosition("a.c", 40, true) records "position a.c 40 1".
        seen.push_back("position " + std::string(path) + " " + std::to_string(position) + " " + (writable ? "1" : "0"));
    }
    void showFileAtLine(std::string_view path, std::uint32_t line, bool writable) override
    {
        seen.push_back("line " + std::string(path) + " " + std::to_string(line) + " " + (writable ? "1" : "0"));
    }
    void reloadFile(std::string_view path, bool writable) override
    {
        seen.push_back("reload " + std::string(path) + " " + (writable ? "1" : "0"));
    }
    void showFileText(std::string_view path, std::string_view text) override
    {
        // The text is appended unchanged, so text over several lines still makes a single entry.
        seen.push_back("text " + std::string(path) + " " + std::string(text));
    }
};

} // namespace quarn::testsupport
