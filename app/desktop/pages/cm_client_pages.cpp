#include "desktop/pages/cm_client_pages.h"

#include "desktop/pages/cm_client_panel.h"
#include "models/client.h"
#include "models/server_model.h"
#include "window_context.h"

#include <QTimer>
#include <QVBoxLayout>

CmClientSlot::CmClientSlot(CmClientPages* pages, std::shared_ptr<Client> client, QWidget* parent)
    : QWidget(parent), _pages(pages), _client(std::move(client)) {
    setObjectName(u"cmClientSlot"_qs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void CmClientSlot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_pages) return;
    if (_panel) {
        _pages->panelFor(this);
        return;
    }
    // A new panel is built on a later turn, if the slot is still shown then: each client of a flood
    // is selected on arrival, and the switch that shows its slot stays short; a slot shown only on
    // the way to a later one gets no panel.
    QTimer::singleShot(0, this, [this] {
        if (_pages && isVisible()) _pages->panelFor(this);
    });
}

void CmClientSlot::dropPanel() {
    if (!_panel) return;
    // A click of the panel may still be running: it goes once that is over. (Taking it out of the
    // window at once would walk the window's whole focus chain, thousands of tab items.)
    layout()->removeWidget(_panel);
    _panel->hide();
    _panel->deleteLater();
    _panel = nullptr;
}

CmClientPages::CmClientPages(WindowContext* context, ServerModel* server, QObject* parent)
    : QObject(parent), _context(context), _server(server) {
    connect(&_clock, &QTimer::timeout, this, &CmClientPages::tick);
    _clock.start(1000);
}

CmClientSlot* CmClientPages::createPage(const std::shared_ptr<Client>& client) {
    return new CmClientSlot(this, client);
}

CmClientPanel* CmClientPages::panelFor(CmClientSlot* slot) {
    _recent.removeAll(slot);
    _recent.removeAll(nullptr);
    if (!slot->_panel) {
        // Built in place, so its controls are styled once; shown at once, so that each is polished,
        // and so taken in by the card's key block, before anything can reach it.
        slot->_panel = new CmClientPanel(_context, _server, slot->_client, slot);
        slot->layout()->addWidget(slot->_panel);
        if (slot->isVisible()) slot->_panel->show();
    }
    _recent.append(slot);
    // The oldest go first; a shown one (a slot asked for while another is still on screen) stays.
    for (int i = 0; _recent.size() > kKeptPanels && i < _recent.size() - 1;) {
        if (_recent[i]->isVisible()) {
            ++i;
            continue;
        }
        _recent.takeAt(i)->dropPanel();
    }
    return slot->_panel;
}

QList<CmClientPanel*> CmClientPages::builtPanels() const {
    QList<CmClientPanel*> panels;
    for (const auto& slot : _recent)
        if (slot && slot->panel()) panels.append(slot->panel());
    return panels;
}

void CmClientPages::tick() {
    if (!_server) return;
    for (const auto& client : _server->clients())
        if (client->authorized && !client->disconnected) ++client->connectedSeconds;
    for (auto* panel : builtPanels())
        if (panel->isVisible()) panel->updateStatus();
}
