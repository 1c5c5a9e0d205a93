// The log's redaction over any text and any command line, and the escaping of outside text for a
// log line: whatever comes in, logText gives one line of bounded length.
#include "log_redaction.h"
#include "qv_log.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool breaksTheLine(char16_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0x202e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    redactSecrets(text);
    redactArguments(text.split(u' '));
    // A small bound from the first byte too, so that cutting is reached often.
    const qsizetype bound = size > 0 ? data[0] % 64 : kLogTextMaxLength;
    for (const auto maxLength : {bound, kLogTextMaxLength}) {
        const auto line = logText(text, maxLength);
        bool bad = line.size() > 6 * maxLength + 32;
        for (const QChar c : line)
            bad = bad || breaksTheLine(c.unicode());
        if (bad) {
            std::fprintf(stderr, "logText gave no bounded line for %d characters (max %d)\n", int(text.size()),
                         int(maxLength));
            std::abort();
        }
    }
    return 0;
}
