#include "desktop/widgets/desktop_tab_connection.h"

#include "common/widgets/images.h"
#include "models/desktop_tab_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>

namespace {
constexpr int kIconSize = 18;
constexpr int kIconGap = 5;
constexpr int kFingerprintLine = 40;
constexpr int kHintIconSize = 14;
constexpr int kHintFontPx = 11;

QString shownFingerprint(const QString& fingerprint) {
    if (fingerprint.isEmpty()) return u"N/A"_qs;
    if (fingerprint.size() <= kFingerprintLine) return fingerprint;
    return fingerprint.left(kFingerprintLine - 1) + u'\n' + fingerprint.mid(kFingerprintLine);
}
} // namespace

QString connectionTabTooltip(const ConnectionType& type, const QString& fingerprint, const Translate& translate) {
    const auto tr = [&translate](const QString& text) { return translate ? translate(text) : text; };
    return getConnectionText(type.secure.value() == u"secure"_qs, type.direct.value().isEmpty(),
                             type.streamType.value(), translate) +
           u'\n' + tr(u"Fingerprint"_qs) + u":\n"_qs + shownFingerprint(fingerprint);
}

void observeConnectionKnown(const ConnectionType& type, const QObject* context, std::function<void(bool)> callback) {
    callback(type.isValid());
    // A part signals only while the type that holds it lives.
    for (const auto* part : {&type.secure, &type.direct, &type.streamType})
        QObject::connect(part, &ObservableBase::changed, context,
                         [&type, callback] { callback(type.isValid()); });
}

ConnectionTypeIcon::ConnectionTypeIcon(const ConnectionType& type, Observable<QString>* fingerprint,
                                       Translate translate, QWidget* parent)
    : QLabel(parent), _type(&type), _typeAlive(const_cast<Observable<QString>*>(&type.secure)),
      _fingerprint(fingerprint), _translate(std::move(translate)) {
    setObjectName(u"tabConnectionType"_qs);
    setFixedSize(kIconSize + kIconGap, kIconSize);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    observeConnectionKnown(type, this, [this](bool) { refresh(); });
    if (fingerprint) connect(fingerprint, &ObservableBase::changed, this, [this] { refresh(); });
}

bool ConnectionTypeIcon::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) refresh();
    return QLabel::event(event);
}

void ConnectionTypeIcon::refresh() {
    // The type goes with its tab; the fingerprint with the session page: either may go first. Shown
    // without a parent it would be a window of its own.
    if (!_typeAlive || !parentWidget()) return;
    const ConnectionType& type = *_type;
    if (!type.isValid()) {
        setVisible(false);
        setToolTip({});
        return;
    }
    // The core's own words pick the picture: secure or insecure, with "_relay" when relayed.
    const QString secure = type.secure.value() == u"secure"_qs ? u"secure"_qs : u"insecure"_qs;
    const QString relay = type.direct.value().isEmpty() ? QString() : u"_relay"_qs;
    setPixmap(assetIcon(u":/assets/"_qs + secure + relay + u".svg"_qs).pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    setToolTip(Qt::convertFromPlainText(
        connectionTabTooltip(type, _fingerprint ? _fingerprint->value() : QString(), _translate), Qt::WhiteSpaceNoWrap));
    setVisible(true);
}

ConnectionTabBadge::ConnectionTabBadge(const ConnectionType& type, Observable<int>& unread, QWidget* parent)
    : UnreadBadge(16, 10, parent), _unread(&unread) {
    setObjectName(u"tabUnreadBadge"_qs);
    observeConnectionKnown(type, this, [this](bool known) {
        _known = known;
        refresh();
    });
    connect(&unread, &ObservableBase::changed, this, [this] { refresh(); });
}

bool ConnectionTabBadge::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) refresh();
    return UnreadBadge::event(event);
}

void ConnectionTabBadge::refresh() {
    if (parentWidget()) setCount(_known && _unread ? _unread->value() : 0);
}

RelativeMouseModeHint::RelativeMouseModeHint(DesktopTabController& tabs, const ObservableMap<QString, bool>& modes,
                                             std::function<QString()> selectedPeer, const Translate& translate,
                                             QWidget* parent)
    : QWidget(parent), _modes(&modes), _selectedPeer(std::move(selectedPeer)) {
    setObjectName(u"relativeMouseModeHint"_qs);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#relativeMouseModeHint { background: #FF9800; border-radius: 9px; }"
                  "#relativeMouseModeHint QLabel { color: white; background: transparent; }"_qs);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(4);
    auto icon = new QLabel(this);
    icon->setPixmap(assetIcon(u":/assets/mouse.svg"_qs).pixmap(QSize(kHintIconSize, kHintIconSize), devicePixelRatioF()));
    row->addWidget(icon);
    _text = new QLabel(this);
    _text->setTextFormat(Qt::PlainText);
    auto font = _text->font();
    font.setPixelSize(kHintFontPx);
    _text->setFont(font);
    const QString tip = u"rel-mouse-exit-{Ctrl+Alt}-tip"_qs;
    _text->setText(translate ? translate(tip) : tip);
    row->addWidget(_text);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(&modes, &ObservableBase::changed, this, [this] { refresh(); });
    connect(&tabs, &DesktopTabController::stateChanged, this, [this] { refresh(); });
    refresh();
}

void RelativeMouseModeHint::refresh() {
    const QString peer = _selectedPeer ? _selectedPeer() : QString();
    setVisible(!peer.isEmpty() && _modes && _modes->get(peer).value_or(false));
}
