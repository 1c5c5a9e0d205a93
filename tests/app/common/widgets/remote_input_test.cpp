// The keyboard and pointer regions on a minimal session page: QTest events on the offscreen
// widgets reach the core through the real input model in the order they were made.
#include "common/widgets/remote_input.h"

#include "await_task.h"
#include "engine.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "standin_control.h"
#include "standin_window.h"
#include "window_context.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Json = StandinControl::Json;

// The painted image wrapped as a remote page wraps it: pointer region inside the key focus scope.
class HostPage : public QWidget {
public:
    // Builds from the inside out: the image goes into the pointer region, the region into the
    // focus scope, the scope into the layout. The press callback uses `scope` before it is
    // assigned in the text, which works because it runs on a later press.
    explicit HostPage(InputModel* model) {
        image = new QLabel(u"remote"_qs);
        image->setFixedSize(400, 300);
        PointerRegionOptions callbacks;
        callbacks.onPointerDown = [this] {
            downs << u"page"_qs;
            // A press on the image brings the keyboard focus back to the scope, so that keys typed
            // next go to the peer.
            scope->setFocus();
        };
        region = new RawPointerMouseRegion(model, image, callbacks);
        scope = new RawKeyFocusScope(model, region, [model](bool focused) { model->enterOrLeave(focused); });
        auto* layout = new QVBoxLayout(this);
        // Without margins the image starts at the page's own corner, which lets the overlay below
        // be placed in image coordinates.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scope);

        // The quality monitor floats over the image in its own region, without the image's role.
        monitor = new QLabel(u"monitor"_qs);
        monitor->setFixedSize(80, 40);
        PointerRegionOptions overlay;
        overlay.isImage = false;
        overlay.onPointerDown = [this] { downs << u"overlay"_qs; };
        auto* overlayRegion = new RawPointerMouseRegion(model, monitor, overlay, std::nullopt, this);
        // Set by hand because the overlay is not in the layout. It covers x from 320 to 400, the
        // right edge of the 400 wide image.
        overlayRegion->setGeometry(320, 100, 80, 40);
    }

    QLabel* image;
    QLabel* monitor;
    RawPointerMouseRegion* region;
    RawKeyFocusScope* scope;
    // Records which callback ran, in order, so a test can tell a press on the page from one on the
    // overlay.
    QStringList downs;
};

// Sets up a Windows peer with one display and an active page. The calls made on the way are
// cleared, so a test sees just what its own events cause.
class RemoteInputTest : public ::testing::Test {
protected:
    RemoteInputTest() : context(new WindowContext(&engine)) {
        initStandinCore(context);
        // Set before the FFI and the page are made, so they find this input source from the start.
        context->stateGlobal().inputSource = u"Input source 2"_qs;
        ffi = std::make_unique<FFI>(context);
        auto& info = ffi->ffiModel().peerInfo();
        info.platform = u"Windows"_qs;
        info.version = u"1.4.5"_qs;
        info.displays = {RemoteDisplay{0, 0, 1920, 1080}};
        page = std::make_unique<HostPage>(&ffi->inputModel());
        page->show();
        page->activateWindow();
        // Keyboard focus needs an active window, so the focus check and the key events depend on
        // this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        EXPECT_TRUE(page->scope->hasFocus()); // the scope takes the focus when the page appears
        standin.clearInputCallOrder();
    }

    // "operation args..." without the session id, in call order.
    std::vector<std::string> calls() {
        std::vector<std::string> list;
        // Each call is copied, so erasing the session id leaves the record itself alone. The erase
        // needs a first argument to be there, which holds for calls made for a session.
        for (auto call : standin.inputCallOrder()) {
            auto args = call["args"];
            args.erase(args.begin());
            list.push_back(call["operation"].get<std::string>() + " " + args.dump());
        }
        return list;
    }

    Engine engine{{}};
    WindowContext* context;
    StandinControl standin;
    std::unique_ptr<FFI> ffi;
    // Declared last and therefore destroyed first, because its regions work with the input model
    // that `ffi` owns.
    std::unique_ptr<HostPage> page;
};

TEST_F(RemoteInputTest, TypingAndClickingOnThePageReachTheCoreInOrder) {
    QTest::mouseMove(page->image, QPoint(200, 150));
    QTest::mousePress(page->image, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseRelease(page->image, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::keyClick(page->scope, Qt::Key_A);
    QTest::keyClick(page->scope, Qt::Key_Tab); // stays with the peer, not the focus chain
    EXPECT_EQ(page->downs, QStringList{u"page"_qs});
    EXPECT_TRUE(page->scope->hasFocus());
    // The move carries the position, while press and release send 0 for both coordinates. Each key
    // gives a down and an up, marked by the last value, and the text "a" comes with the down
    // alone. Tab sends no text but still goes out as a key.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           R"(session_send_mouse ["{\"buttons\":\"\",\"type\":\"\",\"x\":\"200\",\"y\":\"150\"}"])",
                           R"(session_send_mouse ["{\"buttons\":\"left\",\"type\":\"down\",\"x\":\"0\",\"y\":\"0\"}"])",
                           R"(session_send_mouse ["{\"buttons\":\"left\",\"type\":\"up\",\"x\":\"0\",\"y\":\"0\"}"])",
                           R"(session_handle_frontend_key_event ["a",4,0,true])",
                           R"(session_handle_frontend_key_event ["",4,0,false])",
                           R"(session_handle_frontend_key_event ["",43,0,true])",
                           R"(session_handle_frontend_key_event ["",43,0,false])",
                       }));
}

TEST_F(RemoteInputTest, APressOnTheOverlayStillReachesTheInputModelAfterThePagesCallback) {
    QTest::mouseMove(page->image, QPoint(100, 100));
    // Drops the cursor move, so the list holds what the click on the monitor causes.
    standin.clearInputCallOrder();
    QTest::mouseClick(page->monitor, Qt::LeftButton, {}, QPoint(40, 20));
    // The page's own callback must not run as well, or a press on the overlay would also move the
    // focus.
    EXPECT_EQ(page->downs, QStringList{u"overlay"_qs});
    const auto sent = calls();
    const auto down = std::find_if(sent.begin(), sent.end(), [](const std::string& call) {
        // Compares just the start of the message, which leaves the coordinates open.
        return call.starts_with(R"(session_send_mouse ["{\"buttons\":\"left\",\"type\":\"down)");
    });
    EXPECT_NE(down, sent.end());
}

// Tries a move, a click, a key and the wheel, since each kind of input takes its own way to the
// core.
TEST_F(RemoteInputTest, AViewOnlySessionConsumesEveryEventAndSendsNoInput) {
    ffi->ffiModel().setViewOnly(u"peer1"_qs, true);
    QTest::mouseMove(page->image, QPoint(100, 100));
    QTest::mouseClick(page->image, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::keyClick(page->scope, Qt::Key_B);
    // Built by hand with an angle delta of 120, one notch of a usual wheel, and no pixel delta.
    QWheelEvent wheel(QPointF(100, 100), page->image->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, 120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page->image, &wheel);
    EXPECT_TRUE(calls().empty());
}

// Calls the input model directly, without the widgets, so it is the model that has to hold back
// both the button and the key.
TEST_F(RemoteInputTest, APeerWithoutKeyboardPermissionGetsNoButtonTaps) {
    ffi->ffiModel().setPermissions({{u"keyboard"_qs, false}});
    awaitTask(ffi->inputModel().tap(MouseButtons::left));
    ffi->inputModel().inputKey(u"VK_RETURN"_qs);
    EXPECT_TRUE(calls().empty());
}

// If focus leaves while Shift is down, its release never arrives at the scope, and the peer would
// keep Shift pressed. The model has to send that release itself.
TEST_F(RemoteInputTest, FocusLeavingWithShiftHeldSendsItsReleaseOnce) {
    QTest::keyPress(page->scope, Qt::Key_Shift);
    auto* other = new QLabel(page.get());
    other->setFocusPolicy(Qt::StrongFocus);
    // A child added to a page that is already on screen stays hidden until it is shown, and a
    // hidden widget does not get the focus.
    other->show();
    other->setFocus();
    // Focus comes back and leaves a second time. Nothing is held by then, so no second release may
    // follow.
    page->scope->setFocus();
    other->setFocus();
    std::vector<std::string> keyCalls;
    // Leaving and entering may cause other calls too, so just the key events are compared.
    for (const auto& call : calls())
        if (call.starts_with("session_handle_frontend_key_event")) keyCalls.push_back(call);
    EXPECT_EQ(keyCalls, (std::vector<std::string>{R"(session_handle_frontend_key_event ["",225,0,true])",
                                                  R"(session_handle_frontend_key_event ["",225,0,false])"}));
    // The local modifier state has to be cleared too, or later input would still count as typed
    // with Shift.
    EXPECT_FALSE(ffi->inputModel().isShift());
}

// The camera view takes presses for the page but passes nothing on: the callback runs once for the
// click, and neither the move nor the click reaches the core.
TEST(CameraRegionTest, APressOnlyRunsThePagesCallback) {
    Engine engine{{}};
    auto* context = new WindowContext(&engine);
    initStandinCore(context);
    StandinControl standin;
    FFI ffi(context);
    auto* image = new QLabel(u"camera"_qs);
    image->setFixedSize(200, 100);
    int downs = 0;
    PointerRegionOptions callbacks;
    callbacks.onPointerDown = [&downs] { ++downs; };
    // Made after `ffi` and so destroyed before it, as the region is given that object's input
    // model.
    CameraRawPointerMouseRegion region(&ffi.inputModel(), image, callbacks);
    region.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&region));
    standin.clearInputCallOrder();
    QTest::mouseMove(image, QPoint(50, 50));
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(downs, 1);
    EXPECT_TRUE(standin.inputCallOrder().empty());
}

} // namespace
