#pragma once

// A window of the real stand-in core and a session object in it: what the tests of one session
// (its events, its input, its toolbar) start from.
#include "engine.h"
#include "models/model.h"
#include "standin_control.h"
#include "standin_window.h"
#include "test_wait.h"
#include "window_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class StandinSessionTest : public ::testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    explicit StandinSessionTest(const QString& appType = QStringLiteral("remote"))
        : context(new WindowContext(&engine)) {
        initStandinCore(context, appType);
        standin.clearRecordedCalls();
    }
    ~StandinSessionTest() override { ffi.reset(); }

    std::string sid() const { return ffi->sessionId().toString(QUuid::WithoutBraces).toStdString(); }
    std::size_t callCount(const std::string& operation) { return standin.callsOf(operation).size(); }
    // The core gets calls that are not waited for a little later.
    bool reaches(const std::string& operation, std::size_t count) {
        return eventually([this, &operation, count] { return callCount(operation) >= count; }) &&
               callCount(operation) == count;
    }

    Engine engine{{}};
    WindowContext* context;
    StandinControl standin;
    std::unique_ptr<FFI> ffi; // the session the test starts
};
