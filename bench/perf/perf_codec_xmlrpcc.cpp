// A measurement anchor: the installed xmlrpc-c library's codec on one
// document. Decoding parses a methodCall or methodResponse into its values;
// encoding serialises the values read from the same document.
//
//   perf_codec_xmlrpcc decode|encode DOCUMENT (--iterations N | --seconds S)

#include "CodecLoop.h"

#include <xmlrpc-c/base.h>

using namespace quarn;

namespace {

// Decodes a document into (method name or empty, params array or result);
// the caller releases the value.
bool decode(const std::string& document, bool isCall, xmlrpc_value*& value, std::string* methodName)
{
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    value = nullptr;
    if (isCall) {
        const char* name = nullptr;
        xmlrpc_parse_call(&env, document.data(), document.size(), &name, &value);
        if (name) {
            if (methodName)
                *methodName = name;
            std::free(const_cast<char*>(name));
        }
    } else {
        int faultCode = 0;
        const char* faultString = nullptr;
        xmlrpc_parse_response2(&env, document.data(), document.size(), &value, &faultCode, &faultString);
        if (faultString)
            std::free(const_cast<char*>(faultString));
    }
    bool ok = !env.fault_occurred && value != nullptr;
    xmlrpc_env_clean(&env);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    xmlrpc_value* prepared = nullptr;
    std::string methodName;
    bool isCall = false;
    int status = bench::runCodecLoop(argc, argv, [&](const std::string& op, const std::string& document) {
        std::function<std::size_t()> work;
        isCall = document.find("<methodCall>") != std::string::npos;
        if (!decode(document, isCall, prepared, &methodName))
            return work;
        if (op == "decode") {
            work = [&]() -> std::size_t {
                xmlrpc_value* value = nullptr;
                if (!decode(document, isCall, value, nullptr))
                    return 0;
                xmlrpc_DECREF(value);
                return 1;
            };
        } else if (op == "encode") {
            work = [&]() -> std::size_t {
                xmlrpc_env env;
                xmlrpc_env_init(&env);
                xmlrpc_mem_block* out = XMLRPC_MEMBLOCK_NEW(char, &env, 0);
                if (isCall)
                    xmlrpc_serialize_call(&env, out, methodName.c_str(), prepared);
                else
                    xmlrpc_serialize_response(&env, out, prepared);
                std::size_t size = env.fault_occurred ? 0 : XMLRPC_MEMBLOCK_SIZE(char, out);
                XMLRPC_MEMBLOCK_FREE(char, out);
                xmlrpc_env_clean(&env);
                return size;
            };
        }
        return work;
    });
    if (prepared)
        xmlrpc_DECREF(prepared);
    return status;
}
