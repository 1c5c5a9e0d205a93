/*
 * Picks the one help card that fits the present state and builds it from plain widgets. A new
 * update address, a changed error text, a language change and the close button all lead to
 * rebuild(), which discards the old card, asks chooseKind() for a kind and lets buildCard() make
 * the widget. Card texts and click actions go through buildInstallCard(), while the quit row is
 * made apart. Install and upgrade first close the sub windows in a coroutine and then call the
 * core. An exception while choosing or building is logged and leaves no card.
 */
#include "desktop/pages/home_help_cards.h"

#include "common/widgets/svg_icon.h"
#include "desktop/pages/home_constants.h"
#include "desktop/widgets/fixed_width_button.h"
#include "detach.h"
#include "models/platform_model.h"
#include "observable.h"
#include "qv_log.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

struct CardStyle {
    static constexpr int kRadius = 12;
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 10;
    static constexpr int kTitlePx = 15;
    static constexpr int kTextPx = 13;
    static constexpr int kCloseIcon = 14;
    // Rows filled per pass of the gradient: few enough spans that the toolkit fills them on this
    // thread instead of starting its painting threads for the first paint.
    static constexpr int kFillBand = 16;
    inline static const QColor kTop{0xFF3B82F6u};
    inline static const QColor kBottom{0xFF1D5FD6u};
};

// The coloured panel of a card; `corner` (the close button) stays pinned to its top-right corner.
class CardPanel : public QWidget {
public:
    using QWidget::QWidget;
    // Not owned through this pointer: the button is a child widget, and null means the card has no
    // close button.
    QWidget* corner = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Keeps 6 pixels to the top and right edges: in a card 200 wide, a button 22 wide goes to
        // x = 172.
        if (corner) corner->move(width() - corner->width() - 6, 6);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Spans the whole card rather than one band, so the colours run on without a seam from
        // band to band.
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, CardStyle::kTop);
        gradient.setColorAt(1, CardStyle::kBottom);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), CardStyle::kRadius, CardStyle::kRadius);
        for (int top = 0; top < height(); top += CardStyle::kFillBand) {
            // Each call replaces the previous clip. A card 40 high is filled in bands starting at
            // 0, 16 and 32; the last reaches past the bottom, but the path ends at the card's
            // edge.
            painter.setClipRect(0, top, width(), CardStyle::kFillBand);
            painter.fillPath(path, gradient);
        }
    }
};

QLabel* cardLabel(const QString& text, int pixelSize, bool bold, QWidget* parent) {
    auto label = new QLabel(text, parent);
    // Markup in a text, such as an error message from the core, is shown literally instead of
    // being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(u"color: white; background: transparent;"_qs);
    return label;
}

// An underlined link that opens `link` when clicked.
class CardLink : public QLabel {
public:
    CardLink(const QString& text, WindowUi* ui, QString link, QWidget* parent)
        : QLabel(text, parent), _ui(ui), _link(std::move(link)) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::PointingHandCursor);
        QFont underlined = font();
        underlined.setUnderline(true);
        underlined.setPixelSize(CardStyle::kTextPx);
        setFont(underlined);
        setStyleSheet(u"color: white; background: transparent;"_qs);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Checked on release, so pressing the link and dragging off it before letting go opens
        // nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _ui->openLink(_link);
        QLabel::mouseReleaseEvent(event);
    }

private:
    WindowUi* _ui;
    QString _link;
};

} // namespace

// The context must not be null here, though it may go away later: it is held in a QPointer that
// rebuild() tests.
HomeHelpCards::HomeHelpCards(WindowContext* context, QWidget* parent)
    : QWidget(parent), _context(context), _layout(new QVBoxLayout(this)) {
    setObjectName(u"helpCards"_qs);
    _layout->setContentsMargins(0, 0, 0, 0);
    observe(context->stateGlobal().updateUrl, this, [this](const QString&) { rebuild(); });
}

void HomeHelpCards::setErrorText(const QString& text) {
    // A caller that polls the error can pass the same text again and again without the card being
    // replaced under the pointer.
    if (text == _errorText) return;
    _errorText = text;
    rebuild();
}

// The order of the tests is the priority: a pending error hides the install card, and an
// incoming-only build that is not installed gets the install card, not the quit row. With
// installation disabled, both install and upgrade are skipped.
HomeHelpCards::Kind HomeHelpCards::chooseKind(const QString& updateUrl) const {
    auto& core = _context->platformFFI().bind();
    if (!core.isCustomClient() && !updateUrl.isEmpty() && !_updateCardClosed &&
        core.mainUriPrefixSync().contains(u"quorvane"_qs))
        return Kind::newVersion;
    if (!_errorText.isEmpty()) return Kind::error;
    if (!core.isDisableInstallation()) {
        if (!core.mainIsInstalled()) return Kind::install;
        if (core.mainIsInstalledLowerVersion()) return Kind::upgrade;
    }
    if (core.isIncomingOnly()) return Kind::quit;
    return Kind::none;
}

void HomeHelpCards::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuild(); // the card's texts in the new language
}

void HomeHelpCards::rebuild() {
    if (!_context) return;
    if (_card) {
        _layout->removeWidget(_card);
        _card->hide();
        _card->setParent(nullptr); // out of the tree at once, deleted once its own events are done
        _card->deleteLater();
        // Cleared before the new card is built, so that an exception below leaves no pointer to
        // the discarded one.
        _card = nullptr;
    }
    const QString updateUrl = _context->stateGlobal().updateUrl.value();
    try {
        _kind = chooseKind(updateUrl);
        _card = buildCard(_kind, updateUrl);
    } catch (...) {
        qvLog(u"help cards: "_qs + currentExceptionLogText());
        // The kind may already be set when buildCard() throws; resetting it keeps kind() in step
        // with the null card().
        _kind = Kind::none;
    }
    if (_card) _layout->addWidget(_card);
    // Sent even when no card resulted, since the area's size may have changed by losing one.
    emit rebuilt();
}

QWidget* HomeHelpCards::buildCard(Kind kind, const QString& updateUrl) {
    auto* ui = _context->ui();
    auto& core = _context->platformFFI().bind();
    // The install and upgrade clicks outlive this call and wait for windows to close, so they hold
    // the context weakly and test it again before use.
    QPointer<WindowContext> context = _context;
    switch (kind) {
    case Kind::newVersion: {
        const QString version = core.mainGetNewVersion();
        const QString text = ui->tr(u"new-version-of-{"_qs + core.mainGetAppNameSync() + u"}-tip"_qs) +
                             u" ("_qs + version + u")."_qs;
        if (core.mainIsInstalled()) {
            return buildInstallCard(
                u"Status"_qs, text, u"Update"_qs,
                [this, updateUrl] {
                    // Looked up at the click, so the handler may be set after the card was built;
                    // the address is the one the card was built with.
                    if (handleUpdate) handleUpdate(updateUrl);
                },
                true, u"Changelog"_qs, QString::fromLatin1(home::kReleaseNotesUrl) + version);
        }
        return buildInstallCard(
            u"Status"_qs, text, u"Download"_qs,
            [ui] { ui->openLink(QString::fromLatin1(home::kDownloadPageUrl)); }, true);
    }
    case Kind::error:
        // No button text means no button, so the empty action is never called.
        return buildInstallCard({}, _errorText, {}, {});
    case Kind::install:
        return buildInstallCard({}, core.isOutgoingOnly() ? QString() : u"install_tip"_qs, u"Install"_qs,
                                [this, context] {
                                    detach(closeSubWindowsThen([context] {
                                               if (context) context->platformFFI().bind().mainGotoInstall();
                                           }),
                                           u"install: "_qs);
                                });
    case Kind::upgrade:
        return buildInstallCard(u"Status"_qs, u"Your installation is lower version."_qs, u"Click to upgrade"_qs,
                                [this, context] {
                                    detach(closeSubWindowsThen([context] {
                                               if (context) context->platformFFI().bind().mainUpdateMe();
                                           }),
                                           u"upgrade: "_qs);
                                });
    // Does not pass through buildInstallCard(), so the option that hides help cards leaves this
    // button in place.
    case Kind::quit: {
        auto row = new QWidget(this);
        auto layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch();
        auto quit = new QPushButton(ui->tr(u"Quit"_qs), row);
        quit->setObjectName(u"quitButton"_qs);
        quit->setProperty("kind", u"outlined"_qs);
        connect(quit, &QPushButton::clicked, quit, [] { QCoreApplication::exit(0); });
        layout->addWidget(quit);
        return row;
    }
    case Kind::none:
        break;
    }
    return nullptr;
}

QWidget* HomeHelpCards::buildInstallCard(const QString& title, const QString& text, const QString& buttonText,
                                         std::function<void()> onPressed, bool closeButton, const QString& help,
                                         const QString& link) {
    auto* ui = _context->ui();
    // Made in this widget: a card moved in later would be styled again with its labels' own sheets.
    if (ui->buildinOption(u"hide-help-cards"_qs) == u"Y"_qs) return new QWidget(this);
    auto card = new CardPanel(this);
    card->setObjectName(u"helpCard"_qs);
    auto column = new QVBoxLayout(card);
    column->setContentsMargins(CardStyle::kPadding, CardStyle::kPadding, CardStyle::kPadding, CardStyle::kPadding);
    column->setSpacing(CardStyle::kSpacing);
    if (!title.isEmpty()) column->addWidget(cardLabel(ui->tr(title), CardStyle::kTitlePx, true, card));
    if (!text.isEmpty()) column->addWidget(cardLabel(ui->tr(text), CardStyle::kTextPx, false, card));
    if (!buttonText.isEmpty()) {
        auto button = new FixedWidthButton(ui->tr(buttonText), std::move(onPressed), card);
        button->setObjectName(u"cardButton"_qs);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    if (!help.isEmpty()) column->addWidget(new CardLink(ui->tr(help), ui, link, card), 0, Qt::AlignHCenter);
    if (closeButton) {
        // Left out of the column layout so that it floats over the panel; CardPanel places it
        // through `corner`.
        auto close = new QToolButton(card);
        close->setObjectName(u"cardClose"_qs);
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_qs);
        auto icon = new SvgIcon(u":/assets/icons/close.svg"_qs, CardStyle::kCloseIcon, QColor(Qt::white), close);
        // Otherwise the icon, lying on top of the button, would take the clicks meant for it.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // 14 + 8 makes a button of 22 by 22, and the icon's offset of 4 centres it.
        close->setFixedSize(CardStyle::kCloseIcon + 8, CardStyle::kCloseIcon + 8);
        icon->move(4, 4);
        connect(close, &QToolButton::clicked, this, [this] {
            // Nothing here sets this back, so a later update address brings no card either; the
            // rebuild moves on to the next kind that applies.
            _updateCardClosed = true;
            QTimer::singleShot(0, this, &HomeHelpCards::rebuild); // not inside the card's own click
        });
        card->corner = close;
    }
    return card;
}

// `step` is taken by value because it must live in the coroutine across the wait. After the wait
// only it and the local context are used, no member of this widget, which may be gone by then.
QCoro::Task<> HomeHelpCards::closeSubWindowsThen(std::function<void()> step) {
    QPointer<WindowContext> context = _context;
    if (!context) co_return;
    co_await context->multiWindowManager().closeAllSubWindows();
    // If the window went away during the wait, the step is dropped.
    if (!context) co_return;
    step();
}
