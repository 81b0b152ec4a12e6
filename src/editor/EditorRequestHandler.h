#pragma once

#include "base/pot/PotString.h"
#include "editor/RequestRecords.h"
#include "sys/loop/WorkQueue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class EditorFile;
class IACProxy;
class Pot;

/// The editor side of what the IDE asks for, written against an abstract
/// editor: it keeps the queue of editor actions the IDE sent ("LoadFileItem",
/// "LoadFile", "ShowFileAt", "UpdateFile"), carries out one of them per work
/// turn, and remembers which files it had the IDE watch, under which
/// identifier. A subclass supplies the eight editor operations.
///
/// Its own IDE calls (file attributes, observers, file identifiers) go over
/// the proxy given with setProxy(), which stays owned by the IDE request
/// handler. Add it to the loop with System::addWorkHandler(); it leaves the
/// loop when destroyed.
class EditorRequestHandler : public WorkQueue<EditorAction> {
public:
    QUARN_OBJECT(EditorRequestHandler);

    /// What identifierFor() knows of a file's IDE identifier.
    struct FileIdentifier {
        /// The identifier; empty when the file has none.
        PotString key;
        /// False when the IDE might know one but could not be asked now (its
        /// connection is in the middle of an exchange): ask again later.
        bool settled = true;
    };

    /// The longest wait for the IDE's answer to "GetFileIdentifier". It may
    /// be asked while it waits for the editor's own answer: an IDE that
    /// cannot serve a call then costs no more than this, once.
    static constexpr std::chrono::milliseconds IdentifierCallLimit{3000};
    /// The longest identifier taken: a longer answer is no identifier of a
    /// file, and means that the IDE does not answer the call.
    static constexpr std::size_t MaxIdentifierBytes = 4096;
    /// How many of the IDE's answers are kept; beyond, the one used least
    /// recently is forgotten (and asked again when needed).
    static constexpr std::size_t MaxKeptIdentifiers = 256;

    ~EditorRequestHandler() override;

    /// Borrowed, may be null.
    void setProxy(IACProxy* proxy) { m_proxy = proxy; }
    IACProxy* proxy() const { return m_proxy; }

    /// Queues an editor action; it is carried out on a later work turn, one
    /// action per turn, while the proxy exists and is ready.
    void post(std::string_view actionName, const Pot& args);

    /// The IDE identifier recorded for `fileName`, or empty text. Names are
    /// compared in their normal form first, then fully resolved, so a file
    /// named through a symbolic link or with "./" parts is found.
    PotString lookupFile(std::string_view fileName) const;
    /// The record with that identifier, or null.
    const EditorFile* findFileByKey(std::string_view fileKey) const;

    /// The IDE identifier of `fileName` for a file the IDE may never have
    /// shown (one the editor opened itself): the recorded one (lookupFile()),
    /// else what the IDE answered before, else the IDE is asked now with
    /// "PR" "GetFileIdentifier" [full name] and its answer kept, "no
    /// identifier" included (at most MaxKeptIdentifiers answers). Not a call
    /// of the IDE's own: an IDE that answers it with a fault, not in time, in
    /// another shape than [true, identifier] or [false, reason], with an
    /// identifier longer than MaxIdentifierBytes, or that drops the
    /// connection on it, is never asked again; its connection is opened
    /// again for the calls that follow, and the session goes on. Only existing
    /// files are asked about, and only while the connection has no exchange
    /// of its own in progress; the call then runs the loop nested (IDE calls
    /// are served meanwhile) and takes at most IdentifierCallLimit.
    FileIdentifier identifierFor(std::string_view fileName);
    /// Forgets that the IDE knew no identifier for `fileName` (a save may
    /// have made it a file of the IDE's project).
    void forgetMissingIdentifier(std::string_view fileName);
    /// False once the IDE has shown that it does not answer
    /// "GetFileIdentifier".
    bool asksForIdentifiers() const { return m_asksForIdentifiers; }
    std::size_t fileCount() const { return m_files.size(); }
    /// How many of the IDE's answers to "GetFileIdentifier" are kept.
    std::size_t keptIdentifierCount() const { return m_identifiers.size(); }

    /// Shows the file the IDE knows as `identifier`: reads its attributes
    /// from the IDE when `attributes` is not a dictionary ("PR"
    /// "GetFileAttributes"), then shows "FullName" at line `number` (when
    /// `atLine`) or at position `number`, or the error "Invalid file path."
    /// when there is no name. The first time an identifier is shown, asks
    /// the IDE to watch the file for this editor ("PR"
    /// "AttachObserverToFile") and records it. May run the loop nested.
    void openFile(const PotString& identifier, std::uint32_t number, const Pot& attributes, bool atLine);

    // The editor operations.
    virtual void raiseEditor() = 0;
    virtual void showMessage(std::string_view text) = 0;
    virtual void showStatus(std::string_view text) = 0;
    virtual void showError(std::string_view text) = 0;
    virtual void showFileAtPosition(std::string_view path, std::uint32_t position, bool writable) = 0;
    virtual void showFileAtLine(std::string_view path, std::uint32_t line, bool writable) = 0;
    virtual void reloadFile(std::string_view path, bool writable) = 0;
    virtual void showFileText(std::string_view path, std::string_view text) = 0;

    // The bridge's own word on the session (connecting, refused, ended),
    // as opposed to the IDE's texts: the same as showMessage() and
    // showError() unless the editor can tell the two apart.
    virtual void showSessionMessage(std::string_view text) { showMessage(text); }
    virtual void showSessionError(std::string_view text) { showError(text); }

protected:
    EditorRequestHandler();

    /// A work turn is given while the proxy exists and is ready.
    bool canWork() const override;
    /// Carries out one action as its name says; other names do nothing.
    void handle(EditorAction& action) override;

private:
    void reloadRecordedFile(std::string_view fileKey);
    PotString askIdentifier(const std::string& fullName);

    IACProxy* m_proxy = nullptr;
    std::vector<std::unique_ptr<EditorFile>> m_files;
    /// Keeps the IDE's answer for `fullName`, forgetting the one used least
    /// recently when there are too many.
    const PotString& keepIdentifier(const std::string& fullName, const PotString& identifier);

    struct KeptIdentifier {
        PotString identifier;
        std::uint64_t lastUse = 0;
    };
    // The IDE's answers to "GetFileIdentifier", by resolved file name; an
    // empty identifier is its "not one of mine". Kept apart from m_files,
    // which also says that the IDE watches the file for us.
    std::map<std::string, KeptIdentifier> m_identifiers;
    std::uint64_t m_identifierUses = 0;
    bool m_asksForIdentifiers = true;
};

} // namespace quarn
