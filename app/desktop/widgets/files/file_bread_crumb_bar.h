#pragma once

#include <QScrollArea>

class QHBoxLayout;
class QPropertyAnimation;

// The breadcrumb bar of a pane: one flat button per part of the path with a chevron between them,
// scrolled sideways when longer than its space: by the mouse wheel (half the wheel's vertical
// delta), and to its end, animated, after each new listing so that the deepest part shows.
class FileBreadCrumbBar : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kScrollDelayMs = 200;
    static constexpr int kScrollDurationMs = 200;

    explicit FileBreadCrumbBar(QColor iconColor, QWidget* parent = nullptr);

    // `labels` are the peer's or this machine's texts: shown as they are, "&" included; a part
    // with an icon leads with it.
    void setParts(const QStringList& labels, const QIcon& firstIcon = {});
    // Scrolls to the end after the delay, when the bar is shown.
    void scrollToEndLater();
    int scrollOffset() const;

signals:
    // The k-th part (from 0) was pressed.
    void partPressed(int index);
    // A tap on the bar's free space.
    void spaceTapped();

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _bar;
    QHBoxLayout* _layout;
    QColor _iconColor;
    QPropertyAnimation* _animation;
};
