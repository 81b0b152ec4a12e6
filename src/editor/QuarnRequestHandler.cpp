#include "editor/QuarnRequestHandler.h"

#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotString.h"
#include "editor/QuarnRequest.h"
#include "iac/IACProxy.h"
#include "sys/loop/SysEvent.h"

#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(QuarnRequestHandler, WorkHandler);

namespace {

PotArray arrayOf(const Pot& value)
{
    PotArray array;
    array.append(value);
    return array;
}

Pot text(std::string_view bytes)
{
    return Pot(bytes.data(), bytes.size());
}

} // namespace

QuarnRequestHandler::QuarnRequestHandler()
    : m_proxy(std::make_unique<IACProxy>())
{
}

// The proxy goes first, then the queue with every request still in it.
QuarnRequestHandler::~QuarnRequestHandler()
{
    m_proxy.reset();
    m_queue.clear();
}

bool QuarnRequestHandler::connect(std::string_view address, unsigned timeoutSeconds)
{
    if (address.empty())
        return m_proxy->connectByName("quarn", timeoutSeconds);
    return m_proxy->connectTo(text(address), timeoutSeconds);
}

bool QuarnRequestHandler::isConnected() const
{
    return m_proxy && m_proxy->isConnected();
}

bool QuarnRequestHandler::isReady() const
{
    return m_proxy && m_proxy->isReady();
}

void QuarnRequestHandler::post(std::string_view name, const Pot& args)
{
    m_queue.push_back(std::make_unique<QuarnRequest>(PotString(name), args));
}

IACResult QuarnRequestHandler::call(const char* service, std::string_view method, const Pot& params)
{
    return m_proxy->call(Pot(service), text(method), params);
}

bool QuarnRequestHandler::callD(std::string_view name, bool immediate)
{
    return call("TANSVC", immediate ? "@CallD" : "CallD", arrayOf(text(name))).ok();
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
    return call("TANSVC", "ActionSetChanged", arrayOf(text(component)));
}

IACResult QuarnRequestHandler::registerComponent(std::string_view name, std::string_view component,
                                                 std::string_view address)
{
    PotArray params;
    params.append(text(name));
    params.append(text(component));
    params.append(text(address));
    return call("TANSVC", "RegisterComponent", params);
}

IACResult QuarnRequestHandler::unregisterComponent(std::string_view component)
{
    return call("TANSVC", "UnregisterComponent", arrayOf(text(component)));
}

void QuarnRequestHandler::updateFiles(std::string_view identifier)
{
    (void)call("PR", "UpdateFiles", arrayOf(arrayOf(text(identifier)))).ok();
}

void QuarnRequestHandler::symbolRequest(const char* action)
{
    // The IDE reads the selection back from the editor on this first call,
    // so the action that follows works on what Emacs has selected.
    callD("UpdateSymbolSelection", false);
    callD(action, true);
}

void QuarnRequestHandler::editPartnerSymbol() { symbolRequest("EditPartnerSymbolEE"); }
void QuarnRequestHandler::editBaseClass() { symbolRequest("EditBaseClassEE"); }
void QuarnRequestHandler::editOverridden() { symbolRequest("EditOverriddenEE"); }
void QuarnRequestHandler::editSymbol() { symbolRequest("EditSymbolEE"); }
void QuarnRequestHandler::retrieveCurFile() { callD("RetrieveCurFileEE", true); }
void QuarnRequestHandler::retrieveMarkedProjs() { callD("RetrieveMarkedProjsEE", true); }
void QuarnRequestHandler::retrieveAll() { callD("RetrieveAllEE", true); }
void QuarnRequestHandler::retrieveCurProject() { callD("RetrieveCurProjectEE", true); }
void QuarnRequestHandler::browseClass() { symbolRequest("BrowseClassEE"); }
void QuarnRequestHandler::showClassHierarchy() { symbolRequest("ShowClassHierarchyEE"); }
void QuarnRequestHandler::showClassRelatives() { symbolRequest("ShowClassRelativesEE"); }
void QuarnRequestHandler::refersTo() { symbolRequest("RefersToEE"); }
void QuarnRequestHandler::referedBy() { symbolRequest("ReferedByEE"); }
void QuarnRequestHandler::refersToComponent() { symbolRequest("RefersToComponentEE"); }
void QuarnRequestHandler::referedByComponent() { symbolRequest("ReferedByComponentEE"); }

bool QuarnRequestHandler::TakePending()
{
    return !m_queue.empty() && isReady();
}

void QuarnRequestHandler::HandleEvent(const SysEvent& event)
{
    if (event.type != SysWork) {
        WorkHandler::HandleEvent(event);
        return;
    }
    // Fixed now: a request posted by an IDE call served while one of these
    // calls waits goes out on a later turn.
    std::size_t count = m_queue.size();
    if (!isReady())
        return;
    while (count-- > 0 && !m_queue.empty()) {
        std::unique_ptr<QuarnRequest> request = std::move(m_queue.front());
        m_queue.pop_front();
        if (request->name() == "ShowTool_ExternalEditor")
            callD("ShowTool_ExternalEditor", true);
        else if (request->name() == "UpdateFile")
            updateFiles(request->args().asString().view());
        if (!isReady())
            return;
    }
}

} // namespace quarn
