// An application module for the runner's tests. It records what its entry point received and the
// window it was given to FAKE_APP_LOG (JSON), and closes that window on a later turn when
// FAKE_APP_CLOSE is "1".
#include "engine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

extern "C" Q_DECL_EXPORT int kestrune_app_main(Engine* engine) {
    auto window = engine->view()->window();
    if (const auto path = qEnvironmentVariable("FAKE_APP_LOG"); !path.isEmpty()) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            const QJsonObject record{{"arguments", QJsonArray::fromStringList(engine->entryArguments())},
                                     {"title", window->windowTitle()},
                                     {"tool", window->windowType() == Qt::Tool},
                                     {"plugins", QJsonArray::fromStringList(engine->pluginNames())}};
            file.write(QJsonDocument(record).toJson());
            file.commit();
        }
    }
    if (qEnvironmentVariable("FAKE_APP_CLOSE") == u"1"_qs)
        QTimer::singleShot(0, window, [window] { window->close(); });
    return qEnvironmentVariableIntValue("FAKE_APP_RESULT");
}
