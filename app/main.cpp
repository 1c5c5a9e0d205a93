#include "engine.h"
#include "main_window_manager.h"
#include "qv_log.h"
#include "window_context.h"

#include <QLabel>
#include <QVBoxLayout>

// The application module's entry point: builds this window's state on its engine.
extern "C" Q_DECL_EXPORT int kestrune_app_main(Engine* engine) {
    auto context = new WindowContext(engine);
    context->kBootArgs = engine->entryArguments();
    context->currentDesktopType = DesktopType::main;
    context->setWindowsBuildNumber(getWindowsTargetBuildNumber());
    qvLog(u"kestrune_app_main: "_qs + context->kBootArgs.join(u' '));

    auto view = engine->view();
    auto layout = new QVBoxLayout(view);
    auto placeholder = new QLabel(QStringLiteral("Kestrune"), view);
    placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(placeholder);
    if (auto window = MainWindowManager::of(engine)) window->show();
    return 0;
}
