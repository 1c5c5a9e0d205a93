// A person at the remote page of a live stand-in session: Qt mouse, key and wheel events on the
// offscreen page reach the core through the page's input regions, in order, behind the gates of
// view-only mode and the peer's keyboard permission.
#include "common/widgets/remote_input.h"
#include "desktop/pages/image_paint.h"
#include "desktop/widgets/desktop_tab.h"
#include "detach.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "session_window_fixture.h"

#include <QApplication>
#include <QWheelEvent>

namespace {

class RemotePageInputTest : public SessionWindowFixture {
protected:
    // A remote-desktop window for `peer` whose session shows its first image, keys going through
    // the page (the other input source leaves them to the core), the window active.
    RemotePage* openSession(const QString& peer) {
        useFrames();
        awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetInputSource(
            QUuid(), u"Input source 2"_qs));
        const int id = openWindow(peer);
        auto* shown = page(id);
        EXPECT_TRUE(shown);
        if (!shown || !firstImage(shown)) return nullptr;
        WindowContext::of(host.engine(id))->stateGlobal().inputSource = u"Input source 2"_qs;
        setViewStyle(shown, u"adaptive"_qs);
        shown->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown->window()));
        session = shown->ffi().sessionId().toString(QUuid::WithoutBraces).toStdString();
        return shown;
    }

    // The input calls of the session, as "operation args-after-the-session".
    std::vector<std::string> inputs(bool toPeerOnly = false) {
        std::vector<std::string> list;
        for (auto call : core.inputCallOrder()) {
            auto args = call["args"];
            if (args.empty() || args[0] != session) continue;
            const std::string operation = call["operation"];
            if (toPeerOnly && operation != "session_send_mouse" && operation != "session_send_pointer" &&
                operation != "session_handle_frontend_key_event" && operation != "session_input_key")
                continue;
            args.erase(args.begin());
            list.push_back(operation + " " + args.dump());
        }
        return list;
    }

    // A point of the image view and the remote point under it, from the canvas the page paints with.
    static QPoint viewPoint(RemotePage* shown, QPointF remote) {
        const auto& canvas = shown->ffi().canvasModel();
        return QPointF(canvas.x() + remote.x() * canvas.scale(), canvas.y() + remote.y() * canvas.scale()).toPoint();
    }
    static QPoint remoteOf(RemotePage* shown, QPoint view) {
        const auto& canvas = shown->ffi().canvasModel();
        return QPoint(int((view.x() - canvas.x()) / canvas.scale()), int((view.y() - canvas.y()) / canvas.scale()));
    }

    void typeClickAndScroll(RemotePage* shown, QPoint at) {
        auto* view = shown->imageView();
        QTest::mouseMove(view, at);
        QTest::mousePress(view, Qt::LeftButton, {}, at);
        QTest::mouseRelease(view, Qt::LeftButton, {}, at);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
        // One notch away from the user.
        QWheelEvent wheel(at, view->mapToGlobal(QPointF(at)), {}, QPoint(0, 120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    }

    std::string session;
};

TEST_F(RemotePageInputTest, AClickAKeyAndAWheelNotchOnTheImageReachTheCoreInOrder) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    const QPoint at = viewPoint(shown, {480, 270});
    const QPoint remote = remoteOf(shown, at);
    core.clearInputCallOrder();
    typeClickAndScroll(shown, at);
    EXPECT_TRUE(shown->keyScope()->hasFocus()); // the press gave the remote view the keyboard
    const std::string move = R"(session_send_mouse ["{\"buttons\":\"\",\"type\":\"\",\"x\":\")" +
                             std::to_string(remote.x()) + R"(\",\"y\":\")" + std::to_string(remote.y()) +
                             R"(\"}"])";
    EXPECT_TRUE(eventually([this] { return inputs(true).size() >= 6; }));
    EXPECT_EQ(inputs(true), (std::vector<std::string>{
                                move,
                                R"(session_send_mouse ["{\"buttons\":\"left\",\"type\":\"down\",\"x\":\"0\",\"y\":\"0\"}"])",
                                R"(session_send_mouse ["{\"buttons\":\"left\",\"type\":\"up\",\"x\":\"0\",\"y\":\"0\"}"])",
                                R"(session_handle_frontend_key_event ["a",4,0,true])",
                                R"(session_handle_frontend_key_event ["",4,0,false])",
                                R"(session_send_mouse ["{\"type\": \"wheel\", \"x\": \"0\", \"y\": \"1\"}"])",
                            }));
    // The simulated peer's pointer went where the image was clicked.
    EXPECT_TRUE(eventually([this, remote] {
        const auto state = core.sessionState(session);
        return state.contains("pointer") && state["pointer"]["x"] == remote.x() && state["pointer"]["y"] == remote.y();
    })) << core.sessionState(session).dump();
}

// What the user types reaches the simulated peer, which draws it into its frames: the text and
// the names of special keys, white on black at the picture's bottom left.
TEST_F(RemotePageInputTest, TypedTextAndKeyNamesShowInThePeersPicture) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    const QPoint at = viewPoint(shown, {480, 270});
    QTest::mouseClick(shown->imageView(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(eventually([shown] { return shown->keyScope()->hasFocus(); }));
    QTest::keyClicks(shown->keyScope(), u"hi"_qs);
    QTest::keyClick(shown->keyScope(), Qt::Key_Return);
    EXPECT_TRUE(eventually([this] { return core.sessionState(session).value("typed", "") == "hi[ENTER]"; }))
        << core.sessionState(session).dump();
    // The top left cell of the "H" (remote 16, 1080 - 16 - 36 + 3, 6 pixels wide) is lit, the box
    // around the text is black (read in the middle of its 6-pixel margin left of the text: its
    // 3-pixel margin above is not even two pixels of the view, and filters blend it differently).
    auto* view = shown->imageView();
    EXPECT_TRUE(eventually([shown, view] {
        const QImage shot = view->grab().toImage();
        const QPoint lit = viewPoint(shown, {16 + 3, 1080 - 52 + 3 + 3});
        const QPoint box = viewPoint(shown, {16 - 3, 1080 - 52 + 3 + 3});
        // The picture is scaled down (smoothly): near white and near black.
        return shot.rect().contains(lit) && qGray(shot.pixel(lit)) > 200 && qGray(shot.pixel(box)) < 60;
    }));
}

TEST_F(RemotePageInputTest, ViewOnlyOrAPeerWithoutKeyboardPermissionGetsNoInput) {
    struct Case {
        const char* name;
        QString peer;
        bool viewOnly;
    };
    for (const Case& row : {Case{"view only", u"100000001"_qs, true},
                            Case{"no keyboard permission", u"100000007"_qs, false}}) {
        SCOPED_TRACE(row.name);
        auto* shown = openSession(row.peer);
        ASSERT_TRUE(shown);
        auto& model = shown->ffi().ffiModel();
        if (row.viewOnly) model.setViewOnly(row.peer, true);
        else ASSERT_TRUE(eventually([&model] { return !model.keyboard(); }));
        core.clearInputCallOrder();
        typeClickAndScroll(shown, viewPoint(shown, {480, 270}));
        // A call of our own after them: once it arrived, anything the page sent would have too.
        awaitTask(shown->ffi().context()->platformFFI().bind().sessionSendMouse(shown->ffi().sessionId(),
                                                                               u"marker"_qs));
        EXPECT_EQ(inputs(true), std::vector<std::string>{R"(session_send_mouse ["marker"])"});
    }
}

TEST_F(RemotePageInputTest, TheWindowLosingFocusWithShiftHeldReleasesItOnce) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    QTest::mouseClick(shown->imageView(), Qt::LeftButton, {}, viewPoint(shown, {100, 100}));
    ASSERT_TRUE(shown->keyScope()->hasFocus());
    core.clearInputCallOrder();
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Shift);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    shown->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown->window()));
    EXPECT_FALSE(shown->ffi().inputModel().isShift());
    std::vector<std::string> keys;
    for (const auto& call : inputs(true))
        if (call.starts_with("session_handle_frontend_key_event")) keys.push_back(call);
    EXPECT_EQ(keys, (std::vector<std::string>{R"(session_handle_frontend_key_event ["",225,0,true])",
                                              R"(session_handle_frontend_key_event ["",225,0,false])"}));
}

TEST_F(RemotePageInputTest, ClosingThePageWhileAClickWaitsForTheCoreIsHarmless) {
    auto* shown = openSession(u"100000001"_qs);
    ASSERT_TRUE(shown);
    const int windowId = host.subWindowIds().back();
    QPointer<RemotePage> watched = shown;
    detach(shown->ffi().inputModel().tap(MouseButtons::left), u"tap: "_qs);
    screen(windowId)->tabHost()->controller()->closeBy(u"100000001"_qs);
    EXPECT_TRUE(eventually([this, &watched] { return !watched && !core.callsOf("session_close").empty(); }));
    // Whatever of the click was still on its way, the session ends cleanly.
    EXPECT_TRUE(eventually([this] { return core.sessionState(session).is_null(); }));
}

} // namespace
