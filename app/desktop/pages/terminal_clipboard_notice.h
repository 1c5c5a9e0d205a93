#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class SvgIcon;
class TerminalClipboardNoticeCoordinator;
class WindowContext;

// The banner of the terminal window that asks before a remote program's clipboard write, or offers
// a manual copy when the platform refused the write. It follows the coordinator: the buttons are
// enabled only while a request is shown and no action runs.
class TerminalClipboardNotice : public QFrame {
    Q_OBJECT
public:
    TerminalClipboardNotice(WindowContext* context, TerminalClipboardNoticeCoordinator* coordinator,
                            QWidget* parent = nullptr);

    QPushButton* positiveButton() const { return _positive; }
    QPushButton* negativeButton() const { return _negative; }
    std::function<void()> onPositive;
    std::function<void()> onNegative;

private:
    void refresh();
    void applyColors();

    QPointer<WindowContext> _context;
    QPointer<TerminalClipboardNoticeCoordinator> _coordinator;
    SvgIcon* _icon;
    QLabel* _text;
    QPushButton* _negative;
    QPushButton* _positive;
};
