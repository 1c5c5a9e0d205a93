#include "common/widgets/button_icon.h"

#include "common/my_theme.h"

#include <QAbstractButton>
#include <QIconEngine>
#include <QPainter>

#include <cmath>

namespace {

// The styles' own gap after a button's icon; the padding makes up the rest.
constexpr int kStyleIconTextGap = 4;
constexpr int kPadding = MyTheme::kIconTextGap - kStyleIconTextGap;

// `icon` drawn at the start of a box `kPadding` wider than it.
class PaddedIconEngine : public QIconEngine {
public:
    explicit PaddedIconEngine(QIcon icon) : _icon(std::move(icon)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        _icon.paint(painter, rect.adjusted(0, 0, -kPadding, 0), Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return render(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return render(size, scale, mode, state);
    }
    QIconEngine* clone() const override { return new PaddedIconEngine(_icon); }

private:
    // `size` in device pixels, at `scale` device pixels per logical one.
    QPixmap render(const QSize& size, qreal scale, QIcon::Mode mode, QIcon::State state) const {
        QPixmap out(size);
        out.fill(Qt::transparent);
        const int padding = int(std::lround(kPadding * scale));
        const QSize inner(std::max(1, size.width() - padding), size.height());
        const QPixmap image = _icon.pixmap(inner, 1.0, mode, state);
        QPainter painter(&out);
        painter.drawPixmap(QRect(QPoint(0, (size.height() - image.height()) / 2), image.size()), image);
        return out;
    }

    QIcon _icon;
};

} // namespace

void setButtonIcon(QAbstractButton* button, const QIcon& icon, QSize size) {
    if (!button) return;
    if (icon.isNull() || button->text().isEmpty()) {
        button->setIcon(icon);
        button->setIconSize(size);
        return;
    }
    button->setIcon(QIcon(new PaddedIconEngine(icon)));
    button->setIconSize(QSize(size.width() + kPadding, size.height()));
}
