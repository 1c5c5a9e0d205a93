// The core's own threads, which answer async calls: they start as calls need them.
#include "standin_test_support.h"
#include "test_wait.h"
#include "wire_runtime.h"

#include <chrono>
#include <future>
#include <memory>

namespace standin::testing {
namespace {

// Calls that wait on a slow server hold their threads; a call made meanwhile still gets one.
TEST(CoreThreads, CallsThatBlockLeaveAThreadForTheNextCall) {
    struct State {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> answered;
    };
    const auto state = std::make_shared<State>();
    registerCall("test_core_threads_blocking", [state](const Args&) -> Json {
        state->released.wait();
        return true;
    });
    registerCall("test_core_threads_quick", [state](const Args&) -> Json {
        state->answered.set_value();
        return true;
    });

    for (int i = 0; i < 3; ++i)
        wire::runAsync("test_core_threads_blocking", 0, {});
    wire::runAsync("test_core_threads_quick", 0, {});
    const bool answered = state->answered.get_future().wait_for(std::chrono::milliseconds(kTestWaitMs)) ==
                          std::future_status::ready;
    state->release.set_value();
    EXPECT_TRUE(answered) << "a call waited behind three blocked ones";
}

} // namespace
} // namespace standin::testing
