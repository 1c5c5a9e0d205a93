// Handlers replaced while calls to them run on other threads.
#include "standin_test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace standin::testing {
namespace {

TEST(OperationRegistry, ACallInProgressKeepsItsHandlerWhileItIsReplaced) {
    constexpr auto kName = "test_registry_replaced_while_running";
    constexpr std::size_t kSize = 256;
    // Each handler owns 256 copies of its generation number. A call reads the first one, sleeps,
    // then compares the last one with it, so a vector freed or overwritten during the sleep is
    // likely to give false.
    const auto handlerFor = [](int generation) {
        return [state = std::vector<int>(kSize, generation)](const Args&) -> Json {
            const int first = state.front();
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // replaced meanwhile
            return state.size() == kSize && state.back() == first;
        };
    };
    registerCall(kName, handlerFor(0));

    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&stop, &torn, kName] {
            while (!stop)
                if (!call(kName).get<bool>()) ++torn;
        });
    for (int generation = 1; generation < 2000; ++generation) {
        // A call sleeps for 200 microseconds and replacements are spaced by sleeps of 20, so
        // several can fall within one call.
        registerCall(kName, handlerFor(generation));
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    // Must come before the joins, as the callers loop until they see it.
    stop = true;
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
} // namespace standin::testing
