#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

// A vector icon of `size` × `size`, drawn in one colour: the given one, else the palette's text colour
// (so it follows the window's theme). It can be turned (in full turns) and flipped upside down.
class SvgIcon : public QWidget {
    Q_OBJECT
public:
    SvgIcon(QString path, int size, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    QString path() const { return _path; }
    void setColor(std::optional<QColor> color);
    std::optional<QColor> color() const { return _color; }
    double turns() const { return _turns; }
    void setTurns(double turns);
    bool isFlipped() const { return _flipped; }
    void setFlipped(bool flipped);

    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _path;
    int _size;
    std::optional<QColor> _color;
    double _turns = 0;
    bool _flipped = false;
    QPixmap _pixmap; // the icon as last drawn, in _drawnColor at _drawnRatio
    QColor _drawnColor;
    qreal _drawnRatio = 0;
};
