#include "engine.h"
#include "qv_log.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QVBoxLayout>

// Starts the main window's engine with the application module from the folder "data" beside the program.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    auto arguments = QApplication::arguments();
    arguments.removeFirst();

    const auto modulePath = QDir(QApplication::applicationDirPath()).filePath(u"data/app.so"_qs);
    QLibrary module(modulePath);
    const auto appMain = reinterpret_cast<KestruneAppMain>(module.resolve(kKestruneAppMainSymbol));
    if (!appMain) {
        qvLogError(u"Failed to load the application module "_qs + modulePath + u": "_qs + module.errorString());
        return 1;
    }

    QWidget window;
    window.setWindowTitle(u"Kestrune"_qs);
    window.resize(1000, 600);
    Engine engine(arguments);
    auto layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(engine.view());
    if (const int rc = appMain(&engine); rc != 0) return rc;
    window.show();
    return application.exec();
}
