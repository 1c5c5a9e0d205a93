#pragma once

#include "desktop/screen/session_placeholder_screen.h"

// Root screen of a file-transfer window: one file manager page per peer.
class DesktopFileTransferScreen : public SessionPlaceholderScreen {
    Q_OBJECT
public:
    DesktopFileTransferScreen(WindowContext* context, nlohmann::ordered_json params,
                              QWidget* parent = nullptr);
};
