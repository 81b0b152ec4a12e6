#include "editor/QuarnRequestHandler.h"

#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotString.h"
#include "editor/EditorCommand.h"
#include "editor/EditorRequestHandler.h"
#include "iac/IACProxy.h"

#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(QuarnRequestHandler, WorkHandler);

QuarnRequestHandler::QuarnRequestHandler() : WorkQueue(Turn::QueuedRecords), m_proxy(std::make_unique<IACProxy>()) {}

// The proxy goes first (a member), then the queue with every request still
// in it (the base).
QuarnRequestHandler::~QuarnRequestHandler() = default;

bool QuarnRequestHandler::connect(std::string_view address, unsigned timeoutSeconds)
{
    if (address.empty())
        return m_proxy->connectByName("quarn", timeoutSeconds);
    return m_proxy->connectTo(Pot(address), timeoutSeconds);
}

bool QuarnRequestHandler::isConnected() const
{
    return m_proxy && m_proxy->isConnected();
}

bool QuarnRequestHandler::isReady() const
{
    return m_proxy && m_proxy->isReady();
}

void QuarnRequestHandler::setEditor(EditorRequestHandler* editor, std::function<bool()> sessionLive)
{
    m_editor = editor;
    m_sessionLive = std::move(sessionLive);
}

void QuarnRequestHandler::post(std::string_view name, const Pot& args)
{
    enqueue(std::make_unique<QuarnRequest>(PotString(name), args));
}

IACResult QuarnRequestHandler::call(std::string_view service, std::string_view method, const Pot& params)
{
    return m_proxy->call(service, method, params);
}

bool QuarnRequestHandler::callD(std::string_view name, bool immediate)
{
    return call("TANSVC", immediate ? "@CallD" : "CallD", PotArray::of({Pot(name)})).ok();
}

IACResult QuarnRequestHandler::addAction(const Pot& descriptor)
{
    return call("TANSVC", "AddAction", descriptor);
}

IACResult QuarnRequestHandler::removeAction(const Pot& descriptor)
{
    return call("TANSVC", "RemoveAction", descriptor);
}

IACResult QuarnRequestHandler::actionSetChanged(std::string_view component)
{
    return call("TANSVC", "ActionSetChanged", PotArray::of({Pot(component)}));
}

IACResult QuarnRequestHandler::registerComponent(std::string_view name, std::string_view component,
                                                 std::string_view address)
{
    PotArray params;
    params.append(Pot(name));
    params.append(Pot(component));
    params.append(Pot(address));
    return call("TANSVC", "RegisterComponent", params);
}

IACResult QuarnRequestHandler::unregisterComponent(std::string_view component)
{
    return call("TANSVC", "UnregisterComponent", PotArray::of({Pot(component)}));
}

void QuarnRequestHandler::updateFiles(std::string_view identifier)
{
    report(call("PR", "UpdateFiles", PotArray::of({PotArray::of({Pot(identifier)})})), "update the file",
           "Quarn was told that the file changed");
}

// Shows how a request of the editor went. A refusal carries the IDE's reason
// as its second return value when the IDE gave one; a failed call gets a
// plain text naming what was asked, with the failure's own message. A
// success is shown only for requests with a `confirmation` (the browsing
// requests show their answer in the editor already).
void QuarnRequestHandler::report(const IACResult& result, std::string_view what, const char* confirmation)
{
    if (!m_editor)
        return;
    const bool live = m_sessionLive ? m_sessionLive() : isConnected();
    if (!live)
        return;
    const Pot reason = result.returnValue(1);
    const PotString message = reason.isKind(PotKind::String) ? reason.asString() : PotString();
    if (!result.ok()) {
        std::string error = message.empty() ? "Quarn could not " + std::string(what) : message.str();
        if (message.empty() && result.isError() && !result.message().empty())
            error += ": " + result.message().str();
        m_editor->showError(error);
        return;
    }
    if (confirmation)
        m_editor->showStatus(message.empty() ? std::string_view(confirmation) : message.view());
}

void QuarnRequestHandler::beforeEditorRequest()
{
    if (m_beforeEditorRequest)
        m_beforeEditorRequest();
}

void QuarnRequestHandler::run(const EditorCommand& command)
{
    beforeEditorRequest();
    // The IDE reads the selection back from the editor on this first call,
    // so the action that follows works on what Emacs has selected.
    if (command.selectionFirst)
        callD("UpdateSymbolSelection", false);
    report(call("TANSVC", "@CallD", PotArray::of({Pot(command.action)})), command.what, command.confirmation);
}

// The identifier an "UpdateFile" request names, or, for a file named by its
// full name, the one learnt now; empty text when there is none, which the
// IDE reads as "something changed".
PotString QuarnRequestHandler::updatedIdentifier(const Pot& args)
{
    if (!args.isKind(PotKind::Dict))
        return args.asString();
    const PotString fileName = args.at("FullName").asString();
    return m_editor ? m_editor->identifierFor(fileName.view()).key : PotString();
}

bool QuarnRequestHandler::canWork() const
{
    // Once the session has ended (the editor unregistered), nothing more
    // goes to the IDE.
    return isReady() && (!m_sessionLive || m_sessionLive());
}

void QuarnRequestHandler::handle(QuarnRequest& request)
{
    if (request.name() == "ShowTool_ExternalEditor")
        callD("ShowTool_ExternalEditor", true);
    else if (request.name() == "UpdateFile")
        updateFiles(updatedIdentifier(request.args()).view());
}

} // namespace quarn
