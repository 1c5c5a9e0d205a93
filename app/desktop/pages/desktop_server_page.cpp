#include "desktop/pages/desktop_server_page.h"

#include "desktop/pages/page_title.h"

DesktopServerPage::DesktopServerPage(QWidget* parent) : QWidget(parent) {
    setObjectName(u"DesktopServerPage"_qs);
    addPageTitle(this, u"Connection manager"_qs);
}
