// A measurement anchor: an XML-RPC server built on the installed xmlrpc-c
// library and its Abyss HTTP server, answering "CallAction" at the same path
// as the bridge's editor service with the same result value. The value is
// read from a methodResponse document (the bridge's own answer, saved by the
// driver), so both servers send the same struct.
//
//   perf_abyss_server RESPONSE_FILE [CPU]
//
// Prints its port on the first line of standard output and serves until
// it is terminated.

#include "BenchSocket.h"

#include <xmlrpc-c/base.h>
#include <xmlrpc-c/server.h>
#include <xmlrpc-c/server_abyss.h>

#include <cstdlib>
#include <string>

using namespace quarn::bench;

namespace {

xmlrpc_value* callAction(xmlrpc_env*, xmlrpc_value*, void* serverInfo, void*)
{
    auto* result = static_cast<xmlrpc_value*>(serverInfo);
    xmlrpc_INCREF(result);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s RESPONSE_FILE [CPU]\n", argv[0]);
        return 2;
    }
    pinToCpu(argc > 2 ? std::atoi(argv[2]) : -1);
    std::string document;
    if (!readFile(argv[1], document))
        return 2;

    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_value* result = nullptr;
    int faultCode = 0;
    const char* faultString = nullptr;
    xmlrpc_parse_response2(&env, document.data(), document.size(), &result, &faultCode, &faultString);
    if (env.fault_occurred || faultString) {
        std::fprintf(stderr, "the answer document does not parse: %s\n", env.fault_string);
        return 2;
    }

    xmlrpc_registry* registry = xmlrpc_registry_new(&env);
    xmlrpc_method_info3 method{};
    method.methodName = "CallAction";
    method.methodFunction = &callAction;
    method.serverInfo = result;
    xmlrpc_registry_add_method3(&env, registry, &method);

    int port = 0;
    int listener = listenLoopback(port);
    if (env.fault_occurred || listener < 0)
        return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);

    xmlrpc_server_abyss_parms parms{};
    parms.config_file_name = nullptr;
    parms.registryP = registry;
    parms.keepalive_timeout = 60;
    parms.keepalive_max_conn = 1000000000;
    parms.socket_bound = 1;
    parms.socket_handle = listener;
    parms.uri_path = "/QuarnService";
    xmlrpc_server_abyss(&env, &parms, XMLRPC_APSIZE(uri_path));
    if (env.fault_occurred) {
        std::fprintf(stderr, "abyss: %s\n", env.fault_string);
        return 1;
    }
    return 0;
}
