#pragma once

#include "app/emacs/QuarnEmacsOutput.h"
#include "editor/EditorRequestHandler.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

namespace quarn {

/// The editor request handler for Emacs: each editor operation writes one
/// command line to Emacs, which reads the bridge's standard output.
///
/// A line is a command character, the first field right after it, each
/// further field after one separator character (a space until Emacs
/// changes it), and a line feed. Nothing is quoted or escaped, so no field
/// may hold a line end: a path with a carriage return or line feed is not
/// written, the error line "aInvalid file path." goes out instead, and the
/// line ends of a text (a message, an error) become spaces. The handler
/// writes "|", tab, "|" as its first line when it is made.
///
/// With line marks on (our own addition, asked for by quarn.el with the
/// option "--line-marks"), the bridge's own word on the session goes out as
/// "S" text and "E" text instead of "A" and "a", so that no text of the
/// IDE's can pass for it, and the plugin brackets the lines that answer each
/// command line with "[N" and "]N" (writeMark()).
///
/// Each line is built whole and leaves through a QuarnEmacsOutput, never
/// interleaved with another and without ever blocking for longer than the
/// stall limit (the property "emacs::stallLimitMs", 10 s by default). When
/// the output fails (Emacs has gone, stopped reading, or the bridge is
/// ending), the handler stays failed and later lines are dropped.
class QuarnEmacsRequestHandler : public EditorRequestHandler {
public:
    QUARN_OBJECT(QuarnEmacsRequestHandler);

    /// Writes to `fd` (not owned), standard output unless a test gives a
    /// pipe, with the stall limit of the property store.
    explicit QuarnEmacsRequestHandler(int fd = STDOUT_FILENO);
    QuarnEmacsRequestHandler(int fd, int stallLimitMs);
    ~QuarnEmacsRequestHandler() override;

    char separator() const { return m_separator; }
    void setSeparator(char separator) { m_separator = separator; }
    /// True once a write failed.
    bool hasFailed() const { return m_output.hasFailed(); }
    const QuarnEmacsOutput& output() const { return m_output; }

    /// Does nothing: Emacs raises its own frame.
    void raiseEditor() override;
    /// "A" text.
    void showMessage(std::string_view text) override;
    void showStatus(std::string_view text) override;
    /// "a" text.
    void showError(std::string_view text) override;
    /// "S" text with line marks on, else as showMessage().
    void showSessionMessage(std::string_view text) override;
    /// "E" text with line marks on, else as showError().
    void showSessionError(std::string_view text) override;
    /// "o" path sep position sep writable ("1" or "0").
    void showFileAtPosition(std::string_view path, std::uint32_t position, bool writable) override;
    /// "O" path sep line sep writable.
    void showFileAtLine(std::string_view path, std::uint32_t line, bool writable) override;
    /// "w" path sep writable.
    void reloadFile(std::string_view path, bool writable) override;
    /// "p" path sep text.
    void showFileText(std::string_view path, std::string_view text) override;

    void setLineMarks(bool on) { m_lineMarks = on; }
    bool lineMarks() const { return m_lineMarks; }
    /// "[" or "]" (the `bracket`) and the command line's number.
    void writeMark(char bracket, std::uint64_t number);

    /// The path as the lines carry it: in the platform's form.
    static std::string pathField(std::string_view path);
    /// `text` with every carriage return and line feed made a space.
    static std::string textField(std::string_view text);
    /// True when `path` holds a carriage return or line feed.
    static bool hasLineEnd(std::string_view path);

private:
    void writeLine(std::string line);
    void writeFileLine(char command, std::string_view path, const std::string& number, bool writable);

    QuarnEmacsOutput m_output;
    char m_separator = ' ';
    bool m_lineMarks = false;
};

} // namespace quarn
