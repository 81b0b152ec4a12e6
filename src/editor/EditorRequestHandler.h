#pragma once

#include "base/pot/PotString.h"
#include "sys/loop/WorkHandler.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace quarn {

class EditorAction;
class EditorFile;
class IACProxy;
class Pot;

/// The editor side of what the IDE asks for, written against an abstract
/// editor: it keeps the queue of editor actions the IDE sent ("LoadFileItem",
/// "LoadFile", "ShowFileAt", "UpdateFile"), carries out one of them per work
/// turn, and remembers which files it had the IDE watch, under which
/// identifier. A subclass supplies the eight editor operations.
///
/// Its own IDE calls (file attributes, observers) go over the proxy given
/// with setProxy(), which stays owned by the IDE request handler. Add it to
/// the loop with System::addWorkHandler(); it leaves the loop when destroyed.
class EditorRequestHandler : public WorkHandler {
    QUARN_OBJECT(EditorRequestHandler)

public:
    ~EditorRequestHandler() override;

    /// Borrowed, may be null.
    void setProxy(IACProxy* proxy) { m_proxy = proxy; }
    IACProxy* proxy() const { return m_proxy; }

    /// Queues an editor action; it is carried out on a later work turn.
    void post(std::string_view actionName, const Pot& args);
    std::size_t pendingCount() const { return m_actions.size(); }

    /// The IDE identifier recorded for `fileName`, or empty text. Names are
    /// compared in their normal form first, then fully resolved, so a file
    /// named through a symbolic link or with "./" parts is found.
    PotString lookupFile(std::string_view fileName) const;
    /// The record with that identifier, or null.
    const EditorFile* findFileByKey(std::string_view fileKey) const;
    std::size_t fileCount() const { return m_files.size(); }

    /// Shows the file the IDE knows as `identifier`: reads its attributes
    /// from the IDE when `attributes` is not a dictionary ("PR"
    /// "GetFileAttributes"), then shows "FullName" at line `number` (when
    /// `atLine`) or at position `number`, or the error "Invalid file path."
    /// when there is no name. The first time an identifier is shown, asks
    /// the IDE to watch the file for this editor ("PR"
    /// "AttachObserverToFile") and records it. May run the loop nested.
    void openFile(const PotString& identifier, std::uint32_t number, const Pot& attributes, bool atLine);

    /// A turn is wanted while actions are queued and the proxy is ready.
    bool TakePending() override;
    /// Carries out the oldest action.
    void HandleEvent(const SysEvent& event) override;

    // The editor operations.
    virtual void raiseEditor() = 0;
    virtual void showMessage(std::string_view text) = 0;
    virtual void showStatus(std::string_view text) = 0;
    virtual void showError(std::string_view text) = 0;
    virtual void showFileAtPosition(std::string_view path, std::uint32_t position, bool writable) = 0;
    virtual void showFileAtLine(std::string_view path, std::uint32_t line, bool writable) = 0;
    virtual void reloadFile(std::string_view path, bool writable) = 0;
    virtual void showFileText(std::string_view path, std::string_view text) = 0;

protected:
    EditorRequestHandler();

    /// Carries out one action as its name says; other names do nothing.
    void perform(const EditorAction& action);

private:
    void reloadRecordedFile(std::string_view fileKey);

    IACProxy* m_proxy = nullptr;
    std::deque<std::unique_ptr<EditorAction>> m_actions;
    std::vector<std::unique_ptr<EditorFile>> m_files;
};

} // namespace quarn
