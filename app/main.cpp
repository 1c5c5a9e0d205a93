#include "desktop/app_start.h"
#include "engine.h"
#include "window_context.h"

// The application module's entry point: builds this window's state on its engine and starts its role.
extern "C" Q_DECL_EXPORT int kestrune_app_main(Engine* engine) {
    auto context = new WindowContext(engine);
    context->setWindowsBuildNumber(getWindowsTargetBuildNumber());
    kestrune::main(context);
    return 0;
}
