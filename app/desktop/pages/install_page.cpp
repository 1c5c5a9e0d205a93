#include "desktop/pages/install_page.h"

#include "desktop/pages/page_title.h"

InstallPage::InstallPage(QWidget* parent) : QWidget(parent) {
    setObjectName(u"InstallPage"_qs);
    addPageTitle(this, u"Install"_qs);
}
