#pragma once

#include "desktop/pages/remote_page.h"

// The page of one camera-view session: the remote page without the remote cursor, started as a
// camera session (with its connection token).
class ViewCameraPage : public RemotePage {
    Q_OBJECT
public:
    ViewCameraPage(WindowContext* context, RemotePageArgs args, QWidget* parent = nullptr)
        : RemotePage(context, std::move(args), true, parent) {}
};
