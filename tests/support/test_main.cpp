// The main of every test executable: offscreen widgets, a QApplication, and a temporary stand-in
// home of its own so that parallel tests never share core state.
#include "pending_work.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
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
