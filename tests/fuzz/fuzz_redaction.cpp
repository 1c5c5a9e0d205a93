// The log's redaction over any text and any command line.
#include "log_redaction.h"
#include "qv_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    redactSecrets(text);
    redactArguments(text.split(u' '));
    return 0;
}
