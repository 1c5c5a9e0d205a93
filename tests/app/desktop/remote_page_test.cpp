// Remote-desktop and camera session windows of the real application module against the stand-in:
// the painted test pattern, the frame loans and the tabs that move between windows.
#include "test_wait.h"
#include "await_task.h"
#include "deep_links.h"
#include "desktop/pages/image_paint.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/view_camera_page.h"
#include "desktop/screen/desktop_remote_screen.h"
#include "desktop/widgets/desktop_tab.h"
#include "models/desktop_tab_controller.h"
#include "desktop/widgets/toolbar/monitor_controls.h"
#include "models/cursor_model.h"
#include "engine.h"
#include "generated_bridge.h"
#include "main_window_manager.h"
#include "models/canvas_model.h"
#include "gpu_texture_renderer.h"
#include "models/desktop_render_texture.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "standin_core.h"
#include "texture_registry.h"
#include "window_context.h"
#include "session_window_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <array>

namespace {

// The stand-in's test pattern: eight colour bars across each display, shifted by the display index,
// crossed by a moving 16-pixel column and a moving one-pixel row (not checked here).
QRgb barColour(int display, double fractionOfWidth) {
    static constexpr std::array<QRgb, 8> kBars{0xffffffff, 0xffffff00, 0xff00ffff, 0xff00ff00,
                                               0xffff00ff, 0xffff0000, 0xff0000ff, 0xff101010};
    return kBars[std::size_t((int(fractionOfWidth * 8) + display) % 8)];
}

// Equal, or as close as a scaling filter leaves a plain colour (a level or two).
bool sameColour(QRgb shown, QRgb expected) {
    return std::abs(qRed(shown) - qRed(expected)) <= 3 && std::abs(qGreen(shown) - qGreen(expected)) <= 3 &&
           std::abs(qBlue(shown) - qBlue(expected)) <= 3;
}

class RemotePageTest : public SessionWindowFixture {
protected:
    // Whether the view shows display `display`'s bars at remote x fractions 1/16, 3/16, ... placed at
    // `origin` with `scale` (the bars in view, at least two). Each bar is read at two columns and three rows: the moving column and
    // row spoil at most one column and one row, so two exact pixels prove the bar.
    static bool showsPattern(ImagePaint* view, int display, QSize remote, QPointF origin, double scale) {
        const QImage shot = view->grab().toImage();
        int checked = 0;
        for (int bar = 0; bar < 8; ++bar) {
            const double fraction = (bar + 0.5) / 8;
            const QPointF centre(origin.x() + fraction * remote.width() * scale,
                                 origin.y() + remote.height() * scale / 2);
            if (!QRectF(shot.rect()).adjusted(20, 20, -20, -20).contains(centre)) continue; // scrolled out
            ++checked;
            int exact = 0;
            for (const double dx : {-12.0 * scale, 12.0 * scale})
                for (const double dy : {-8.0, 0.0, 8.0}) {
                    const QPoint at = (centre + QPointF(dx, dy)).toPoint();
                    if (!shot.rect().contains(at)) continue;
                    if (sameColour(shot.pixel(at), barColour(display, fraction))) ++exact;
                }
            if (exact < 2) return false;
        }
        return checked >= 2;
    }

    std::array<std::int64_t, 3> loans(const QUuid& session) {
        return core.frameLoans(session).value_or(std::array<std::int64_t, 3>{-1, -1, -1});
    }

};

// Lent frames and textures alike (a texture drawn straight from the texture, 1:1 and scaled), and
// the view goes from one style to the other and back.
TEST_F(RemotePageTest, TheTestPatternIsPaintedWhereTheCanvasSaysForOriginalAndAdaptive) {
    for (const bool frames : {true, false}) {
        SCOPED_TRACE(frames ? "frames" : "textures");
        if (frames) useFrames();
        else awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(
                 u"use-texture-render"_qs, u"Y"_qs));
        const int id = openWindow(frames ? u"100000001"_qs : u"100000021"_qs);
        auto* shown = page(id);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(QTest::qWaitFor([shown] {
            return shown->hasSession() && !shown->ffi().ffiModel().waitingForFirstImage.value();
        }, kTestWaitMs));
        auto* view = shown->imageView();
        const QSize remote(1920, 1080);
        auto& canvas = shown->ffi().canvasModel();
        const auto original = [&] {
            setViewStyle(shown, u"original"_qs);
            EXPECT_EQ(canvas.scale(), 1.0);
            EXPECT_EQ(canvas.x(), (view->width() - 1920) / 2.0);
            EXPECT_TRUE(canvas.imageOverflow.value());
            EXPECT_TRUE(QTest::qWaitFor(
                [view, remote, &canvas] { return showsPattern(view, 0, remote, {canvas.x(), canvas.y()}, 1.0); },
                kTestWaitMs));
        };
        original();

        setViewStyle(shown, u"adaptive"_qs);
        const double scale = std::min(view->width() / 1920.0, view->height() / 1080.0);
        EXPECT_DOUBLE_EQ(canvas.scale(), scale);
        EXPECT_FALSE(canvas.imageOverflow.value());
        EXPECT_TRUE(QTest::qWaitFor(
            [view, remote, &canvas, scale] { return showsPattern(view, 0, remote, {canvas.x(), canvas.y()}, scale); },
            kTestWaitMs));
        // The letterbox above the image stays black.
        ASSERT_GT(canvas.y(), 2);
        EXPECT_EQ(view->grab().toImage().pixel(view->width() / 2, int(canvas.y() / 2)), qRgb(0, 0, 0));
        // A texture, scaled or not, is drawn by the paint event with no view-sized copy in between.
        if (!frames) {
            EXPECT_TRUE(view->surface().isNull());
        }

        original();
        host.window(id)->close();
    }
}

// A page that has focus counts the pointer as in the view, and a style change refreshes the
// pointer's position: one never seen over the view is not made up at the corner, where it would
// pan a picture larger than the view to its edge and move the peer's pointer there.
TEST_F(RemotePageTest, AStyleChangeWithFocusButNoPointerSeenKeepsThePictureCentred) {
    useFrames();
    const int id = openWindow(u"100000001"_qs);
    auto* shown = page(id);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(QTest::qWaitFor([shown] {
        return shown->hasSession() && !shown->ffi().ffiModel().waitingForFirstImage.value();
    }, kTestWaitMs));
    shown->ffi().inputModel().enterOrLeave(true);
    ASSERT_TRUE(shown->ffi().inputModel().inView());
    const auto movesBefore = core.callsOf("session_send_mouse").size();
    setViewStyle(shown, u"original"_qs);
    auto& canvas = shown->ffi().canvasModel();
    EXPECT_TRUE(canvas.imageOverflow.value());
    EXPECT_EQ(canvas.x(), (shown->imageView()->width() - 1920) / 2.0);
    EXPECT_EQ(core.callsOf("session_send_mouse").size(), movesBefore);
    host.window(id)->close();
}

// The core announces a texture's first frame once. A handler of the same connection's peer
// information that is still waiting then marks the session as waiting again: the texture's
// next frames end that wait, as lent frames do.
TEST_F(RemotePageTest, TextureFramesEndAWaitForTheFirstImageThatCameAfterTheirNotice) {
    awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(u"use-texture-render"_qs,
                                                                                        u"Y"_qs));
    const int id = openWindow(u"100000021"_qs);
    auto* shown = page(id);
    ASSERT_TRUE(shown);
    auto& waiting = shown->ffi().ffiModel().waitingForFirstImage;
    ASSERT_TRUE(QTest::qWaitFor([shown, &waiting] { return shown->hasSession() && !waiting.value(); }, kTestWaitMs));
    ASSERT_GE(shown->ffi().textureModel().textureId(0), 0);
    waiting.set(true);
    EXPECT_TRUE(QTest::qWaitFor([&waiting] { return !waiting.value(); }, kTestWaitMs));
    host.window(id)->close();
}

// A fresh home's session starts in the default view style, fitted to the view, whether frames or
// textures carry the picture and however the first image and the window's layout interleave.
TEST_F(RemotePageTest, AFreshSessionStartsFittedToTheView) {
    for (const bool frames : {true, false}) {
        SCOPED_TRACE(frames ? "frames" : "textures");
        if (frames) useFrames();
        else awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(
                 u"use-texture-render"_qs, u"Y"_qs));
        const int id = openWindow(frames ? u"100000001"_qs : u"100000021"_qs);
        auto* shown = page(id);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(QTest::qWaitFor([shown] {
            return shown->hasSession() && !shown->ffi().ffiModel().waitingForFirstImage.value();
        }, kTestWaitMs));
        auto* view = shown->imageView();
        auto& canvas = shown->ffi().canvasModel();
        const auto fitted = [view] { return std::min(view->width() / 1920.0, view->height() / 1080.0); };
        EXPECT_TRUE(QTest::qWaitFor([&canvas, &fitted] { return std::abs(canvas.scale() - fitted()) < 1e-9; },
                                    kTestWaitMs))
            << canvas.scale() << " against " << fitted();
        // Nothing after the start puts it back to 1:1.
        QTest::qWait(300);
        EXPECT_DOUBLE_EQ(canvas.scale(), fitted());
        host.window(id)->close();
    }
}

TEST_F(RemotePageTest, TwoDisplaysShownTogetherArePaintedSideBySide) {
    useFrames();
    const int id = openWindow(u"100000002"_qs);
    auto* shown = page(id);
    ASSERT_TRUE(firstImage(shown));
    setViewStyle(shown, u"adaptive"_qs);
    auto* view = shown->imageView();
    auto& canvas = shown->ffi().canvasModel();
    EXPECT_TRUE(QTest::qWaitFor(
        [view, &canvas] { return showsPattern(view, 0, {1920, 1080}, {canvas.x(), canvas.y()}, canvas.scale()); },
        kTestWaitMs));

    // All displays at once: one picture of 3200 x 1080 remote pixels, painted from textures.
    auto& info = shown->ffi().ffiModel().peerInfo();
    info.currentDisplay = -1;
    emit info.changed();
    awaitTask(canvas.updateViewStyle());
    EXPECT_EQ(canvas.getDisplayWidth(), 3200);
    const double scale = canvas.scale();
    EXPECT_DOUBLE_EQ(scale, std::min(view->width() / 3200.0, view->height() / 1080.0));
    EXPECT_NE(shown->ffi().textureModel().textureId(1), -1);
    EXPECT_TRUE(QTest::qWaitFor(
        [view, &canvas, scale] {
            // Display 1 has its own geometry (1280 x 1024 at x 1920) and its bars shifted by one.
            const QPointF second(canvas.x() + 1920 * scale, canvas.y());
            return showsPattern(view, 0, {1920, 1080}, {canvas.x(), canvas.y()}, scale) &&
                   showsPattern(view, 1, {1280, 1024}, second, scale);
        },
        kTestWaitMs));
}

TEST_F(RemotePageTest, SwitchingDisplaysPaintsTheNewDisplayOnItsOwnCanvasAndBack) {
    useFrames();
    const int id = openWindow(u"100000002"_qs);
    auto* shown = page(id);
    ASSERT_TRUE(firstImage(shown));
    setViewStyle(shown, u"adaptive"_qs);
    auto* view = shown->imageView();
    auto& canvas = shown->ffi().canvasModel();
    const MonitorSession monitors(WindowContext::of(host.engine(id)), u"100000002"_qs, &shown->ffi());
    struct Step {
        int display;
        QSize remote;
        QPointF origin; // of the display on the peer's desktop
    };
    // Display 1 (1280 x 1024 at x 1920) and back to display 0 (1920 x 1080), as the toolbar switches.
    for (const Step& step : {Step{1, {1280, 1024}, {1920, 0}}, Step{0, {1920, 1080}, {0, 0}}}) {
        SCOPED_TRACE(step.display);
        monitors.open(step.display, true);
        const double scale = std::min(view->width() / double(step.remote.width()),
                                      view->height() / double(step.remote.height()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&canvas, step, scale] {
                return canvas.getDisplayWidth() == step.remote.width() && std::abs(canvas.scale() - scale) < 1e-9;
            },
            kTestWaitMs))
            << canvas.getDisplayWidth() << " " << canvas.scale();
        EXPECT_EQ(shown->ffi().cursorModel().displayOrigin(), step.origin);
        // The display fills its place and nothing of the other one is left around it.
        EXPECT_TRUE(QTest::qWaitFor(
            [view, &canvas, step] {
                const QImage shot = view->grab().toImage();
                const QPoint outside = canvas.x() > 2 ? QPoint(int(canvas.x() / 2), view->height() / 2)
                                                      : QPoint(view->width() / 2, int(canvas.y() / 2));
                return showsPattern(view, step.display, step.remote, {canvas.x(), canvas.y()}, canvas.scale()) &&
                       shot.pixel(outside) == qRgb(0, 0, 0);
            },
            kTestWaitMs));
    }
}

TEST_F(RemotePageTest, AScaledLinuxDisplayFillsTheCanvasAndIsClickableToItsFarCorner) {
    useFrames();
    const int id = openWindow(u"100000015"_qs); // 3840 x 2160 at 200 %: 1920 x 1080 on the peer's desktop
    auto* shown = page(id);
    ASSERT_TRUE(firstImage(shown));
    setViewStyle(shown, u"adaptive"_qs);
    auto* view = shown->imageView();
    auto& canvas = shown->ffi().canvasModel();
    EXPECT_EQ(canvas.getDisplayWidth(), 1920);
    EXPECT_EQ(canvas.getDisplayHeight(), 1080);
    EXPECT_DOUBLE_EQ(canvas.scale(), std::min(view->width() / 1920.0, view->height() / 1080.0));
    EXPECT_TRUE(QTest::qWaitFor(
        [view, &canvas] { return showsPattern(view, 0, {1920, 1080}, {canvas.x(), canvas.y()}, canvas.scale()); },
        kTestWaitMs));

    // A click in the bottom right quarter lands there on the peer.
    const std::string session = shown->ffi().sessionId().toString(QUuid::WithoutBraces).toStdString();
    const QPoint at = QPointF(canvas.x() + 1700 * canvas.scale(), canvas.y() + 1000 * canvas.scale()).toPoint();
    const QPoint remote(int((at.x() - canvas.x()) / canvas.scale()), int((at.y() - canvas.y()) / canvas.scale()));
    QTest::mouseMove(view, at);
    QTest::mouseClick(view, Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor(
        [this, &session, remote] {
            const auto state = core.sessionState(session);
            return state.contains("pointer") && state["pointer"]["x"] == remote.x() &&
                   state["pointer"]["y"] == remote.y();
        },
        kTestWaitMs))
        << core.sessionState(session).dump();

    // Both displays at once: the local cursor takes the scale of the display under the pointer.
    auto& info = shown->ffi().ffiModel().peerInfo();
    info.currentDisplay = -1;
    emit info.changed();
    awaitTask(canvas.updateViewStyle());
    for (const auto& [display, cursorScale] : {std::pair{0, 0.5}, std::pair{1, 1.0}}) {
        const auto place = view->displayRect(display);
        ASSERT_TRUE(place);
        // Straight to the view: through the window system the move may land on another window.
        const QPointF at = place->center();
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        EXPECT_DOUBLE_EQ(view->cursorScale(), cursorScale) << display;
    }
}

TEST_F(RemotePageTest, EveryLentFrameGoesBackOnceWhetherPaintedHiddenOrClosed) {
    useFrames();
    const int id = openWindow(u"100000001"_qs);
    auto* first = page(id);
    ASSERT_TRUE(firstImage(first));
    const QUuid firstSession = first->ffi().sessionId();

    // A second tab hides the first page: its frames keep coming and go back unpainted.
    awaitTask(host.invokeMethod(0, id, u"new_remote_desktop"_qs,
                                QString::fromStdString(Json{{"id", "100000002"}}.dump())));
    ASSERT_TRUE(QTest::qWaitFor([this, id] { return page(id, u"100000002"_qs); }, kTestWaitMs));
    auto* second = page(id, u"100000002"_qs);
    ASSERT_TRUE(firstImage(second));
    EXPECT_TRUE(QTest::qWaitFor([first] { return !first->imageView()->isVisible(); }, kTestWaitMs));
    const auto hiddenFrom = loans(firstSession)[0];
    ASSERT_TRUE(QTest::qWaitFor([this, firstSession, hiddenFrom] { return loans(firstSession)[0] > hiddenFrom + 3; },
                                kTestWaitMs));

    // Closing the tabs closes both sessions; frames still on their way go back unread.
    const QUuid secondSession = second->ffi().sessionId();
    screen(id)->tabHost()->controller()->closeBy(u"100000002"_qs);
    screen(id)->tabHost()->controller()->closeBy(u"100000001"_qs);
    for (const auto& session : {firstSession, secondSession}) {
        EXPECT_TRUE(QTest::qWaitFor(
            [this, session] {
                const auto [given, returned, twice] = loans(session);
                return given > 0 && given == returned && !core.callsOf("session_close").empty();
            },
            kTestWaitMs))
            << loans(session)[0] << " " << loans(session)[1];
        EXPECT_EQ(loans(session)[2], 0);
    }
    // The last tab gone, the window closes.
    EXPECT_TRUE(QTest::qWaitFor([this, id] { return !host.window(id)->isVisible(); }, kTestWaitMs));
}

TEST_F(RemotePageTest, AMovedTabKeepsItsSessionAndItsTexturesMoveWithIt) {
    awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(
        u"use-texture-render"_qs, u"Y"_qs)); // frames reach the page through textures
    const int id = openWindow(u"100000001"_qs);
    awaitTask(host.invokeMethod(0, id, u"new_remote_desktop"_qs,
                                QString::fromStdString(Json{{"id", "100000002"}}.dump())));
    ASSERT_TRUE(QTest::qWaitFor([this, id] { return page(id, u"100000002"_qs); }, kTestWaitMs));
    auto* moving = page(id, u"100000001"_qs);
    ASSERT_TRUE(QTest::qWaitFor([moving] { return moving->ffi().textureModel().textureId(0) != -1; }, kTestWaitMs));
    const QUuid session = moving->ffi().sessionId();
    const auto sid = session.toString(QUuid::WithoutBraces).toStdString();
    core.clearRecordedCalls();

    awaitTask(screen(id)->moveTabToNewWindow(u"100000001"_qs));
    ASSERT_TRUE(QTest::qWaitFor([this] { return host.subWindowIds().size() == 2; }, kTestWaitMs));
    const int moved = host.subWindowIds().back();
    ASSERT_TRUE(QTest::qWaitFor([this, moved] { return page(moved, u"100000001"_qs); }, kTestWaitMs));
    auto* taken = page(moved);
    EXPECT_EQ(taken->ffi().sessionId(), session);
    // The old window lets its tab go without closing the session.
    ASSERT_TRUE(QTest::qWaitFor([this, id] { return screen(id)->peers() == QStringList{u"100000002"_qs}; },
                                kTestWaitMs));
    EXPECT_TRUE(core.callsOf("session_add_sync").empty());
    for (const auto& closed : core.callsOf("session_close"))
        EXPECT_NE(closed[0], sid);

    // Display 0's texture: the new window's, the old one withdrawn (0), the new one registered again.
    ASSERT_TRUE(QTest::qWaitFor(
        [this, &sid] {
            const auto calls = core.callsOf("session_register_pixelbuffer_texture");
            return !calls.empty() && calls.back()[0] == sid && calls.back()[2] != 0 &&
                   std::any_of(calls.begin(), calls.end(), [&sid](const Json& call) {
                       return call[0] == sid && call[2] == 0;
                   });
        },
        kTestWaitMs));
    setViewStyle(taken, u"adaptive"_qs);
    auto& canvas = taken->ffi().canvasModel();
    EXPECT_TRUE(QTest::qWaitFor(
        [taken, &canvas] {
            return showsPattern(taken->imageView(), 0, {1920, 1080}, {canvas.x(), canvas.y()}, canvas.scale());
        },
        kTestWaitMs));
}

TEST_F(RemotePageTest, ACameraPictureMovesWithTheWindowAndLeavesNothingBehind) {
    useFrames();
    const int id = openWindow(u"100000001"_qs, 3);
    auto* shown = qobject_cast<ViewCameraPage*>(page(id));
    ASSERT_TRUE(shown);
    ASSERT_TRUE(firstImage(shown));
    setViewStyle(shown, u"original"_qs);
    auto& canvas = shown->ffi().canvasModel();
    auto* view = shown->imageView();
    ASSERT_TRUE(QTest::qWaitFor(
        [view, &canvas] { return showsPattern(view, 0, {640, 480}, {canvas.x(), canvas.y()}, 1.0); }, kTestWaitMs));

    // A larger window centres the picture anew; where it was before is black again.
    const QPointF before(canvas.x() + 20, canvas.y() + 20);
    host.window(id)->setFrame(QRect(0, 0, 1400, 900));
    ASSERT_TRUE(QTest::qWaitFor([view, &canvas, before] {
        const QImage shot = view->grab().toImage();
        return canvas.x() > before.x() + 100 && showsPattern(view, 0, {640, 480}, {canvas.x(), canvas.y()}, 1.0) &&
               shot.pixel(before.toPoint()) == qRgb(0, 0, 0);
    }, kTestWaitMs));
}

// With GPU rendering reported and an OpenGL context, the core renders into the display's GPU
// texture and the page paints it; closing the window withdraws it before it is unregistered.
TEST_F(RemotePageTest, TheGpuTextureRoadPaintsThePatternWhereOpenGLWorks) {
    core.setFlag("main_has_gpu_texture_render", true);
    awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(
        u"use-texture-render"_qs, u"Y"_qs));
    const int id = openWindow(u"100000001"_qs);
    auto* renderer = GpuTextureRenderer::of(host.engine(id));
    ASSERT_TRUE(renderer);
    if (!renderer->available())
        GTEST_SKIP() << "No OpenGL context on the \"" << QGuiApplication::platformName().toStdString()
                     << "\" platform: run under Xvfb with QT_QPA_PLATFORM=xcb to test the GPU road";
    auto* shown = page(id);
    ASSERT_TRUE(QTest::qWaitFor([shown] {
        const auto* control = shown->hasSession() ? shown->ffi().textureModel().control(0) : nullptr;
        return control && control->isGpuTexture && control->textureId != -1;
    }, kTestWaitMs));
    const auto sid = shown->ffi().sessionId().toString(QUuid::WithoutBraces).toStdString();
    const auto gpuCalls = core.callsOf("session_register_gpu_texture");
    ASSERT_FALSE(gpuCalls.empty());
    EXPECT_EQ(gpuCalls.back()[0], sid);
    EXPECT_NE(gpuCalls.back()[2], 0);
    // The texture's own pixels, read back from the GPU, are the pattern of display 0.
    const auto textureId = shown->ffi().textureModel().control(0)->textureId;
    ASSERT_TRUE(QTest::qWaitFor([renderer, textureId] { return !renderer->readBack(textureId).isNull(); },
                                kTestWaitMs));
    const QImage pixels = renderer->readBack(textureId);
    EXPECT_EQ(pixels.size(), QSize(1920, 1080));
    int yellow = 0;
    for (int y = 100; y < 110; ++y)
        yellow += pixels.pixel(360, y) == barColour(0, 360.0 / 1920);
    EXPECT_GE(yellow, 9); // the moving row may cross once

    setViewStyle(shown, u"adaptive"_qs);
    auto* view = shown->imageView();
    auto& canvas = shown->ffi().canvasModel();
    EXPECT_TRUE(QTest::qWaitFor(
        [view, &canvas] { return showsPattern(view, 0, {1920, 1080}, {canvas.x(), canvas.y()}, canvas.scale()); },
        kTestWaitMs));

    host.window(id)->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [this, &sid] {
            const auto calls = core.callsOf("session_register_gpu_texture");
            return !calls.empty() && calls.back()[0] == sid && calls.back()[2] == 0;
        },
        kTestWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([renderer, textureId] { return !renderer->output(textureId); }, kTestWaitMs));
}

// Without GPU rendering from the core, or without OpenGL here, no GPU texture is made and the
// pixel-buffer texture carries the picture as before.
TEST_F(RemotePageTest, WithoutGpuRenderingOrOpenGLThePixelBufferTextureCarriesThePicture) {
    for (const bool gpuReported : {false, true}) {
        SCOPED_TRACE(gpuReported ? "GPU reported" : "GPU not reported");
        core.setFlag("main_has_gpu_texture_render", gpuReported);
        awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(
            u"use-texture-render"_qs, u"Y"_qs));
        core.clearRecordedCalls();
        const int id = openWindow(u"100000001"_qs);
        auto* renderer = GpuTextureRenderer::of(host.engine(id));
        ASSERT_TRUE(renderer);
        if (gpuReported && renderer->available()) {
            host.window(id)->close(); // the GPU road is taken here: the test above covers it
            continue;
        }
        auto* shown = page(id);
        ASSERT_TRUE(QTest::qWaitFor([shown] {
            return shown->hasSession() && shown->ffi().textureModel().textureId(0) != -1 &&
                   !shown->ffi().ffiModel().waitingForFirstImage.value();
        }, kTestWaitMs));
        const auto* control = shown->ffi().textureModel().control(0);
        ASSERT_TRUE(control);
        EXPECT_FALSE(control->isGpuTexture);
        EXPECT_EQ(control->gpuTextureId, -1);
        EXPECT_TRUE(core.callsOf("session_register_gpu_texture").empty());
        setViewStyle(shown, u"adaptive"_qs);
        auto* view = shown->imageView();
        auto& canvas = shown->ffi().canvasModel();
        EXPECT_TRUE(QTest::qWaitFor(
            [view, &canvas] {
                return showsPattern(view, 0, {1920, 1080}, {canvas.x(), canvas.y()}, canvas.scale());
            },
            kTestWaitMs));
        host.window(id)->close();
    }
}

} // namespace
