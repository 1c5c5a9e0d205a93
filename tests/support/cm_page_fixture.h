#pragma once

// The connection manager's window page over the stand-in core and its simulated clients.
#include "desktop/cm_window.h"
#include "desktop/pages/desktop_server_page.h"
#include "managed_window_fixture.h"

class CmPageTest : public ManagedWindowTest {
protected:
    ~CmPageTest() override { delete page; }

    // The connection manager started and its page shown at the window's size.
    DesktopServerPage& startCm() {
        startCmService();
        page = new DesktopServerPage(context);
        page->resize(kCmWindowSize);
        page->show();
        return *page;
    }

    DesktopServerPage* page = nullptr;
};
