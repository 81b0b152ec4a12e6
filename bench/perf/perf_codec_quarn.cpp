// Our XML-RPC codec on one document: decoding with the reader that the
// proxy and the handler keep (one reader, reused), encoding with the
// envelope functions the handler and the proxy call.
//
//   perf_codec_quarn decode|encode DOCUMENT (--iterations N | --seconds S)

#include "CodecLoop.h"

#include "base/pot/Pot.h"
#include "base/pot/PotString.h"
#include "net/rpc/XMLRPCEnvelope.h"
#include "net/xmlrpc/XMLRPCPotReader.h"

#include <memory>

using namespace quarn;

int main(int argc, char** argv)
{
    auto reader = std::make_unique<XMLRPCPotReader>();
    Pot methodNameKey("MethodName");
    Pot paramsKey("Params");
    Pot params;
    std::string methodName;
    bool isCall = false;
    return bench::runCodecLoop(argc, argv, [&](const std::string& op, const std::string& document) {
        std::function<std::size_t()> work;
        Pot decoded = reader->read(document.data(), document.size());
        params = decoded.at(paramsKey);
        methodName = std::string(decoded.at(methodNameKey).asString().view());
        isCall = document.find("<methodCall>") != std::string::npos;
        if (params.size() == 0)
            return work;
        if (op == "decode") {
            work = [&]() -> std::size_t {
                Pot call = reader->read(document.data(), document.size());
                return call.at(paramsKey).size();
            };
        } else if (op == "encode") {
            work = [&]() -> std::size_t {
                return isCall ? XMLRPCEnvelope::call(methodName, params).size()
                              : XMLRPCEnvelope::response(params.at(std::size_t{0})).size();
            };
        }
        return work;
    });
}
