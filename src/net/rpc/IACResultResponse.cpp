#include "net/rpc/IACResultResponse.h"

#include "base/pot/Pot.h"
#include "base/pot/PotString.h"
#include "net/rpc/XMLRPCEnvelope.h"
#include "net/xmlrpc/XMLRPCPotWriter.h"
#include "net/xmlrpc/XMLTextEntities.h"

#include <string_view>

namespace quarn::IACResultResponse {

namespace {

// The frame's class first, then its one slot: a result made for an answer
// sets no other, and the writer leaves out the class's slots it lacks.
constexpr std::string_view ValuesOpen = "<param><value><struct><member><name>_frame_</name><value><string>IACResult"
                                        "</string></value></member><member><name>ReturnValues</name><value><array>"
                                        "<data>";
constexpr std::string_view ValuesClose = "</data></array></value></member></struct></value></param>";
constexpr std::string_view True = "<value><boolean>1</boolean></value>";
constexpr std::string_view False = "<value><boolean>0</boolean></value>";
constexpr std::string_view NestOpen = "<value><array><data><value><array><data>";
constexpr std::string_view StringOpen = "<value><string>";
constexpr std::string_view StringClose = "</string></value>";
constexpr std::string_view NestClose = "</data></array></value></data></array></value>";

} // namespace

void write(bool status, std::string& body)
{
    body.reserve(body.size() + XMLRPCEnvelope::ResponseStart.size() + ValuesOpen.size() + True.size()
                 + ValuesClose.size() + XMLRPCEnvelope::ResponseEnd.size());
    body.append(XMLRPCEnvelope::ResponseStart);
    body.append(ValuesOpen);
    body.append(status ? True : False);
    body.append(ValuesClose);
    body.append(XMLRPCEnvelope::ResponseEnd);
}

void writeNested(bool status, const Pot& value, std::string& body)
{
    // Room for all of it at once (a string's entities aside): the body
    // would otherwise grow, and be copied, several times over.
    const std::size_t known = body.size() + XMLRPCEnvelope::ResponseStart.size() + ValuesOpen.size() + True.size()
                              + NestOpen.size() + StringOpen.size() + StringClose.size() + NestClose.size()
                              + ValuesClose.size() + XMLRPCEnvelope::ResponseEnd.size();
    body.reserve(known + (value.kind() == PotKind::String ? PotString(value).view().size() : 0));
    body.append(XMLRPCEnvelope::ResponseStart);
    body.append(ValuesOpen);
    body.append(status ? True : False);
    body.append(NestOpen);
    if (value.kind() == PotKind::String) {
        // The usual answer, a selection: written as the writer writes a
        // string, without a writer made for it.
        body.append(StringOpen);
        XMLTextEntities::escape(PotString(value).view(), body);
        body.append(StringClose);
    } else {
        XMLRPCPotWriter().writeValue(value, body);
    }
    body.append(NestClose);
    body.append(ValuesClose);
    body.append(XMLRPCEnvelope::ResponseEnd);
}

} // namespace quarn::IACResultResponse
