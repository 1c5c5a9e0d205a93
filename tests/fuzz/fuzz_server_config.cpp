// Server-configuration text as pasted or imported: decoded, cleaned and encoded again.
#include "common/server_config.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const auto config = ServerConfig::decode(text);
        ServerConfig::isValidApiServer(config.apiServer);
        // What was decoded survives its own text form.
        if (ServerConfig::decode(config.encode()) != config) std::abort();
        config.cleaned();
    } catch (const ServerConfig::DecodeError&) {
    }
    return 0;
}
