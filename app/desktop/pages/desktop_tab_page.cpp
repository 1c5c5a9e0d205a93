#include "desktop/pages/desktop_tab_page.h"

#include "desktop/pages/page_title.h"
#include "desktop/uni_links.h"

DesktopTabPage::DesktopTabPage(WindowContext* context, QWidget* parent)
    : QWidget(parent), _uniLinksSubscription(listenUniLinks(context, true)) {
    setObjectName(u"DesktopTabPage"_qs);
    addPageTitle(this, u"Kestrune"_qs);
}

DesktopTabPage::~DesktopTabPage() = default;
