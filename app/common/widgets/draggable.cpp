/*
 * Places a fixed-size widget on an overlay and keeps it inside when it is dragged or the overlay
 * is resized, with the position held in an object the caller supplies. A drag on the chat window's
 * title bar reaches panBy(), which limits the move, stores it, moves the widget and tells the chat
 * model; a resize of the overlay arrives through the event filter and leads to place(). The chat
 * window adds the title bar and body, and reports presses within it to the model.
 */
#include "common/widgets/draggable.h"

#include "common/draggable_positions.h"
#include "common/widgets/custom_app_bar.h"
#include "common/widgets/images.h"
#include "desktop/widgets/action_icon.h"
#include "models/chat_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
constexpr double kInactiveTitleOpacity = 0.4;
constexpr int kTitleIconSize = 16;

// The far edge is tested first: with 1000 available, a start of 700 and an extent of 350 gives
// 650, while a start of -20 gives 0.
double keptInside(double start, double extent, double available) {
    if (start + extent > available) return available - extent;
    return start < 0 ? 0 : start;
}
} // namespace

// The position and the chat model are used but not owned, and either may be null: without a
// position the widget is neither placed nor dragged.
Draggable::Draggable(DraggableKeyPosition* position, QSizeF size, bool checkScreenSize, ChatModel* chatModel,
                     QWidget* overlay)
    : QWidget(overlay), _position(position), _size(size), _checkScreenSize(checkScreenSize), _chatModel(chatModel) {
    setFixedSize(size.toSize());
    if (overlay) overlay->installEventFilter(this);
    place();
}

void Draggable::place() {
    if (!_position) return;
    if (_checkScreenSize && parentWidget())
        _position->tryAdjust(_size.width(), _size.height(), 1, QSizeF(parentWidget()->size()));
    move(_position->pos().toPoint());
}

void Draggable::panBy(QPointF delta) {
    if (!_position || !parentWidget()) return;
    const QSizeF page(parentWidget()->size());
    const QPointF moved(keptInside(_position->pos().x() + delta.x(), _size.width(), page.width()),
                        keptInside(_position->pos().y() + delta.y(), _size.height(), page.height()));
    // The position is passed on unrounded and only move() rounds it, so that fractions of a pixel
    // in slow drags are not lost here.
    _position->update(moved);
    move(moved.toPoint());
    if (_chatModel) _chatModel->setChatWindowPosition(moved);
}

// Filters on other widgets can arrive here too, hence the test for the parent; the event itself
// goes on to its target.
bool Draggable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

DraggableChatWindow::DraggableChatWindow(ChatModel* chatModel, DraggableKeyPosition* position, QPointF chatInitPos,
                                         QWidget* body, QWidget* overlay)
    : Draggable([position, chatInitPos] {
          // Done while the base's argument is built, because the base constructor already places
          // the widget. A position that is already valid is kept, so the initial one serves only
          // the first time.
          if (position && position->isInvalid()) position->update(chatInitPos);
          return position;
      }(),
                kSize, true, chatModel, overlay) {
    setObjectName(u"draggableChatWindow"_qs);
    // A QWidget subclass does not paint a style sheet's background or border without this. The
    // sheet selects by object name so that child widgets do not get the border too, and the
    // layout's margins of 1 leave room for it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#draggableChatWindow { background: palette(window); border: 1px solid palette(mid); }"_qs);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(8, 0, 4, 0);
    auto* caption = new QWidget;
    auto* captionRow = new QHBoxLayout(caption);
    captionRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(svgPixmap(u":/assets/icons/chat.svg"_qs, QSize(kTitleIconSize, kTitleIconSize),
                              palette().color(QPalette::WindowText)));
    auto* context = WindowContext::of(overlay);
    // Without a window context or its ui the text is used untranslated.
    const auto translated = [ui = context ? context->ui() : nullptr](const QString& text) {
        return ui ? ui->tr(text) : text;
    };
    auto* text = new QLabel(translated(u"Chat"_qs));
    text->setObjectName(u"chatTitle"_qs);
    text->setTextFormat(Qt::PlainText);
    captionRow->addWidget(icon);
    captionRow->addWidget(text);
    row->addWidget(caption);
    row->addStretch();
    row->addWidget(new ActionIcon(u":/assets/icons/close.svg"_qs, translated(u"Close"_qs),
                                  [model = QPointer<ChatModel>(chatModel)] {
                                      if (model) model->hideChatWindowOverlay();
                                  }));
    auto* bar = new CustomAppBar([this](QPointF delta) { panBy(delta); }, title);
    bar->setObjectName(u"chatTitleBar"_qs);
    bar->setFixedHeight(kTitleHeight);
    column->addWidget(bar);
    auto* border = new QFrame;
    border->setFrameShape(QFrame::HLine);
    border->setFrameShadow(QFrame::Plain);
    column->addWidget(border);
    if (!body) body = new QWidget;
    column->addWidget(body, 1);
    // Presses inside the window, wherever they land, take the input back from the remote image.
    for (auto* child : findChildren<QWidget*>()) child->installEventFilter(this);

    if (chatModel) {
        // The caption is dimmed while the remote image has the input.
        auto* opacity = new QGraphicsOpacityEffect(caption);
        caption->setGraphicsEffect(opacity);
        const auto showActive = [model = QPointer<ChatModel>(chatModel), opacity] {
            opacity->setOpacity(model && model->chatWindowActive().value() ? 1.0 : kInactiveTitleOpacity);
        };
        connect(&chatModel->chatWindowActive(), &ObservableBase::changed, this, showActive);
        // The signal reports changes only, so the current state is applied once by hand. An
        // inactive window shows its caption at 0.4 opacity.
        showActive();
    }
    // A child created under a parent that is already visible stays hidden until shown; raise()
    // then puts it above its siblings.
    show();
    raise();
}

// Handles presses on the window's own surface and those its children ignore; presses that a child
// accepts are seen only by the event filter below.
void DraggableChatWindow::mousePressEvent(QMouseEvent* event) {
    if (auto* model = chatModel()) model->onChatWindowPressed();
    Draggable::mousePressEvent(event);
}

bool DraggableChatWindow::eventFilter(QObject* watched, QEvent* event) {
    // The base class also filters the overlay, and a press there lies outside this window, so it
    // must not count as one on the chat. The base call at the end still has to run, or overlay
    // resizes would no longer re-place the window.
    if (event->type() == QEvent::MouseButtonPress && watched != parentWidget()) {
        if (auto* model = chatModel()) model->onChatWindowPressed();
    }
    return Draggable::eventFilter(watched, event);
}
