#include "editor/ExternalEditorDispatcher.h"

#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "editor/EditorRequestHandler.h"
#include "editor/QuarnRequestHandler.h"
#include "iac/IACProxy.h"
#include "iac/IACProxyImpl.h"
#include "iac/IACService.h"
#include "net/iacrecords/IACExecError.h"
#include "net/rpc/IACResultResponse.h"
#include "net/xmlrpc/XMLRPCCallView.h"
#include "services/properties/Properties.h"
#include "sys/System.h"
#include "sys/loop/SysLoop.h"

#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(ExternalEditorDispatcher, IACServiceDispatcher);

namespace {

// The reason an IDE gave for refusing a call: its second return value, or
// the message of an error record. The editor keeps it to one line.
std::string reasonOf(const IACResult& result)
{
    if (result.isError())
        return result.message().str();
    if (const Pot given = result.returnValue(1); given.isKind(PotKind::String))
        return given.asString().str();
    return std::string();
}

IACResult succeeded()
{
    IACResult result;
    result.addReturnValue(true);
    return result;
}

} // namespace

ExternalEditorDispatcher::ExternalEditorDispatcher() : m_serviceName("ExternalEditor"), m_actions(PotArray()) {}

ExternalEditorDispatcher::~ExternalEditorDispatcher()
{
    if (m_ideHandler && m_ideHandler->proxy())
        m_ideHandler->proxy()->setOnConnectionLost(nullptr);
    System system;
    if (m_editorHandler)
        system.removeWorkHandler(m_editorHandler.get());
    if (m_ideHandler)
        system.removeWorkHandler(m_ideHandler.get());
    // The editor handler borrows the IDE handler's proxy: it goes first.
    if (m_ideHandler)
        m_ideHandler->setEditor(nullptr);
    m_editorHandler.reset();
    m_ideHandler.reset();
}

// --- The "ExternalEditor" service -------------------------------------------

void ExternalEditorDispatcher::dispatch(IACResult& result, const Pot& call)
{
    // Every call the IDE makes is looked into: its two keys are made once.
    static const Pot* s_methodNameKey = new Pot("MethodName");
    static const Pot* s_paramsKey = new Pot("Params");
    const PotString method = call.at(*s_methodNameKey).asString();
    const Pot params = call.at(*s_paramsKey);
    IACResult answer;

    if (method == "CallAction") {
        const PotString action = params.at(std::size_t{0}).asString();
        const Pot argument = params.at(3).at(std::size_t{0});
        if (const std::optional<Pot> value = callAction(action.view(), argument)) {
            answer.addReturnValue(true);
            answer.addReturnValue(PotArray::of({PotArray::of({*value})}));
        } else {
            answer.addReturnValue(false);
        }
    } else if (method == "GetNActions") {
        answer.addReturnValue(true);
        answer.addReturnValue(0);
    } else if (method == "ExpandArgs") {
        answer.addReturnValue(true);
        answer.addReturnValue(PotArray());
    } else if (method == "GetActionState") {
        answer.addReturnValue(true);
        answer.addReturnValue("Default");
    } else if (method == "DoObserve") {
        doObserve(params.at(std::size_t{0}));
        answer.addReturnValue(true);
    } else {
        answer.setError(IACExecError("Unknown method: " + method.str()));
    }
    result = answer;
}

bool ExternalEditorDispatcher::answerPlainCall(const XMLRPCCallView& call, std::string& body)
{
    // The same action, argument and answer as dispatch() gives "CallAction";
    // any other call, or one whose parameters dispatch() would convert, is
    // left to it.
    if (call.methodName() != "CallAction" || call.paramCount() < 4)
        return false;
    const XMLRPCCallView::Value& action = call.param(0);
    const XMLRPCCallView::Value& arguments = call.param(3);
    if (!action.isText() || arguments.type != XMLRPCCallView::Type::Array)
        return false;
    std::string actionHeld;
    const std::string_view name = XMLRPCCallView::textOf(action, actionHeld);
    if (const std::optional<Pot> value = callAction(name, call.element(arguments, 0)))
        IACResultResponse::writeNested(true, *value, body);
    else
        IACResultResponse::write(false, body);
    return true;
}

std::optional<Pot> ExternalEditorDispatcher::callAction(std::string_view name, const Pot& args)
{
    if (name == "NotifyApplicationShutdown") {
        IACService().stop();
        m_connected = false;
        System().exit(0);
        return std::nullopt;
    }
    if (name == "ShowTool_SourceEditor" || name == "ShowToolNoFocus_SourceEditor") {
        if (m_editorHandler)
            m_editorHandler->raiseEditor();
        return std::nullopt;
    }
    if (name == "NotifyProjectLoaded") {
        if (m_ideHandler)
            m_ideHandler->post("ShowTool_ExternalEditor", Pot(0));
        return std::nullopt;
    }
    if (name == "LoadFileItem" || name == "LoadFile" || name == "ShowFileAt") {
        if (m_editorHandler)
            m_editorHandler->post(name, args);
        return std::nullopt;
    }
    if (name == "GetSelectedString" || name == "GetSelectedStringEE")
        return Pot(m_selectedString);
    if (name == "GetEditorPlace") {
        if (!m_editorPlace.known() || m_currentFile.empty())
            return std::nullopt;
        PotDict place;
        place.set("File", Pot(m_currentFile));
        place.set("Line", Pot(static_cast<std::int32_t>(m_editorPlace.line)));
        place.set("Column", Pot(static_cast<std::int32_t>(m_editorPlace.column)));
        return Pot(place);
    }
    if (name == "GetEditorFile") {
        // Asked of the IDE when the file is one Emacs opened itself; usually
        // learnt already, before the request during which the IDE asks.
        const PotString identifier =
            m_editorHandler ? m_editorHandler->identifierFor(m_currentFile.view()).key : PotString();
        if (identifier.empty())
            return std::nullopt;
        return Pot(PotArray::of({Pot(identifier)}));
    }
    return std::nullopt;
}

void ExternalEditorDispatcher::doObserve(const Pot& notification)
{
    if (notification.at("service").asString() != "PR")
        return;
    const Pot pip = notification.at("pip");
    if (pip.isNull() || !m_editorHandler)
        return;
    m_editorHandler->post("UpdateFile", pip);
}

// --- Requests from the editor -----------------------------------------------

void ExternalEditorDispatcher::quit()
{
    disconnect();
    System().exit(0);
}

void ExternalEditorDispatcher::updateFile()
{
    if (!m_ideHandler)
        return;
    if (!m_editorHandler) {
        m_ideHandler->post("UpdateFile", Pot(PotString()));
        return;
    }
    // A file the IDE did not know may have become one of its own by being
    // saved: it is asked about again.
    m_editorHandler->forgetMissingIdentifier(m_currentFile.view());
    const EditorRequestHandler::FileIdentifier identifier = m_editorHandler->identifierFor(m_currentFile.view());
    if (identifier.settled) {
        m_ideHandler->post("UpdateFile", Pot(identifier.key));
        return;
    }
    // The connection is taken now: the request learns the identifier when
    // it is sent.
    PotDict file;
    file.set("FullName", Pot(m_currentFile));
    m_ideHandler->post("UpdateFile", file);
}

void ExternalEditorDispatcher::learnCurrentFileIdentifier()
{
    if (m_editorHandler)
        (void)m_editorHandler->identifierFor(m_currentFile.view());
}

PotString ExternalEditorDispatcher::serviceName() const
{
    return m_serviceName;
}

PotString ExternalEditorDispatcher::componentName() const
{
    return PotString("|") + m_serviceName.view();
}

void ExternalEditorDispatcher::showMessage(std::string_view text)
{
    if (m_editorHandler)
        m_editorHandler->showSessionMessage(text);
}

void ExternalEditorDispatcher::showError(std::string_view text)
{
    if (m_editorHandler)
        m_editorHandler->showSessionError(text);
}

// --- Connecting -------------------------------------------------------------

void ExternalEditorDispatcher::connect(std::string_view address, int port)
{
    System system;
    m_port = port;
    m_editorHandler = createEditorRequestHandler();
    system.addWorkHandler(m_editorHandler.get());
    m_ideHandler = std::make_unique<QuarnRequestHandler>();
    m_ideHandler->setEditor(m_editorHandler.get(), [this] { return isConnected(); });
    m_ideHandler->setBeforeEditorRequest([this] { learnCurrentFileIdentifier(); });
    system.addWorkHandler(m_ideHandler.get());

    // Connecting and registering share the limit: an IDE that accepts and
    // never answers must not hold the bridge any longer than one that never
    // accepts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_connectTimeoutSeconds);
    if (!m_ideHandler->connect(address, m_connectTimeoutSeconds)) {
        showError("Cannot connect to Quarn (timeout)");
    } else {
        IACProxy& proxy = *m_ideHandler->proxy();
        proxy.setCallDeadline(deadline);
        m_editorHandler->setProxy(&proxy);
        showMessage("Connecting to Quarn...");
        const IACResult registered = registerService();
        if (registered.ok()) {
            showMessage("Connecting to Quarn... Done");
            proxy.setCallDeadline(std::nullopt);
            const PotString setting = Properties().getText("env::QUARN_CALL_TIME_LIMIT");
            const int limitSeconds = setting.empty() ? DefaultCallTimeLimitSeconds : setting.toInt();
            proxy.setCallTimeLimit(limitSeconds > 0 ? limitSeconds * 1000 : -1);
            // However the session ends (the IDE closes the connection or
            // dies), the loop is asked to stop, as for every other end.
            proxy.setOnConnectionLost([this] {
                m_connected = false;
                System().exit(0);
            });
        } else {
            // The IDE may say why (another editor holds the session, say).
            if (const std::string reason = reasonOf(registered); !reason.empty())
                showError(reason);
            showError("Cannot connect to Quarn");
            (void)unregisterService();
            system.exit(0);
        }
    }
    if (isConnected())
        m_ideHandler->post("ShowTool_ExternalEditor", Pot(0));
}

void ExternalEditorDispatcher::disconnect()
{
    IACResult result = unregisterService();
    if (result.ok())
        showMessage("Disconnected from Quarn");
    else
        showError("Error disconnecting from Quarn: " + result.message().str());
}

bool ExternalEditorDispatcher::isConnected() const
{
    return m_connected && m_ideHandler && m_ideHandler->isConnected();
}

IACResult ExternalEditorDispatcher::registerService()
{
    if (isConnected())
        return succeeded();
    IACService service;
    (void)service.start(serviceName().view(), m_port);
    m_inService = service.addDispatcher(DispatcherName, this) || m_inService;
    const std::string address = service.serverAddress();
    // A stop that comes while the IDE holds the registration must not leave
    // it registering a bridge that is gone: its answer is waited for (within
    // the call's limit), so that the bridge can unregister on its way out.
    IACProxyImpl* connection = m_ideHandler && m_ideHandler->proxy() ? m_ideHandler->proxy()->impl() : nullptr;
    if (connection)
        connection->setWaitsThroughStop(true);
    IACResult result = m_ideHandler
                           ? m_ideHandler->registerComponent(serviceName().view(), componentName().view(), address)
                           : IACResult(IACExecError("Connection broken"));
    if (connection)
        connection->setWaitsThroughStop(false);
    // A bridge that is being stopped offers no actions.
    if (result.ok() && !SysLoop::instance().isStopRequested())
        registerActions();
    m_connected = true;
    return result;
}

IACResult ExternalEditorDispatcher::unregisterService()
{
    if (!isConnected()) {
        // Nothing to tell the IDE (it is gone or shut down), but the
        // service's route still holds us: withdraw it, so the one who made
        // us can end our life.
        if (m_connected || m_inService)
            leaveService();
        m_connected = false;
        return succeeded();
    }
    // Leaving is bounded: a hung IDE (one whose last call had to be given
    // up) or a termination signal must not keep the bridge, or the Emacs
    // that waits for it to end, any longer. An IDE that has been answering
    // gets more time, so a busy machine does not cost the unregistration.
    IACProxy& proxy = *m_ideHandler->proxy();
    const bool hurry = proxy.impl()->isAbandoned() || System().terminationSignal() != 0;
    const auto now = std::chrono::steady_clock::now;
    proxy.setCallDeadline(now() + (hurry ? HurriedRemoveActionsLimit : RemoveActionsLimit));
    unregisterActions();
    proxy.setCallDeadline(now() + (hurry ? HurriedUnregisterLimit : UnregisterLimit));
    IACResult result = m_ideHandler->unregisterComponent(componentName().view());
    proxy.setCallDeadline(std::nullopt);
    leaveService();
    m_connected = false;
    return result;
}

void ExternalEditorDispatcher::leaveService()
{
    IACService service;
    service.stop();
    if (m_inService) {
        m_inService = false;
        // Our maker's reference keeps us alive past the route's release.
        Ref<IACServiceDispatcher> route = service.removeDispatcher(DispatcherName);
    }
}

void ExternalEditorDispatcher::addAction(std::string_view name, std::string_view component, std::string_view category,
                                         std::string_view kind, std::string_view argumentType,
                                         std::string_view resultType, bool flag)
{
    PotArray descriptor;
    descriptor.append(Pot(name));
    descriptor.append(Pot(component));
    descriptor.append(Pot(componentName()));
    descriptor.append(Pot(category));
    descriptor.append(Pot(kind));
    descriptor.append(Pot(argumentType));
    descriptor.append(Pot(resultType));
    descriptor.append(flag);
    PotArray actions(m_actions);
    actions.append(descriptor);
    m_actions = actions;
    if (m_ideHandler)
        (void)m_ideHandler->addAction(descriptor).ok();
}

void ExternalEditorDispatcher::registerActions()
{
    struct Row {
        const char* name;
        const char* component;
        const char* category;
        const char* argumentType;
        const char* resultType;
    };
    static constexpr Row Rows[] = {
        {"NotifyApplicationShutdown", "|ExternalEditor", "Notification", "", ""},
        {"ShowTool_SourceEditor", "|Application", "Tool", "", ""},
        {"ShowToolNoFocus_SourceEditor", "|Application", "Tool", "", ""},
        {"ShowFileAt", "|ExternalEditor", "File", "_dict", ""},
        {"GetSelectedString", "|ExternalEditor", "Get", "", "ObjectString"},
        {"GetSelectedStringEE", "|ExternalEditor", "Get", "", "_string"},
        {"GetEditorFile", "|ExternalEditor", "Get", "", "_array"},
        {"NotifyProjectLoaded", "|ExternalEditor", "Notification", "", ""},
    };
    for (const Row& row : Rows)
        addAction(row.name, row.component, row.category, "SimpleAction", row.argumentType, row.resultType, false);
    if (m_ideHandler)
        (void)m_ideHandler->actionSetChanged(componentName().view()).ok();
}

void ExternalEditorDispatcher::unregisterActions()
{
    if (!m_ideHandler)
        return;
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        // After one that failed (no answer in time, connection gone) the
        // others would fail the same way.
        if (!m_ideHandler->removeAction(m_actions.at(i)).ok())
            return;
    }
}

} // namespace quarn
