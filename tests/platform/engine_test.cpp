/*
 * Drives an engine's method channels and its plugin registry. A call is a coroutine that starts at
 * once but gets its answer on a later turn of the event loop, so the test starts it, checks that
 * nothing has come yet, and then waits. Plugins are kept by name, and a widget anywhere below the
 * view leads back to its engine.
 */
#include "engine.h"

#include "await_task.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

TEST(Engine, MethodChannelAnswersOnALaterTurn) {
    Engine engine({});
    engine.setMethodCallHandler(u"org.example/host"_qs,
                                [](QString method, QVariant args) -> QCoro::Task<QVariant> {
                                    // Reaches the caller as a reply with implemented false, the
                                    // same result as a channel that has no handler.
                                    if (method != u"echo"_qs) throw Engine::MethodNotImplemented{};
                                    co_return args;
                                });
    bool answered = false;
    auto call = [](Engine& e, bool& done) -> QCoro::Task<Engine::MethodReply> {
        auto reply = co_await e.invokeMethod(u"org.example/host"_qs, u"echo"_qs, 42);
        done = true;
        co_return reply;
    };
    auto task = call(engine, answered);
    EXPECT_FALSE(answered); // never inline
    const auto reply = awaitTask(std::move(task));
    EXPECT_TRUE(reply.implemented);
    EXPECT_EQ(reply.value.toInt(), 42);

    EXPECT_FALSE(awaitTask(engine.invokeMethod(u"org.example/host"_qs, u"other"_qs, {})).implemented);
    EXPECT_FALSE(awaitTask(engine.invokeMethod(u"org.example/none"_qs, u"echo"_qs, {})).implemented);
}

TEST(Engine, FindsItselfFromNestedWidgetsAndOwnsPlugins) {
    Engine engine({u"--cm"_qs});
    auto label = new QLabel(new QWidget(engine.view()));
    EXPECT_EQ(Engine::of(label), &engine);
    QPointer<QObject> plugin = new QObject;
    engine.registerPlugin(u"texture_rgba_renderer"_qs, plugin);
    // A repeated name without an object must neither add a second entry nor replace the object
    // registered first.
    engine.registerPlugin(u"texture_rgba_renderer"_qs);
    EXPECT_EQ(engine.pluginNames(), QStringList{u"texture_rgba_renderer"_qs});
    EXPECT_EQ(engine.plugin(u"texture_rgba_renderer"_qs), plugin.data());
}
