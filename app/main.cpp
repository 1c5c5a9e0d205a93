#include "desktop/app_start.h"
#include "engine.h"
#include "window_context.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The application module's entry point: builds this window's state on its engine and starts its role.
extern "C" Q_DECL_EXPORT int kestrune_app_main(Engine* engine) {
#if defined(__GLIBC__)
    // Frame buffers (8-33 MB) are allocated on the core's threads and freed on others; once the
    // allocator's moving mmap threshold rose above them they stayed in per-thread arenas after the
    // session closed. A fixed threshold maps every large buffer on its own and gives it back when
    // freed. Measured over 2,000 session windows: 52.6 MB after 20, 52.5 MB after 2,000; untuned 79
    // -> 55 MB (30 MB of freed frames kept in the arenas); at most two arenas on top saves 1 MB only.
    static const bool tuned = [] { return ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1; }();
    Q_UNUSED(tuned);
#endif
    auto context = new WindowContext(engine);
    context->setWindowsBuildNumber(getWindowsTargetBuildNumber());
    kestrune::main(context);
    return 0;
}
