#pragma once

#include "common/widgets/unread_badge.h"
#include "models/connection_type.h"
#include "observable.h"
#include "utils/text_formats.h"

#include <QLabel>
#include <QPointer>

#include <functional>

class DesktopTabController;

// What a session tab's connection icon tells on hover: how the session is connected, then the
// fingerprint ("N/A" while unknown), a long one broken after 39 characters.
QString connectionTabTooltip(const ConnectionType& type, const QString& fingerprint, const Translate& translate);

// Calls `callback` with whether the type is known, now and after each change of its parts.
void observeConnectionKnown(const ConnectionType& type, const QObject* context, std::function<void(bool)> callback);

// The tab's connection-type icon (secure or not, direct or relayed); hidden until the type is known.
class ConnectionTypeIcon : public QLabel {
    Q_OBJECT
public:
    ConnectionTypeIcon(const ConnectionType& type, Observable<QString>* fingerprint, Translate translate,
                       QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    const ConnectionType* _type;
    QPointer<ObservableBase> _typeAlive;
    QPointer<Observable<QString>> _fingerprint;
    Translate _translate;
};

// The tab's unread-chat badge: the peer's count, shown only once the connection type is known.
class ConnectionTabBadge : public UnreadBadge {
    Q_OBJECT
public:
    ConnectionTabBadge(const ConnectionType& type, Observable<int>& unread, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    QPointer<Observable<int>> _unread;
    bool _known = false;
};

// The tab bar's note that the selected session holds the mouse: how to leave relative mouse mode.
// `selectedPeer` names the peer of the selected session tab, "" when the selection is no session.
class RelativeMouseModeHint : public QWidget {
    Q_OBJECT
public:
    RelativeMouseModeHint(DesktopTabController& tabs, const ObservableMap<QString, bool>& modes,
                          std::function<QString()> selectedPeer, const Translate& translate,
                          QWidget* parent = nullptr);
    QString text() const { return _text->text(); }

private:
    void refresh();
    // The window's state may go before the widgets.
    QPointer<const ObservableMap<QString, bool>> _modes;
    std::function<QString()> _selectedPeer;
    QLabel* _text;
};
