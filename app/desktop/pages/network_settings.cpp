#include "desktop/pages/network_settings.h"

#include "common/server_config.h"
#include "common/widgets/server_settings_dialog.h"
#include "common/widgets/window_ui.h"
#include "desktop/pages/settings_page_frame.h"
#include "detach.h"
#include "models/platform_model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NetworkSettings::NetworkSettings(WindowContext* context, QWidget* parent)
    : QWidget(parent), _context(context), _servers(new QLabel) {
    setObjectName(u"NetworkSettings"_qs);
    WindowUi* ui = context->ui();
    auto page = settings_page::frame(this, ui->tr(u"Network"_qs));

    auto box = new QGroupBox(ui->tr(u"Server"_qs));
    auto layout = new QVBoxLayout(box);
    _servers->setObjectName(u"serverSummary"_qs);
    _servers->setTextFormat(Qt::PlainText);
    _servers->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_servers);
    auto edit = new QPushButton(ui->tr(u"ID/Relay Server"_qs));
    edit->setObjectName(u"serverSettingsButton"_qs);
    edit->setProperty("kind", u"outlined"_qs);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setAutoDefault(false);
    layout->addWidget(edit, 0, Qt::AlignLeft);
    page->addWidget(box);
    page->addStretch(1);

    QPointer<NetworkSettings> self = this;
    connect(edit, &QPushButton::clicked, this, [self] {
        if (!self || !self->_context) return;
        detach(showServerSettings(self->_context,
                                  [self] {
                                      if (self) self->refresh();
                                  }),
               u"showServerSettings: "_qs);
    });
    refresh();
}

void NetworkSettings::refresh() {
    if (!_context) return;
    try {
        auto& core = _context->core();
        WindowUi* ui = _context->ui();
        const auto value = [&core](const char* key) {
            const QString text = core.mainGetOptionSync(QString::fromLatin1(key));
            return text.isEmpty() ? u"-"_qs : text;
        };
        // The key is not shown here: the dialog has it.
        _servers->setText(ui->tr(u"ID Server"_qs) + u": "_qs + value(ServerConfig::kIdServerOption) + u"\n"_qs +
                          ui->tr(u"Relay Server"_qs) + u": "_qs + value(ServerConfig::kRelayServerOption) + u"\n"_qs +
                          ui->tr(u"API Server"_qs) + u": "_qs + value(ServerConfig::kApiServerOption));
    } catch (...) {
        qvLog(u"NetworkSettings: "_qs + currentExceptionText());
    }
}
