#include "desktop/app.h"

#include "desktop/pages/desktop_tab_page.h"

#include <QVBoxLayout>

App::App(WindowContext* context, QWidget* parent) : QWidget(parent) {
    setObjectName(u"App"_qs);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopTabPage(context, this));
}
