/*
 * Defines a camera window by passing the shared session screen a window type and a page factory,
 * which that screen calls for a peer that has no tab yet.
 */
#include "desktop/screen/desktop_view_camera_screen.h"

#include "desktop/pages/view_camera_page.h"
#include "desktop/screen/desktop_remote_screen.h"
#include "instance_registry.h"
#include "models/desktop_tab_controller.h"
#include "window_context.h"

DesktopViewCameraScreen::DesktopViewCameraScreen(WindowContext* context, nlohmann::ordered_json params,
                                                 QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::ViewCamera, std::move(params), parent,
                               [context](const nlohmann::ordered_json& arguments, QWidget* pageView) -> QWidget* {
                                   auto args = remotePageArgs(arguments);
                                   // Looked up when a page is built, as the base constructor
                                   // registers its controller after receiving this lambda.
                                   args.tabController = context->registry().findOrNull<DesktopTabController>();
                                   return new ViewCameraPage(context, std::move(args), pageView);
                               }) {}
