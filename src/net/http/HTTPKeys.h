#pragma once

#include "base/pot/Pot.h"

namespace quarn {

/// The header and pseudo-header names this layer reads and writes, as string
/// values made once. They live until the process ends (they are interpreter
/// strings, which must not be released after the interpreter is gone).
struct HTTPKeys {
    Pot method{"Method"};
    Pot uri{"URI"};
    Pot protocolVersion{"ProtocolVersion"};
    Pot statusCode{"StatusCode"};
    Pot reasonPhrase{"ReasonPhrase"};
    Pot contentLength{"content-length"};
    Pot contentType{"content-type"};
    Pot userAgent{"user-agent"};
    Pot server{"server"};
    Pot expect{"expect"};
    Pot host{"host"};

    static const HTTPKeys& instance()
    {
        static const HTTPKeys* s_keys = new HTTPKeys;
        return *s_keys;
    }
};

} // namespace quarn
