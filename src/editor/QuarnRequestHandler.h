#pragma once

#include "editor/RequestRecords.h"
#include "net/iacrecords/IACResult.h"
#include "sys/loop/WorkQueue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace quarn {

class EditorRequestHandler;
struct EditorCommand;
class IACProxy;
class Pot;
class PotString;

/// Everything the bridge asks of the IDE goes through here: it owns the
/// IACProxy of the connection to the IDE session.
///
/// Most requests are immediate: they call the IDE and wait for the answer,
/// running the event loop nested meanwhile (so the IDE's own calls into the
/// bridge are served during the wait). Two kinds arise while the bridge is
/// itself serving the IDE and so must not start an exchange then: they are
/// post()ed and sent from a work turn once no exchange is in progress
/// anywhere in the process ("ShowTool_ExternalEditor" as "TANSVC" "@CallD",
/// "UpdateFile" as "PR" "UpdateFiles"; any other name is dropped unsent).
///
/// The editor hears how its own requests went (setEditor()): a browsing,
/// retrieval or update request that the IDE refuses or that fails gets an
/// error line, with the IDE's message (its second return value) when it gave
/// one; a retrieval or update the IDE confirms gets a status line.
///
/// Add it to the loop with System::addWorkHandler(); it leaves the loop when
/// destroyed.
class QuarnRequestHandler : public WorkQueue<QuarnRequest> {
public:
    QUARN_OBJECT(QuarnRequestHandler);

    QuarnRequestHandler();
    ~QuarnRequestHandler() override;

    /// Connects the proxy: to `address` ("host:port") when it is not empty,
    /// else to the current session's server registered as "quarn". Waits at
    /// most `timeoutSeconds`, running the loop nested. True when connected.
    bool connect(std::string_view address, unsigned timeoutSeconds);
    bool isConnected() const;
    /// True when the proxy's connection is idle and no HTTP exchange is in
    /// progress anywhere in the process.
    bool isReady() const;

    /// Where the outcome of the editor's requests is shown: borrowed, may be
    /// null (then nothing is shown). `sessionLive` says whether the session
    /// still stands (by default: isConnected()); a request that ends with
    /// the session is not reported, since the end of the session is.
    void setEditor(EditorRequestHandler* editor, std::function<bool()> sessionLive = {});
    /// Run before each browsing or retrieval request, while the connection
    /// is still free: the IDE asks for the editor's current file during the
    /// request, when the connection is taken and nothing more can be asked
    /// of the IDE, so the editor learns its identifier here.
    void setBeforeEditorRequest(std::function<void()> prepare) { m_beforeEditorRequest = std::move(prepare); }

    /// Queues a request; nothing is sent now. The args of "UpdateFile" are
    /// the file's IDE identifier, or a dictionary {"FullName": name} for a
    /// file whose identifier is learnt when the request is sent
    /// (EditorRequestHandler::identifierFor()).
    void post(std::string_view name, const Pot& args);

    /// "TANSVC" "CallD" [name], or "@CallD" with `immediate` set; true when
    /// the IDE answered with a true status.
    bool callD(std::string_view name, bool immediate);

    /// The component and action registration calls on "TANSVC"; each
    /// returns the IDE's answer.
    IACResult addAction(const Pot& descriptor);
    IACResult removeAction(const Pot& descriptor);
    IACResult actionSetChanged(std::string_view component);
    IACResult registerComponent(std::string_view name, std::string_view component, std::string_view address);
    IACResult unregisterComponent(std::string_view component);
    /// "PR" "UpdateFiles" [[identifier]]; the outcome is shown in the editor.
    void updateFiles(std::string_view identifier);

    /// A browsing or retrieval command of the editor. One that reads the
    /// selection first runs "UpdateSymbolSelection" (flag clear), so the
    /// IDE reads the editor's selection, then its own action; the second
    /// call is made whatever the first answered. A refusal or failure of the
    /// action is shown in the editor, and so is the IDE's confirmation of a
    /// retrieval.
    void run(const EditorCommand& command);

    /// The connection to the IDE; owned here, lent to the editor request
    /// handler.
    IACProxy* proxy() const { return m_proxy.get(); }

protected:
    /// A work turn is given while the proxy is ready and the session live.
    /// A turn sends at most the requests queued when it began, oldest first,
    /// for as long as the proxy stays ready (canGoOn()); requests posted
    /// meanwhile wait for a later turn.
    bool canWork() const override;
    bool canGoOn() const override { return isReady(); }
    void handle(QuarnRequest& request) override;

private:
    IACResult call(std::string_view service, std::string_view method, const Pot& params);
    void report(const IACResult& result, std::string_view what, const char* confirmation);
    void beforeEditorRequest();
    PotString updatedIdentifier(const Pot& args);

    std::unique_ptr<IACProxy> m_proxy;
    EditorRequestHandler* m_editor = nullptr;
    std::function<bool()> m_sessionLive;
    std::function<void()> m_beforeEditorRequest;
};

} // namespace quarn
