#pragma once

#include "desktop/screen/session_placeholder_screen.h"

// Root screen of a file-transfer window: a tab per peer that shows the peer's ID and runs no session.
class DesktopFileTransferScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopFileTransferScreen(WindowContext* context, nlohmann::ordered_json params,
                              QWidget* parent = nullptr);
};
