// A remote-desktop session window of the real application module against the stand-in, as a user
// meets it: the quality monitor, the remote cursor, the retry of a lost connection, the session's
// dialogs over each other, the connection type, the trackpad-speed dialog and the window's frame.
#include "common/shared_state.h"
#include "common/widgets/chat_bubble_text.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/custom_image_quality_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/quality_monitor.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/toast.h"
#include "common/widgets/trackpad_speed_widget.h"
#include "desktop/pages/image_paint.h"
#include "desktop/widgets/desktop_tab_connection.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_drop_down.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "desktop/widgets/toolbar/trackpad_speed_dialog.h"
#include "models/chat_model.h"
#include "models/cursor_model.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/quality_monitor_model.h"
#include "models/state_model.h"
#include "session_window_fixture.h"
#include "utils/multi_window_manager.h"
#include "utils/wakelock_manager.h"
#include "window_ui.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>

namespace {

using namespace std::chrono_literals;

// Counts the paint events a widget gets.
struct PaintCount : QObject {
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

class RemoteSessionWindowTest : public SessionWindowFixture {
protected:
    // A session window for `peer` showing its first image, with painted frames.
    RemotePage* openSession(const QString& peer) {
        useFrames();
        windowId = openWindow(peer);
        auto* shown = page(windowId);
        EXPECT_TRUE(shown);
        if (!shown || !firstImage(shown)) return nullptr;
        session = shown->ffi().sessionId().toString(QUuid::WithoutBraces).toStdString();
        return shown;
    }
    static OverlayDialogManager* dialogsOf(RemotePage* shown) {
        auto* dialogs = qobject_cast<SessionDialogs*>(shown->ffi().ffiModel().prompts());
        return dialogs ? dialogs->dialogManager() : nullptr;
    }
    // Presses the Display menu's row `label` as the user does.
    static void pressDisplayEntry(RemotePage* shown, const QString& label) {
        QPointer<ToolbarDropDown> dropDown = showDisplayMenu(shown, &shown->ffi(), shown->peerId());
        ASSERT_TRUE(eventually([dropDown] { return dropDown && dropDown->isOpen(); }));
        const auto& items = dropDown->items();
        const auto row = std::find_if(items.begin(), items.end(),
                                      [&label](const ToolbarMenuItem& item) { return item.label == label; });
        ASSERT_NE(row, items.end()) << label.toStdString();
        dropDown->activate(*row);
        EXPECT_TRUE(eventually([dropDown] { return !dropDown; }));
    }
    // Whether `widget` is what the user sees (and clicks) at its own centre in its window.
    static bool isOnTop(QWidget* widget) {
        if (!widget || !widget->isVisible()) return false;
        QWidget* top = widget->window();
        const QPoint centre = widget->mapTo(top, widget->rect().center());
        for (QWidget* at = top->childAt(centre); at; at = at->parentWidget())
            if (at == widget) return true;
        return false;
    }
    template <typename W> W* visibleIn(RemotePage* shown) const {
        for (auto* found : shown->window()->findChildren<W*>())
            if (found->isVisible()) return found;
        return nullptr;
    }
    DesktopTabController& tabs() const {
        return *WindowContext::of(host.engine(windowId))->registry().findOrNull<DesktopTabController>();
    }
    static QLabel* visibleLabel(QWidget* root, const QString& text) {
        for (auto* label : root->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text) return label;
        return nullptr;
    }

    int windowId = -1;
    std::string session;
};

TEST_F(RemoteSessionWindowTest, TheQualityMonitorShowsFromTheStoredToggleAndFollowsTheDisplayMenu) {
    awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetPeerOption(
        u"100000001"_qs, u"show-quality-monitor"_qs, u"Y"_qs));
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    // Built when first shown.
    QualityMonitor* monitor = nullptr;
    ASSERT_TRUE(eventually([shown, &monitor] { return (monitor = shown->findChild<QualityMonitor*>()) != nullptr; }));
    EXPECT_TRUE(eventually([monitor] { return monitor->isVisible(); }));
    EXPECT_EQ(monitor->geometry().topRight(), QPoint(shown->width() - 1 - 10, 10)); // in the top right corner
    // The figures the core reports reach it.
    ASSERT_TRUE(core.injectSessionEvent(session, {{"name", "update_quality_status"}, {"speed", "512kB/s"}}));
    EXPECT_TRUE(eventually([monitor] { return visibleLabel(monitor, u"512kB/s"_qs); }));

    pressDisplayEntry(shown, u"Show quality monitor"_qs);
    EXPECT_TRUE(eventually([monitor] { return !monitor->isVisible(); }));
    pressDisplayEntry(shown, u"Show quality monitor"_qs);
    EXPECT_TRUE(eventually([monitor] { return monitor->isVisible(); }));
}

TEST_F(RemoteSessionWindowTest, ShowRemoteCursorFromTheDisplayMenuDrawsThePeersCursorWhereItMoved) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    setViewStyle(shown, u"original"_qs);
    auto* view = shown->imageView();
    auto& canvas = shown->ffi().canvasModel();
    // The peer moves its arrow (black, hot spot at its tip) into the cyan bar, inside the centred view.
    const QPointF remote(600, 300);
    const auto arrowPixels = [view, &canvas, remote] {
        const QImage shot = view->grab().toImage();
        const QPointF tip = view->imageOffset() + remote * canvas.scale();
        int black = 0;
        for (const QPointF inside : {QPointF(1, 6), QPointF(2, 10), QPointF(4, 12)})
            black += shot.pixel((tip + inside).toPoint()) == qRgb(0, 0, 0);
        return black;
    };
    ASSERT_TRUE(core.injectSessionEvent(session, {{"name", "cursor_position"}, {"x", "600"}, {"y", "300"}}));
    ASSERT_TRUE(eventually([&shown] { return shown->ffi().cursorModel().x() == 600; }));
    EXPECT_FALSE(view->showsRemoteCursor());

    pressDisplayEntry(shown, u"Show remote cursor"_qs);
    // Closing the menu may hand the pointer back to the local mouse, through a pointer event that can
    // come after the menu is gone; the peer goes on reporting where its cursor is, as peers do.
    const auto peerMoves = [this] {
        return core.injectSessionEvent(session, {{"name", "cursor_position"}, {"x", "600"}, {"y", "300"}});
    };
    const auto drawnOnceMoved = [&peerMoves](const std::function<bool()>& drawn) {
        return eventually([&] {
            if (drawn()) return true;
            peerMoves();
            return false;
        });
    };
    EXPECT_TRUE(drawnOnceMoved([view] { return view->showsRemoteCursor(); }));
    EXPECT_TRUE(drawnOnceMoved([&arrowPixels] { return arrowPixels() == 3; }));
}

// Decoded cursor images are kept for every shape the peer switches between only while its cursor
// is drawn; otherwise the current one alone. A view-style change re-sends the pointer position.
TEST_F(RemoteSessionWindowTest, CursorImagesFollowShowRemoteCursorAndAViewStyleChangeResendsThePointer) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    // The pointer rests on the image; the style changes under it.
    auto* view = shown->imageView();
    // What the image's input region does as the pointer enters it.
    shown->ffi().inputModel().enterOrLeave(true);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    const auto moves = [this] {
        int count = 0;
        for (const auto& call : core.inputCallOrder())
            if (call.value("operation", "") == "session_send_mouse") ++count;
        return count;
    };
    ASSERT_TRUE(eventually([&moves] { return moves() > 0; }));
    const int before = moves();
    setViewStyle(shown, u"original"_qs);
    EXPECT_TRUE(eventually([&moves, before] { return moves() > before; }));

    // Shapes the peer sends while its cursor is hidden: only the newest is kept decoded.
    auto& cursors = shown->ffi().cursorModel();
    CursorShape shape{0, 0, 2, 2, QByteArray(16, '\xff')};
    const auto sendShapes = [&cursors, &shape](int first) {
        for (int id = first; id < first + 3; ++id) cursors.updateCursorData(QString::number(id), shape);
    };
    sendShapes(10);
    EXPECT_EQ(cursors.cachedImageCount(), 1);
    pressDisplayEntry(shown, u"Show remote cursor"_qs);
    ASSERT_TRUE(eventually([&cursors] { return cursors.showsRemoteCursor(); }));
    sendShapes(20);
    EXPECT_GE(cursors.cachedImageCount(), 3);
}

TEST_F(RemoteSessionWindowTest, RetryableErrorsInARowWaitAtMostAMinuteAndTheRetryStillFires) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    auto& model = shown->ffi().ffiModel();
    const nlohmann::ordered_json error{{"name", "msgbox"},       {"type", "error"},
                                       {"title", "Connection Error"}, {"text", "Reset by the peer"},
                                       {"link", ""},             {"hasRetry", "true"}};
    // The retry clock: no retry fires while the errors come in.
    model.timings.second = 1h;
    // Each error doubles the wait of its retry, up to a minute.
    int expected = 1;
    for (int i = 0; i < 29; ++i) {
        ASSERT_TRUE(core.injectSessionEvent(session, error));
        expected = std::min(expected * 2, 60);
        ASSERT_TRUE(eventually([&model, expected] { return model.reconnectDelaySeconds() == expected; }))
            << i << ": " << model.reconnectDelaySeconds();
    }
    EXPECT_TRUE(core.callsOf("session_reconnect").empty());
    auto* countdown = visibleIn<CountDownButton>(shown);
    ASSERT_TRUE(countdown);
    EXPECT_LE(countdown->remainingSeconds(), 60);

    // The 30th error on a fast clock: its retry (a minute of that clock) reaches the core.
    model.timings.second = 1ms;
    ASSERT_TRUE(core.injectSessionEvent(session, error));
    EXPECT_TRUE(eventually([this] { return !core.callsOf("session_reconnect").empty(); }));
}

// "Connecting..." comes after the page's first frame while the session still waits for its first
// image, over the page, as the session's one dialog.
TEST_F(RemoteSessionWindowTest, TheConnectingBoxFollowsThePagesFirstFrameWhileNoPictureCame) {
    useFrames();
    const AnswerRestore restore("session_start");
    core.answer("session_start", Json::array()); // the session does not start
    windowId = openWindow(u"100000001"_qs);
    auto* shown = page(windowId);
    ASSERT_TRUE(shown);
    PaintCount painted(shown->imageView());
    shown->imageView()->update();
    ASSERT_TRUE(eventually([&painted] { return painted.count > 0; }));
    const auto connecting = [shown] { return visibleLabel(shown->window(), u"Connecting..."_qs); };
    ASSERT_TRUE(eventually([&connecting] { return connecting() != nullptr; }));
    EXPECT_TRUE(eventually([&connecting] { return isOnTop(connecting()); }));
    EXPECT_EQ(dialogsOf(shown)->tags().size(), 1);
    EXPECT_TRUE(shown->ffi().ffiModel().waitingForFirstImage.value());
}

TEST_F(RemoteSessionWindowTest, InASecondTabThePasswordDialogReplacesTheConnectingBox) {
    ASSERT_TRUE(openSession(u"100000001"_qs));
    awaitTask(host.invokeMethod(0, windowId, u"new_remote_desktop"_qs,
                                QString::fromStdString(Json{{"id", "100000008"}}.dump())));
    ASSERT_TRUE(eventually([this] { return page(windowId, u"100000008"_qs); }));
    auto* second = page(windowId, u"100000008"_qs);
    // The password field of the peer's prompt is what the user sees and types into.
    QLineEdit* password = nullptr;
    ASSERT_TRUE(eventually([second, &password] {
        for (auto* field : second->findChildren<QLineEdit*>())
            if (field->isVisible() && field->echoMode() == QLineEdit::Password) password = field;
        return password != nullptr;
    }));
    EXPECT_TRUE(eventually([password] { return isOnTop(password); }));
    EXPECT_FALSE(visibleLabel(second->window(), u"Connecting..."_qs));
    // Typing goes straight into it.
    EXPECT_TRUE(eventually([password] { return password->window()->focusWidget() == password; }));
    QTest::keyClicks(password->window()->focusWidget(), u"pw"_qs);
    EXPECT_EQ(password->text(), u"pw"_qs);
}

TEST_F(RemoteSessionWindowTest, ADirectConnectionOffersTheFrameRateAndItsTypeGoesWithTheTab) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    auto* context = WindowContext::of(host.engine(windowId));
    // The stand-in connects directly, through the public server.
    ASSERT_TRUE(eventually([context] {
        auto* type = context->registry().findOrNull<ConnectionType>(ConnectionTypeState::tag(u"100000001"_qs));
        return type && type->direct.value().isEmpty();
    }));
    const auto start = awaitTask(loadCustomImageQuality(context, shown->ffi().sessionId(), u"100000001"_qs,
                                                        shown->ffi().ffiModel().peerInfo().version));
    EXPECT_FALSE(start.hideFps);

    tabs().closeBy(u"100000001"_qs);
    EXPECT_TRUE(eventually([context] {
        return !context->registry().findOrNull<ConnectionType>(ConnectionTypeState::tag(u"100000001"_qs));
    }));
}

TEST_F(RemoteSessionWindowTest, TheTrackpadSpeedDialogSavesAChangeOnceAndReportsAFailureOrABadSpeedByAToast) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    auto* dialogs = dialogsOf(shown);
    ASSERT_TRUE(dialogs);
    const auto open = [this, shown, dialogs]() -> QLineEdit* {
        showTrackpadSpeedDialog(&shown->ffi(), dialogs);
        TrackpadSpeedWidget* editor = nullptr;
        if (!eventually([this, shown, &editor] { return (editor = visibleIn<TrackpadSpeedWidget>(shown)); }))
            return nullptr;
        return editor->field();
    };
    const auto submitWithEnter = [](QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    const auto saves = [this] { return int(core.callsOf("session_set_trackpad_speed").size()); };

    const QString invalid = u"Invalid format: 10-1000"_qs;
    struct Case {
        const char* name;
        QString text;
        bool fails;
        int saved;        // calls that reach the core
        QString toast;    // the error toast that keeps the dialog open; "" when it closes
    };
    const std::vector<Case> cases{
        {"a change is saved once and closes", u"250"_qs, false, 1, {}},
        {"an unchanged speed sends nothing and closes", u"250"_qs, false, 0, {}},
        {"a failed save says so and stays open", u"300"_qs, true, 1, u"Failed"_qs},
        {"the lowest speed is taken", u"10"_qs, false, 1, {}},
        {"the highest speed is taken", u"1000"_qs, false, 1, {}},
        {"below the range", u"9"_qs, false, 0, invalid},
        {"above the range", u"1001"_qs, false, 0, invalid},
        {"not a number", u"abc"_qs, false, 0, invalid},
        {"empty", u""_qs, false, 0, invalid},
    };
    const auto errorToastShown = [this, shown](const QString& text) {
        return eventually([shown, &text] {
            for (auto* toast : shown->window()->findChildren<Toast*>())
                if (toast->isVisible() && toast->text() == text) return true;
            return false;
        });
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const int before = saves();
        if (row.fails) core.failNext("session_set_trackpad_speed", "disk full");
        QPointer<QLineEdit> field = open();
        ASSERT_TRUE(field);
        submitWithEnter(field, row.text);
        // An expected save is waited for; then a marker call: once it answered, a second save
        // would have arrived too.
        if (row.saved > 0) {
            EXPECT_TRUE(eventually([&] { return saves() - before >= row.saved; }));
        }
        awaitTask(shown->ffi().context()->core().sessionGetTrackpadSpeed(shown->ffi().sessionId()));
        if (!row.toast.isEmpty()) {
            EXPECT_TRUE(errorToastShown(row.toast));
            if (row.fails) {
                EXPECT_TRUE(log.contains(u"Failed to save trackpad speed: "_qs));
            }
            EXPECT_TRUE(field && field->isVisible());
            if (field) QTest::keyClick(field, Qt::Key_Escape);
            EXPECT_TRUE(eventually([field] { return !field || !field->isVisible(); }));
        } else {
            EXPECT_TRUE(eventually([field] { return !field || !field->isVisible(); }));
        }
        EXPECT_EQ(saves() - before, row.saved);
    }
}

// A peer whose user and host names are markup (the stand-in's peer 100000016), writing markup in the
// chat and in a message box: every label of the session window shows it as plain text and no
// tooltip carries it, as a tooltip that looks like markup is drawn as rich text.
TEST_F(RemoteSessionWindowTest, EveryPeerTextInTheSessionWindowIsPlain) {
    auto* shown = openSession(u"100000016"_qs);
    ASSERT_TRUE(shown);
    const std::string hostile = "<b>x</b><img src=\"file:///etc/hostname\">";
    ASSERT_TRUE(core.injectSessionEvent(session, {{"name", "chat_client_mode"}, {"text", hostile}}));
    shown->ffi().chatModel().showChatWindowOverlay(QPointF(20, 20));
    ASSERT_TRUE(core.injectSessionEvent(session, {{"name", "msgbox"}, {"type", "custom-nocancel"},
                                                  {"title", hostile}, {"text", hostile + " says <i>hi</i>"},
                                                  {"link", ""}, {"hasRetry", "false"}}));
    const auto markup = [](const QString& text) {
        return text.contains(u"<b>x</b>"_qs) || text.contains(u"<i>host</i>"_qs) || text.contains(u"<i>hi</i>"_qs);
    };
    QWidget* top = shown->window();
    // The chat line, the message box's title and text, and the peer's name somewhere in the window.
    ASSERT_TRUE(eventually([top, &markup] {
        int shownTexts = 0;
        for (auto* label : top->findChildren<QLabel*>())
            if (label->isVisible() && markup(label->text())) ++shownTexts;
        // The chat line, as it came, tags and all.
        for (auto* message : top->findChildren<ChatBubbleText*>())
            if (message->isVisible() && markup(message->toPlainText())) ++shownTexts;
        return shownTexts >= 3;
    }));
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets << top;
    for (auto* widget : widgets) {
        SCOPED_TRACE(QString::fromLatin1(widget->metaObject()->className()).toStdString() + " " +
                     widget->objectName().toStdString());
        EXPECT_FALSE(widget->toolTip().contains(u"<img"_qs) || widget->toolTip().contains(u"<a href"_qs))
            << widget->toolTip().toStdString();
        if (auto* label = qobject_cast<QLabel*>(widget); label && markup(label->text())) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

// The Keyboard button is there only while the peer grants the keyboard; the voice-call microphone
// list is the audio input chooser's, "System Sound" first.
TEST_F(RemoteSessionWindowTest, TheKeyboardButtonFollowsThePermissionAndTheCallMicrophonesIncludeSystemSound) {
    auto* shown = openSession(u"100000007"_qs); // grants no permissions
    ASSERT_TRUE(shown);
    auto* keyboard = shown->toolbar()->menuButton(ToolbarMenu::keyboard);
    ASSERT_TRUE(keyboard);
    EXPECT_FALSE(keyboard->isVisibleTo(shown->toolbar()->strip()));
    ASSERT_TRUE(core.injectSessionEvent(session, {{"name", "permission"}, {"keyboard", "true"}}));
    EXPECT_TRUE(eventually([shown, keyboard] { return keyboard->isVisibleTo(shown->toolbar()->strip()); }));
    ASSERT_TRUE(core.injectSessionEvent(session, {{"name", "permission"}, {"keyboard", "false"}}));
    EXPECT_TRUE(eventually([shown, keyboard] { return !keyboard->isVisibleTo(shown->toolbar()->strip()); }));

    const auto items = awaitTask(voiceCallMenuItems(&shown->ffi()));
    QStringList labels;
    for (const auto& item : items)
        if (item.kind == ToolbarMenuItem::Kind::radio) labels << item.label;
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first(), u"System Sound"_qs);
    for (const auto& item : items) {
        if (item.kind == ToolbarMenuItem::Kind::radio) {
            EXPECT_EQ(item.maxLabelWidth, 250);
        }
    }
}

// What a session page does as it starts: the display is kept awake while it lives, the dialogs
// shown while connecting are gone at the first image, and a Wayland peer is switched to "map".
TEST_F(RemoteSessionWindowTest, AStartingPageKeepsTheDisplayAwakeClearsItsDialogsAndMapsWaylandKeys) {
    auto& main = WindowContext::of(engine.get())->platformFFI().bind();
    awaitTask(main.mainSetLocalOption(u"keep-awake-during-outgoing-sessions"_qs, u"Y"_qs));
    // The other side accepts after a moment: its "waiting" dialog shows until the first image.
    useFrames();
    windowId = openWindow(u"100000013"_qs);
    auto* shown = page(windowId);
    ASSERT_TRUE(shown);
    auto* context = WindowContext::of(host.engine(windowId));
    EXPECT_TRUE(WakelockManager::of(context).isEnabled());
    ASSERT_TRUE(eventually([shown] { return dialogsOf(shown) && !dialogsOf(shown)->tags().isEmpty(); }));
    ASSERT_TRUE(firstImage(shown));
    EXPECT_TRUE(eventually([shown] { return dialogsOf(shown)->tags().isEmpty(); }))
        << dialogsOf(shown)->tags().join(u", "_qs).toStdString();

    awaitTask(host.invokeMethod(0, windowId, u"new_remote_desktop"_qs,
                                QString::fromStdString(Json{{"id", "100000003"}}.dump())));
    ASSERT_TRUE(eventually([this] { return page(windowId, u"100000003"_qs); }));
    auto* wayland = page(windowId, u"100000003"_qs);
    ASSERT_TRUE(firstImage(wayland));
    EXPECT_TRUE(eventually([this] {
        for (const auto& call : core.callsOf("session_set_keyboard_mode"))
            if (call.dump().find("\"map\"") != std::string::npos) return true;
        return false;
    }));
    EXPECT_TRUE(eventually([wayland] {
        return awaitTask(wayland->ffi().context()->core().sessionGetKeyboardMode(wayland->ffi().sessionId())) ==
               u"map"_qs;
    }));

    tabs().closeBy(u"100000013"_qs);
    tabs().closeBy(u"100000003"_qs);
    EXPECT_TRUE(eventually([context] { return !WakelockManager::of(context).isEnabled(); }));
}

// With end-of-connection notes on, a session's tab close button and the close of a one-tab window
// ask for the note as the toolbar's close does; Cancel keeps the session.
TEST_F(RemoteSessionWindowTest, ClosingATabOrAOneTabWindowOffersTheEndOfConnectionNote) {
    awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(u"allow-ask-for-note"_qs,
                                                                                        u"Y"_qs));
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    core.answer("session_get_audit_server_sync", "http://127.0.0.1:9/api/audit/conn/active");
    core.answer("session_get_audit_guid", "guid-1");
    core.answer("will_session_close_close_session", true);
    QWidget* top = shown->window();
    const auto note = [top] { return closingNote(top); };
    const auto cancelNote = [top] { return cancelClosingNote(top); };
    ASSERT_TRUE(bool(tabs().state().tabs[0].onClose));
    auto* close = top->findChild<QWidget*>(u"tabClose"_qs);
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(eventually([&note] { return note() != nullptr; }));
    ASSERT_TRUE(cancelNote());
    EXPECT_TRUE(eventually([&note] { return note() == nullptr; }));
    EXPECT_EQ(tabs().length(), 1);

    const auto closing = host.window(windowId)->close();
    Q_UNUSED(closing);
    ASSERT_TRUE(eventually([&note] { return note() != nullptr; }));
    ASSERT_TRUE(cancelNote());
    EXPECT_TRUE(eventually([&note] { return note() == nullptr; }));
    EXPECT_EQ(tabs().length(), 1);
    EXPECT_TRUE(page(windowId)->hasSession());
}

// A window closed with its tab is kept hidden for the next session: what the peer held in it goes
// all the same, or the kept window grows by every peer it ever showed.
TEST_F(RemoteSessionWindowTest, ClosingTheWindowReleasesWhatItsPeerHeldInIt) {
    ASSERT_TRUE(openSession(u"100000001"_qs));
    auto* context = WindowContext::of(host.engine(windowId));
    const auto tag = ConnectionTypeState::tag(u"100000001"_qs);
    ASSERT_TRUE(eventually([context, &tag] { return context->registry().findOrNull<ConnectionType>(tag) != nullptr; }));
    context->stateGlobal().relativeMouseModes.insert(u"100000001"_qs, true);
    const auto closing = host.window(windowId)->close();
    Q_UNUSED(closing);
    ASSERT_TRUE(eventually([this] { return !host.window(windowId)->isVisible(); }));
    EXPECT_EQ(tabs().length(), 0);
    EXPECT_FALSE(context->registry().findOrNull<ConnectionType>(tag));
    EXPECT_FALSE(context->stateGlobal().relativeMouseModes.contains(u"100000001"_qs));
}

// The mouse's back button over a session window, as the user presses it.
void pressBack(QWidget* root) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::BackButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(root, &release);
}

// Back navigation never leaves a remote-desktop or camera page: it asks before closing, Cancel keeps
// the session and OK closes it.
TEST_F(RemoteSessionWindowTest, BackNavigationAsksBeforeClosingARemoteOrCameraPage) {
    useFrames();
    for (const int type : {1, 3}) {
        SCOPED_TRACE(type);
        const QString peer = type == 1 ? u"100000001"_qs : u"100000002"_qs;
        windowId = openWindow(peer, type);
        auto* shown = page(windowId);
        ASSERT_TRUE(shown && firstImage(shown));
        QPointer<RemotePage> guard = shown;
        QWidget* top = shown->window();
        QWidget* root = WindowContext::of(host.engine(windowId))->ui()->root();
        const auto button = [top](const QString& text) -> QAbstractButton* {
            for (auto* found : top->findChildren<QAbstractButton*>())
                if (found->isVisible() && found->text() == text) return found;
            return nullptr;
        };
        const auto question = [top] { return visibleLabel(top, u"Are you sure to close the connection?"_qs); };
        core.clearRecordedCalls();

        pressBack(root);
        ASSERT_TRUE(eventually([&question] { return question() != nullptr; }));
        EXPECT_TRUE(guard && guard->hasSession());
        EXPECT_EQ(tabs().length(), 1);
        button(u"Cancel"_qs)->click();
        EXPECT_TRUE(eventually([&question] { return question() == nullptr; }));
        EXPECT_TRUE(guard && guard->hasSession());
        EXPECT_TRUE(core.callsOf("session_close").empty());

        pressBack(root);
        ASSERT_TRUE(eventually([&question] { return question() != nullptr; }));
        button(u"OK"_qs)->click();
        EXPECT_TRUE(eventually([this, &guard] { return !guard && !core.callsOf("session_close").empty(); }));
    }
}

// The end-of-connection note asked on back navigation: the page may go while the note is open; the
// note goes with it and a later back navigation finds no handler of the gone page.
TEST_F(RemoteSessionWindowTest, APageClosedWhileItsBackNavigationNoteIsOpenLeavesNothingBehind) {
    awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(u"allow-ask-for-note"_qs,
                                                                                        u"Y"_qs));
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    core.answer("session_get_audit_server_sync", "http://127.0.0.1:9/api/audit/conn/active");
    core.answer("session_get_audit_guid", "guid-1");
    core.answer("will_session_close_close_session", true);
    QPointer<RemotePage> guard = shown;
    QPointer<QWidget> top = shown->window();
    QPointer<WindowUi> ui = WindowContext::of(host.engine(windowId))->ui();
    const auto note = [top] { return closingNote(top); };

    pressBack(ui->root());
    ASSERT_TRUE(eventually([&note] { return note() != nullptr; }));
    EXPECT_EQ(tabs().length(), 1);
    // The dialog's own interceptor is asked first; the page's one stays registered.
    EXPECT_TRUE(ui->backNavigation.contains(shown->objectName()));

    const QString name = shown->objectName();
    tabs().closeBy(u"100000001"_qs);
    EXPECT_TRUE(eventually([&guard, &note] { return !guard && note() == nullptr; }));
    EXPECT_TRUE(eventually([this] { return !core.callsOf("session_close").empty(); }));
    if (ui) {
        EXPECT_FALSE(ui->backNavigation.contains(name));
    }
}

// The connection icon's tooltip: the connection in words, then the fingerprint on lines of 40 at most.
TEST(ConnectionTabTooltipTest, NamesTheConnectionAndBreaksALongFingerprintOnce) {
    const QString forty(40, u'a');
    const QString fortyOne = QString(39, u'b') + u"cd"_qs;
    struct Case {
        QString secure, direct, stream, fingerprint, expected;
    } cases[] = {
        {u"secure"_qs, u""_qs, u"UDP"_qs, u""_qs, u"Direct and encrypted connection (UDP)\nFingerprint:\nN/A"_qs},
        {u"secure"_qs, u"_relay"_qs, u"Relay"_qs, forty,
         u"Relayed and encrypted connection (TCP)\nFingerprint:\n"_qs + forty},
        {u"insecure"_qs, u""_qs, u""_qs, fortyOne,
         u"Direct and unencrypted connection\nFingerprint:\n"_qs + QString(39, u'b') + u"\nd"_qs},
        {u"insecure"_qs, u"_relay"_qs, u"TCP"_qs, u"ab"_qs,
         u"Relayed and unencrypted connection (TCP)\nFingerprint:\nab"_qs},
    };
    for (const auto& c : cases) {
        ConnectionType type;
        type.secure.set(c.secure);
        type.direct.set(c.direct);
        type.streamType.set(c.stream);
        EXPECT_EQ(connectionTabTooltip(type, c.fingerprint, {}), c.expected) << c.expected.toStdString();
    }
}

// A session tab shows how it is connected, with the fingerprint on hover; a hidden tab counts the
// chat the user has not seen until it is selected; the tab bar tells how to leave relative mouse mode
// while the selected session holds the mouse.
TEST_F(RemoteSessionWindowTest, ATabShowsItsConnectionItsUnreadChatAndTheRelativeMouseHint) {
    auto* first = openSession(u"100000001"_qs);
    ASSERT_TRUE(first);
    auto* context = WindowContext::of(host.engine(windowId));
    QWidget* top = first->window();
    const auto tabOf = [top](const QString& peer) -> QWidget* {
        for (auto* tab : top->findChildren<QWidget*>(u"tab"_qs))
            if (tab->property("tabKey").toString() == peer) return tab;
        return nullptr;
    };
    const auto iconOf = [&tabOf](const QString& peer) {
        auto* tab = tabOf(peer);
        return tab ? tab->findChild<QLabel*>(u"tabConnectionType"_qs) : nullptr;
    };
    const QString fingerprint = FingerprintState::find(context->registry(), u"100000001"_qs).value();
    ASSERT_TRUE(eventually([&iconOf, fingerprint] {
        auto* icon = iconOf(u"100000001"_qs);
        return icon && icon->isVisible() && !fingerprint.isEmpty() && icon->toolTip().contains(u"Fingerprint:"_qs);
    }));
    QString tooltip = QTextDocumentFragment::fromHtml(iconOf(u"100000001"_qs)->toolTip()).toPlainText();
    EXPECT_TRUE(tooltip.startsWith(u"Direct and encrypted connection"_qs)) << tooltip.toStdString();
    EXPECT_TRUE(tooltip.remove(u'\n').endsWith(fingerprint)) << tooltip.toStdString();

    awaitTask(host.invokeMethod(0, windowId, u"new_remote_desktop"_qs,
                                QString::fromStdString(Json{{"id", "100000004"}}.dump())));
    auto* second = page(windowId, u"100000004"_qs);
    ASSERT_TRUE(second);
    ASSERT_TRUE(firstImage(second));
    ASSERT_TRUE(eventually([this] { return tabs().state().selected == 1; }));

    // Chat for the first tab while the second one shows.
    UnreadChatCountState::find(context->registry(), u"100000001"_qs).set(2);
    const auto badgeOf = [&tabOf](const QString& peer) {
        auto* tab = tabOf(peer);
        return tab ? tab->findChild<UnreadBadge*>(u"tabUnreadBadge"_qs) : nullptr;
    };
    ASSERT_TRUE(eventually([&badgeOf] {
        auto* badge = badgeOf(u"100000001"_qs);
        return badge && badge->isVisible() && badge->label() == u"2"_qs;
    }));

    // The hint follows the selected session only.
    // As the input model records it (a real pointer lock cannot hold offscreen).
    context->stateGlobal().relativeMouseModes.insert(u"100000004"_qs, true);
    const auto hint = [top] { return top->findChild<RelativeMouseModeHint*>(); };
    ASSERT_TRUE(hint());
    EXPECT_TRUE(eventually([&hint] { return hint()->isVisible(); }));
    EXPECT_EQ(hint()->text(), context->ui()->tr(u"rel-mouse-exit-{Ctrl+Alt}-tip"_qs));

    QTest::mouseClick(tabOf(u"100000001"_qs), Qt::LeftButton);
    EXPECT_TRUE(eventually([this] { return tabs().state().selected == 0; }));
    EXPECT_EQ(UnreadChatCountState::find(context->registry(), u"100000001"_qs).value(), 0);
    EXPECT_TRUE(eventually([&badgeOf] { return badgeOf(u"100000001"_qs) && !badgeOf(u"100000001"_qs)->isVisible(); }));
    EXPECT_TRUE(eventually([&hint] { return !hint()->isVisible(); }));

    QTest::mouseClick(tabOf(u"100000004"_qs), Qt::LeftButton);
    EXPECT_TRUE(eventually([&hint] { return hint()->isVisible(); }));
    tabs().closeBy(u"100000004"_qs);
    EXPECT_TRUE(eventually([&hint] { return !hint()->isVisible(); }));
    EXPECT_FALSE(context->stateGlobal().relativeMouseModes.contains(u"100000004"_qs));
}

// A menu entry's dismiss step re-sends the pointer where the user last had it: over the menu.
TEST_F(RemoteSessionWindowTest, AToolbarMenuEntryResendsThePointerWhereItHoveredOverTheMenu) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    QPointer<ToolbarDropDown> dropDown = showDisplayMenu(shown, &shown->ffi(), shown->peerId());
    ASSERT_TRUE(eventually([dropDown] { return dropDown && dropDown->isOpen(); }));
    ToolbarMenuRow* row = nullptr;
    ASSERT_TRUE(eventually([&row] {
        for (auto* found : QApplication::allWidgets())
            if (auto* candidate = qobject_cast<ToolbarMenuRow*>(found);
                candidate && candidate->isVisible() && candidate->item().label == u"Show quality monitor"_qs)
                row = candidate;
        return row != nullptr;
    }));
    const QPoint over(row->width() / 3, row->height() / 2);
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(row->mapToGlobal(over)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    QWidget* root = shown->ffi().context()->globalKey();
    ASSERT_TRUE(root);
    EXPECT_EQ(shown->ffi().inputModel().lastMousePos(), QPointF(root->mapFromGlobal(row->mapToGlobal(over))));

    core.clearInputCallOrder();
    dropDown->activate(row->item());
    EXPECT_TRUE(eventually([this] {
        for (const auto& call : core.inputCallOrder())
            if (call.value("operation", "") == "session_send_mouse") return true;
        return false;
    }));
}

// What blocked the page while it connected (a chat window opened, then closed by the peer's
// dialogs) does not block the first image: the page starts it with a fresh overlay state.
TEST_F(RemoteSessionWindowTest, TheFirstImageStartsWithAFreshOverlayThatBlocksNothing) {
    useFrames();
    windowId = openWindow(u"100000013"_qs); // accepts after a moment
    auto* shown = page(windowId);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(eventually([shown] { return dialogsOf(shown) && !dialogsOf(shown)->tags().isEmpty(); }));
    ASSERT_FALSE(shown->ffi().imageModel().hasImage());
    shown->overlayState().middleBlocked.set(true);
    ASSERT_TRUE(firstImage(shown));
    EXPECT_TRUE(eventually([shown] { return !shown->overlayState().middleBlocked.value(); }));
    // The chat window blocks through the new state.
    shown->ffi().chatModel().showChatWindowOverlay(QPointF(20, 20));
    EXPECT_TRUE(shown->overlayState().middleBlocked.value());
    shown->ffi().chatModel().hideChatWindowOverlay();
    EXPECT_FALSE(shown->overlayState().middleBlocked.value());
}

// In the scroll-bar style an original-size image keeps the pointer mapping of where its bars stand:
// a view-style update re-reads the fractions from the bars once they are laid out, and a bar that
// goes away counts as 0.
TEST_F(RemoteSessionWindowTest, ScrollFractionsFollowTheBarsAfterAViewStyleUpdate) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    auto& canvas = shown->ffi().canvasModel();
    awaitTask(shown->ffi().context()->platformFFI().bind().sessionSetScrollStyle(shown->ffi().sessionId(),
                                                                                  u"scrollbar"_qs));
    awaitTask(canvas.updateScrollStyle());
    setViewStyle(shown, u"original"_qs);
    QScrollBar* bar = nullptr;
    ASSERT_TRUE(eventually([shown, &bar] {
        for (auto* found : shown->imageView()->findChildren<QScrollBar*>())
            if (found->orientation() == Qt::Horizontal && found->isVisible()) bar = found;
        return bar != nullptr;
    }));
    bar->setValue(bar->maximum());
    const double expected = double(bar->value()) / double(bar->maximum() + bar->pageStep());
    ASSERT_GT(expected, 0);
    EXPECT_DOUBLE_EQ(canvas.scrollX(), expected);

    awaitTask(canvas.updateViewStyle());
    EXPECT_TRUE(eventually([&canvas, expected] { return canvas.scrollX() == expected; })) << canvas.scrollX();

    const auto followsTheBar = [&canvas, bar] {
        return bar->isVisible() && canvas.scrollX() == double(bar->value()) / double(bar->maximum() + bar->pageStep());
    };
    setViewStyle(shown, u"adaptive"_qs);
    setViewStyle(shown, u"original"_qs);
    EXPECT_TRUE(eventually(followsTheBar));

    // A wider display widens the bar's range under a position that stays.
    bar->setValue(100);
    const int before = bar->maximum();
    const Json wider = Json::array({{{"x", 0}, {"y", 0}, {"width", 3000}, {"height", 1080}}});
    ASSERT_TRUE(core.injectSessionEvent(session, {{"name", "sync_peer_info"}, {"displays", wider.dump()}}));
    ASSERT_TRUE(eventually([bar, before] { return bar->maximum() > before; }));
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(eventually(followsTheBar)) << canvas.scrollX();
}

TEST_F(RemoteSessionWindowTest, ADisplaySwitchThatEndsAfterTheSessionWasClearedOrClosedWritesNothing) {
    ASSERT_TRUE(openSession(u"100000002"_qs));
    awaitTask(host.invokeMethod(0, windowId, u"new_remote_desktop"_qs,
                                QString::fromStdString(Json{{"id", "100000012"}}.dump())));
    ASSERT_TRUE(eventually([this] { return page(windowId, u"100000012"_qs); }));
    ASSERT_TRUE(firstImage(page(windowId, u"100000012"_qs)));
    auto* context = WindowContext::of(host.engine(windowId));
    const GlobalEvent event{{"name", "switch_display"}, {"display", "1"},      {"x", "1920"},
                            {"y", "0"},                 {"width", "1280"},     {"height", "1024"},
                            {"cursor_embedded", "0"},
                            {"resolutions", R"({"resolutions":[{"width":1280,"height":1024}]})"}};
    // Each switch waits for the core inside; meanwhile the session is cleared (a reconnect, a close)
    // or its page goes.
    struct Case {
        const char* name;
        QString peer;
        bool closeTab;
    };
    for (const auto& row : {Case{"cleared", u"100000002"_qs, false}, Case{"tab closed", u"100000012"_qs, true}}) {
        SCOPED_TRACE(row.name);
        auto* shown = page(windowId, row.peer);
        ASSERT_TRUE(shown);
        std::shared_ptr<FfiModel> model = shown->ffi().ffiModel().shared_from_this();
        auto& current = CurrentDisplayState::find(context->registry(), row.peer);
        ASSERT_EQ(current.value(), 0);
        auto pending = model->handleSwitchDisplay(event, shown->ffi().sessionId(), row.peer);
        if (row.closeTab)
            tabs().closeBy(row.peer);
        else
            model->clear();
        awaitTask(std::move(pending));
        if (row.closeTab) continue; // the page is gone and nothing broke
        EXPECT_TRUE(model->peerInfo().resolutions.isEmpty());
        EXPECT_EQ(current.value(), 0);
    }
    EXPECT_TRUE(eventually([this] { return !page(windowId, u"100000012"_qs); }));
}

// 1920 x 1080 at 150 %: 1280 x 720 logical pixels, of which the task bar takes 28.
class ScaledScreenSessionWindowTest : public RemoteSessionWindowTest {
protected:
    void SetUp() override {
        *screens = FixedScreens({{QRectF(0, 0, 1280, 720), QRectF(workArea), 1.5}});
        RemoteSessionWindowTest::SetUp();
    }
    // The frame of a new session window for a peer, once its start-up restored what was saved.
    QRect newWindowFrame(const QString& savedFrame) {
        auto* main = WindowContext::of(engine.get());
        awaitTask(main->core().setLocalFrontendOption(u"wm_RemoteDesktop"_qs, savedFrame));
        const auto restores = [this] {
            return log.lines().filter(u"restore lpos"_qs).size() +
                   log.lines().filter(u"No window position saved"_qs).size();
        };
        const auto restored = restores();
        awaitTask(main->multiWindowManager().newRemoteDesktop(u"100000001"_qs, {}, {}));
        EXPECT_TRUE(eventually([this, &restores, restored] {
            return !host.subWindowIds().isEmpty() && page(host.subWindowIds().last()) && restores() > restored;
        }));
        return host.subWindowIds().isEmpty() ? QRect() : host.window(host.subWindowIds().last())->frame();
    }
    static std::string text(QRect frame) {
        return std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) +
               "x" + std::to_string(frame.height());
    }

    const QRect workArea{0, 0, 1280, 692};
};

TEST_F(ScaledScreenSessionWindowTest, ANewWindowWithoutASavedFrameFitsTheWorkArea) {
    const QRect frame = newWindowFrame({});
    EXPECT_TRUE(workArea.contains(frame)) << text(frame);
}

TEST_F(ScaledScreenSessionWindowTest, AFrameSavedAroundAMaximisedWindowIsBroughtInsideTheWorkArea) {
    const QRect frame = newWindowFrame(u"{\"width\":1950,\"height\":1110,\"offsetWidth\":-15,\"offsetHeight\":-15}"_qs);
    EXPECT_TRUE(workArea.contains(frame)) << text(frame);
}

} // namespace
