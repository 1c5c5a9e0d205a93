/*
 * Builds the title row of the connection page: a translated heading that shrinks its font to the
 * room it gets, followed by a help icon. The layout drives the heading, whose resize event picks
 * the font size, while the icon runs its own tooltip timer from enter and leave events. Both the
 * heading's text and the icon's colour are tied to the WindowUi passed in.
 */
#include "common/widgets/connection_page_title.h"

#include "common/my_theme.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/translated_text.h"
#include "desktop/pages/home_constants.h"
#include "window_ui.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolTip>

namespace {

struct TitleStyle {
    static constexpr int kMaxFontPx = 22;
    static constexpr int kMinFontPx = 12;
    static constexpr int kHelpIconSize = 16;
    static constexpr int kHelpGap = 4;
};

// A one-line label whose font shrinks until the text fits its width.
class FittedTitle : public QLabel {
public:
    explicit FittedTitle(const QString& text) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        fit(TitleStyle::kMaxFontPx);
    }

    // The room the text takes at full size; less is given when the row is narrower.
    QSize sizeHint() const override {
        // Measured at the largest size, not the current one: otherwise a shrunken title would ask
        // for less room and not grow back when the row widens.
        QFont full = font();
        full.setPixelSize(TitleStyle::kMaxFontPx);
        return {QFontMetrics(full).horizontalAdvance(text()) + 1, height()};
    }
    // A zero minimum width lets the layout squeeze the label below its hint, which is what makes
    // the font shrink.
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        QFont probe = font();
        int px = TitleStyle::kMaxFontPx;
        // Takes the largest size that fits. A text 300 pixels wide at size 22 needs about 245 at
        // 18, so a width of 250 gives roughly 18. Size 12 is used unmeasured, even if the text is
        // still too wide.
        for (; px > TitleStyle::kMinFontPx; --px) {
            probe.setPixelSize(px);
            if (QFontMetrics(probe).horizontalAdvance(text()) <= width()) break;
        }
        fit(px);
    }

private:
    void fit(int px) {
        // Also ends the recursion: setFixedHeight below can cause another resizeEvent, which finds
        // the same size for the same width and stops here.
        if (font().pixelSize() == px) return;
        QFont fitted = font();
        fitted.setPixelSize(px);
        fitted.setWeight(QFont::DemiBold);
        setFont(fitted);
        setFixedHeight(QFontMetrics(fitted).height()); // line height 1.0
    }
};

// The help icon: half-transparent, its tooltip after a short rest of the pointer.
class HelpIcon : public SvgIcon {
public:
    HelpIcon(QString tooltip, QColor color)
        : SvgIcon(u":/assets/icons/help.svg"_qs, TitleStyle::kHelpIconSize, color), _tooltip(std::move(tooltip)) {
        setObjectName(u"idInputHelp"_qs);
        _timer.setSingleShot(true);
        _timer.setInterval(home::kHelpTooltipDelay);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            // The pointer is checked again when the delay ends, before the text is shown at its
            // current position.
            if (underMouse()) QToolTip::showText(QCursor::pos(), _tooltip, this);
        });
    }
    QString tooltip() const { return _tooltip; }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter:
            _timer.start();
            break;
        case QEvent::Leave:
            // Leaving early cancels the pending tooltip; leaving later hides the visible one.
            _timer.stop();
            QToolTip::hideText();
            break;
        case QEvent::ToolTip:
            return true; // shown by our own timer
        default:
            break;
        }
        return SvgIcon::event(event);
    }

private:
    QString _tooltip;
    QTimer _timer;
};

} // namespace

QWidget* getConnectionPageTitle(WindowUi* ui) {
    auto row = new QWidget;
    row->setObjectName(u"connectionPageTitle"_qs);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(TitleStyle::kHelpGap);
    auto title = new FittedTitle(QString());
    bindTrText(title, ui, u"Control Remote Desktop"_qs);
    title->setObjectName(u"connectionTitle"_qs);
    layout->addWidget(title);
    QColor helpColor = MyTheme::theme(ui->brightness()).text;
    helpColor.setAlphaF(0.5f);
    auto help = new HelpIcon(ui->tr(u"id_input_tip"_qs), helpColor);
    layout->addWidget(help, 0, Qt::AlignVCenter);
    // Takes the spare width, so the icon stays beside the title instead of moving to the right
    // edge.
    layout->addStretch();
    // The icon's colour follows the theme.
    QObject::connect(ui, &WindowUi::brightnessChanged, help, [help](Brightness brightness) {
        QColor color = MyTheme::theme(brightness).text;
        // The theme's text colour replaces the old one whole, so the half transparency is applied
        // again.
        color.setAlphaF(0.5f);
        help->setColor(color);
    });
    return row;
}
