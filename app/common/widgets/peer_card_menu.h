#pragma once

#include "common/connect_action.h"
#include "models/peer_model.h"
#include "models/peer_tab_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointF>
#include <QString>

#include <memory>

class MenuEntryBase;
class QWidget;
class WindowContext;

// Connects to a card's peer with the kind flags of `kind` (no password outside the address book).
QCoro::Task<> connectInPeerTab(WindowContext* context, QWidget* caller, Peer peer, PeerTabIndex tab,
                               ConnectOptions kind);

// The entries of a card's menu for its tab, read afresh from the core each time; each entry runs
// its own action. `anchor` is the widget the menu is shown from (it closes with it).
QCoro::Task<QList<std::shared_ptr<MenuEntryBase>>> buildPeerCardMenu(WindowContext* context, QWidget* anchor,
                                                                     std::shared_ptr<Peer> peer, PeerTabIndex tab);
// Builds the menu and shows it at a global position; completes when it closes.
QCoro::Task<> showPeerCardMenu(WindowContext* context, QWidget* anchor, std::shared_ptr<Peer> peer,
                               PeerTabIndex tab, QPointF globalPosition);

// The RDP settings of a peer: port (0..65535, no leading zeros), user name and password.
QCoro::Task<> rdpSettingsDialog(WindowContext* context, QString id);
// The port field's filter: the text when it is a whole port number, else "".
QString filterRdpPort(const QString& text);
