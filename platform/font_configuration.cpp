#include "font_configuration.h"

#include <future>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

namespace {
std::shared_future<void>& readDone() {
    static std::shared_future<void> done;
    return done;
}
} // namespace

void readFontConfigurationAhead() {
#ifndef _WIN32
    auto& done = readDone();
    if (done.valid()) return;
    std::promise<void> read;
    auto future = read.get_future().share();
    try {
        // Detached: a process that ends before the first text (a start that hands off to the
        // running window) must not wait for the read, nor be ended by a thread left unjoined.
        std::thread([read = std::move(read)]() mutable {
            FcInit();
            read.set_value();
        }).detach();
        done = std::move(future);
    } catch (const std::system_error&) {
        // No thread to be had: Qt reads it on the UI thread when it first needs it.
    }
#endif
}

void awaitFontConfiguration() {
    if (const auto& done = readDone(); done.valid()) done.wait();
}
