#include "desktop/screen/desktop_file_transfer_screen.h"

DesktopFileTransferScreen::DesktopFileTransferScreen(WindowContext* context, nlohmann::ordered_json params,
                                                     QWidget* parent)
    : SessionPlaceholderScreen(context, WindowType::FileTransfer, std::move(params), parent) {}
