// The main of every test executable: offscreen widgets, a QApplication, and a temporary stand-in
// home of its own so that parallel tests never share core state. Each test starts on a fresh
// stand-in core, as the next start of the program would find it: the tests of one binary run in
// one process, in any order.
#include "pending_work.h"
#include "receive_port.h"

#include <QApplication>
#include <QCursor>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Linked in by the stand-in's own tests; the others load the stand-in as a library.
extern "C" __attribute__((weak)) void quorvane_standin_reset();

namespace {

int resetLoadedStandin(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    const char* base = name ? std::strrchr(name, '/') : nullptr;
    if (!base || std::strcmp(base, "/libquorvane.so") != 0) return 0;
    if (void* library = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {
        if (auto reset = reinterpret_cast<void (*)()>(::dlsym(library, "quorvane_standin_reset"))) reset();
        ::dlclose(library);
    }
    return 0;
}

constexpr QPoint kPointerAway{-10000, -10000}; // beyond every window of a test

class FreshStandinPerTest : public ::testing::EmptyTestEventListener {
    // Calls still on their way when a test's windows went are answered first: a late answer would
    // write into the next test's core. (A test may leave a call unanswered on purpose.)
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const int before = _portsAtStart;
        if (!QTest::qWaitFor([before] { return ReceivePort::openPortCount() <= before; }, 2000))
            std::fprintf(stderr, "%s.%s left %d bridge ports open\n", test.test_suite_name(), test.name(),
                         ReceivePort::openPortCount() - before);
    }
    void OnTestStart(const ::testing::TestInfo&) override {
        _portsAtStart = ReceivePort::openPortCount();
        // The offscreen platform's one pointer stays where a test's mouse moves left it: a window the
        // next test opens there would start under the pointer.
        QCursor::setPos(kPointerAway);
        releaseMouseButtons();
        if (quorvane_standin_reset)
            quorvane_standin_reset();
        else
            ::dl_iterate_phdr(resetLoadedStandin, nullptr);
    }
    // QTest's double click on a widget ends with its button held, in QTest and in the application:
    // a later test's press would be no click, its move a drag.
    static void releaseMouseButtons() {
        const Qt::MouseButtons held = QGuiApplication::mouseButtons() | QTestPrivate::qtestMouseButtons;
        if (held == Qt::NoButton) return;
        QWidget sink;
        for (const auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (held.testFlag(button)) QTest::mouseRelease(&sink, button);
    }
    int _portsAtStart = 0;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStandinPerTest);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 3;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    finishPendingWork(); // no coroutine left suspended for the leak check at exit
    return result;
}
