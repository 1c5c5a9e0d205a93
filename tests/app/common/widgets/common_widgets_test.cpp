/*
 * Checks the shared widgets by building them, sending them events or changing the state they
 * watch, and reading back what a user would see: text, visibility, geometry and drawn pixels.
 * Cases on UiFixture share its ui, engine, context and manager, and replace entries of ui->hooks
 * to play the core or the tab host. Results that come on a later turn of the event loop are
 * awaited with qWaitFor, which returns as soon as its condition holds and gives up after ten
 * seconds. Pictures are made in memory, in temporary directories or behind a local HTTP server, so
 * that good, damaged and oversized input can be tried without the network outside.
 */
#include "ui_fixture.h"

#include "common/widgets/avatar.h"
#include "common/widgets/custom_app_bar.h"
#include "common/widgets/error_banner.h"
#include "common/widgets/hair_line.h"
#include "common/widgets/images.h"
#include "common/widgets/mobile_actions_overlay.h"
#include "common/widgets/network_error.h"
#include "common/widgets/preset_password_warning.h"
#include "common/widgets/remote_block.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/text_update.h"
#include "common/widgets/toast.h"
#include "common/widgets/unread_badge.h"
#include "image_checks.h"
#include "models/model.h"
#include "models/user_model.h"
#include "qv_log.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTimer>
#include <QToolButton>

#include <httplib.h>

#include <memory>
#include <thread>

using CommonWidgetsTest = UiFixture;

namespace {

// The buffer writes straight into bytes, so once save returns the array holds a complete PNG that
// can be turned into a data URL without touching the disk.
QString pngDataUrl() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u"data:image/png;base64,"_qs + QString::fromLatin1(bytes.toBase64());
}

// The core's answer on a later turn, or its failure.
QCoro::Task<bool> answerLater(bool preset, bool fails) {
    // The timer lives in the coroutine's frame and so survives the suspension. The caller gets
    // back an unfinished task, which lets a test see the waiting state before the answer comes.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    // Thrown after the wait, so the failure reaches whoever awaits the task and not the code that
    // merely calls the hook.
    if (fails) throw std::runtime_error("boom");
    co_return preset;
}

// Searches the whole tree below root. The tests take the last entry as the newest toast, which
// leans on children being listed in the order they were added.
QList<Toast*> toasts(QWidget* root) {
    return root->findChildren<Toast*>();
}

} // namespace

TEST_F(CommonWidgetsTest, ToastsShowPlainTextAndLeaveOnTheirOwn) {
    showToast(ui, u"<b>first</b>"_qs);
    showToast(ui, u"second"_qs);
    auto shown = toasts(engine.view());
    ASSERT_EQ(shown.size(), 2);
    // Plain text keeps markup in a message visible as typed: "<b>first</b>" appears with its tags
    // and is not turned into bold text.
    EXPECT_EQ(shown[0]->textFormat(), Qt::PlainText);
    // A toast lies over the page, so without this attribute it would swallow clicks meant for the
    // controls beneath it.
    EXPECT_TRUE(shown[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_GT(shown[0]->y(), engine.view()->height() / 2); // below the centre
    EXPECT_TRUE(QTest::qWaitFor([this] { return toasts(engine.view()).isEmpty(); }, 10000));
}

TEST_F(CommonWidgetsTest, CopyFingerprintConfirmsWithToast) {
    // Upper-casing makes translation visible: the words in the toast must come out in capitals,
    // while the fingerprint "ab:cd" must stay as it is because it is data and not a phrase.
    ui->hooks.translate = [](const QString& text) { return text.toUpper(); };
    onCopyFingerprint(ui, u"ab:cd"_qs);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"ab:cd"_qs);
    EXPECT_EQ(toasts(engine.view()).last()->text(), u"ab:cd\nCOPIED"_qs);
    // An empty fingerprint gets its own message. The first toast may still be on screen at this
    // point, hence last() and not a check on the only toast.
    onCopyFingerprint(ui, QString());
    EXPECT_EQ(toasts(engine.view()).last()->text(), u"NO FINGERPRINTS"_qs);
}

TEST_F(CommonWidgetsTest, CloseConnectionClosesTheTerminalWindowOrTheTab) {
    // The optional keeps "the tab of this peer" apart from "no peer named": closeConnection()
    // without an argument must arrive as nullopt and not as an empty string.
    std::vector<std::optional<QString>> closedTabs;
    ui->hooks.closeTab = [&closedTabs](std::optional<QString> peerId) { closedTabs.push_back(peerId); };
    ui->closeConnection(u"123"_qs);
    ui->closeConnection();
    EXPECT_EQ(closedTabs, (std::vector<std::optional<QString>>{u"123"_qs, std::nullopt}));

    // Terminal tabs close their window as a whole; its failure is only logged.
    bool closing = false;
    // The flag is set before the first suspension and can therefore be checked as soon as
    // closeConnection returns. The exception comes after the sleep, when no caller is left on the
    // stack to catch it, so it has to be handled inside the task.
    ui->hooks.closeTerminalWindow = [&closing]() -> QCoro::Task<> {
        closing = true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("window busy");
    };
    // The capture has to exist before the call, or a line logged early would be missed.
    QvLogCapture log;
    ui->closeConnection(u"123"_qs);
    EXPECT_TRUE(closing);
    EXPECT_TRUE(QTest::qWaitFor(
        [&log] { return log.contains(u"[closeConnection] Failed to close terminal window: window busy"_qs); },
        10000));
    // Still the two entries from the start: when the terminal hook is set, closing the window
    // replaces closing the tab, even if it then fails.
    EXPECT_EQ(closedTabs.size(), 2u);
}

// 55 bytes of a BMP whose header declares 4,194,308 x 4 pixels: decoded and scaled it stalls the window.
static QString pixelBombDataUrl() {
    const unsigned char bmp[] = {0x42, 0x4d, 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 0x04, 0, 0x40, 0,
                                 0xfc, 0xff, 0xff, 0xff, 0x01, 0, 0x18, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The length is passed explicitly because the data contains zero bytes. Built from the pointer
    // alone, the QByteArray would end at the first of them.
    return u"data:image/bmp;base64,"_qs +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bmp), sizeof bmp).toBase64());
}

// 55 bytes of a BMP whose header declares 4 x 1,048,576 pixels, within the limit: scaled to cover a
// small box as it is, it became an image of one by a quarter million pixels and the scaling crashed.
static QString longThinDataUrl() {
    // The type the server claims, not the one of the bytes.
    return u"data:image/png;base64,Qk1GAAEAAAAAADYAAAAoAAAABAAAAAAAEAABABgAAAAAABAAAAAAAABBAAAAAAAAAAAAAAAAAA=="_qs;
}

// An icon is drawn once per colour, yet each new colour shows at once, as does the palette's colour
// of an icon without one of its own.
TEST(SvgIconTest, EachNewColourShowsAtOnce) {
    SvgIcon icon(u":/assets/icons/admin.svg"_qs, 32, QColor(Qt::red));
    // Looks for one nearly opaque pixel within 40 of the colour in each channel. For red (255, 0,
    // 0) a pixel of (230, 20, 10) counts, with differences of 25, 20 and 10. The margin and the
    // alpha limit keep smoothed edges from deciding the result.
    const auto shows = [&icon](QColor colour) {
        const QImage image = icon.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 200 && std::abs(pixel.red() - colour.red()) < 40 &&
                    std::abs(pixel.green() - colour.green()) < 40 && std::abs(pixel.blue() - colour.blue()) < 40)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(shows(Qt::red));
    EXPECT_TRUE(shows(Qt::red)); // drawn again from what was kept
    icon.setColor(QColor(Qt::blue));
    EXPECT_TRUE(shows(Qt::blue));
    // The old colour must be gone entirely, which would fail if the new picture were painted over
    // the one kept from before.
    EXPECT_FALSE(shows(Qt::red));
    // Without a colour of its own the icon takes WindowText from its palette, so a palette change
    // alone has to bring a redraw.
    icon.setColor(std::nullopt);
    QPalette palette = icon.palette();
    palette.setColor(QPalette::WindowText, Qt::green);
    icon.setPalette(palette);
    EXPECT_TRUE(shows(Qt::green));
    EXPECT_FALSE(shows(Qt::blue));
}

TEST(Avatar, ALongThinPictureIsCroppedToItsCentreBeforeItIsScaled) {
    for (const int size : {1, 7, 40}) {
        std::unique_ptr<QWidget> avatar(buildAvatarWidget(longThinDataUrl(), size));
        // Asserted first because the static_cast on the next line does no check of its own and
        // would be undefined for another widget type.
        ASSERT_NE(qobject_cast<Avatar*>(avatar.get()), nullptr);
        EXPECT_TRUE(static_cast<Avatar*>(avatar.get())->hasImage()) << size;
        // Painting is part of the test: the picture must get through drawing at each size, down to
        // a box of a single pixel, and not merely be accepted as loaded.
        QImage canvas(avatar->size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        avatar->render(&canvas);
    }
    // A wide picture covers the box with its middle: red in the centre, blue at both ends.
    QImage wide(90, 30, QImage::Format_RGB32);
    // Covering a 20 by 20 box needs a square, so of the 90 by 30 pixels the middle 30 columns are
    // kept, 30 to 59. That is exactly the red band, which then shrinks from 30 to 20. Squeezing
    // the full width in instead would leave blue near both edges.
    wide.fill(Qt::blue);
    for (int x = 30; x < 60; ++x)
        for (int y = 0; y < 30; ++y)
            wide.setPixelColor(x, y, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    std::unique_ptr<QWidget> avatar(buildAvatarWidget(u"data:image/png;base64,"_qs + QString::fromLatin1(bytes.toBase64()), 20));
    QImage canvas(avatar->size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    avatar->render(&canvas);
    // One point near the left edge, one in the centre and one near the right edge; the outer two
    // would be the first to turn blue if the crop were off-centre or too wide.
    for (const QPoint point : {QPoint(1, 10), QPoint(10, 10), QPoint(18, 10)})
        EXPECT_EQ(canvas.pixelColor(point), QColor(Qt::red)) << point.x();
}

TEST(Avatar, ParsesTrimmedTexts) {
    struct Case {
        QString text;
        AvatarSource::Kind kind;
    };
    // Each row changes one thing: blanks around the text are ignored, a data URL needs its comma,
    // valid base64 and bytes that decode to an image, and of the two remote addresses https is
    // accepted while ftp is not.
    const Case cases[] = {
        {u""_qs, AvatarSource::Kind::none},
        {u"   "_qs, AvatarSource::Kind::none},
        {u"  "_qs + pngDataUrl() + u" "_qs, AvatarSource::Kind::data},
        {u"data:image/png;base64"_qs, AvatarSource::Kind::none}, // no comma
        {u"data:image/png;base64,@@@notbase64"_qs, AvatarSource::Kind::none},
        {u"data:image/png;base64,aGVsbG8="_qs, AvatarSource::Kind::none}, // not an image
        {pixelBombDataUrl(), AvatarSource::Kind::none},                   // refused before decoding
        {u" https://a.example/me.png"_qs, AvatarSource::Kind::web},
        {u"ftp://a.example/me.png"_qs, AvatarSource::Kind::none},
    };
    // The text is cut to 40 characters for the failure message, since a data URL can be very long.
    for (const auto& c : cases)
        EXPECT_EQ(parseAvatar(c.text).kind, c.kind) << c.text.left(40).toStdString();

    // When the text names no picture, the builder hands the fallback itself back without wrapping
    // it in an Avatar. The test therefore still owns it and deletes it by hand.
    auto fallback = new QWidget;
    EXPECT_EQ(buildAvatarWidget(u"nothing"_qs, 40, std::nullopt, fallback), fallback);
    // With neither a picture nor a fallback the result is null, so callers have to be ready for no
    // widget at all.
    EXPECT_EQ(buildAvatarWidget(u""_qs, 40), nullptr);
    delete fallback;
    std::unique_ptr<QWidget> avatar(buildAvatarWidget(pngDataUrl(), 40));
    ASSERT_NE(qobject_cast<Avatar*>(avatar.get()), nullptr);
    // A data URL is decoded while the avatar is built, so the image is there at once; the web
    // cases in the next test have to wait for theirs.
    EXPECT_TRUE(static_cast<Avatar*>(avatar.get())->hasImage());
}

TEST(Avatar, LoadsFromTheWebAndFallsBackOnFailure) {
    httplib::Server server;
    // Filled before the server thread starts and only read afterwards, so the handlers can share
    // it without a lock. It must outlive the server, because they hold it by reference.
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    server.set_keep_alive_max_count(1); // so that stopping never waits for an idle connection
    server.Get("/ok.png", [&png](const httplib::Request&, httplib::Response& response) {
        response.set_content(png.toStdString(), "image/png");
    });
    server.Get("/broken.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("not an image", "image/png");
    });
    // A picture followed by 16 MB, as fast as the socket takes it.
    server.Get("/huge.png", [&png](const httplib::Request&, httplib::Response& response) {
        // The provider is called again and again with the number of bytes sent so far. At offset 0
        // it sends the real PNG, then blocks of 512 KB of zeros. After 32 of those the offset is
        // the PNG's size plus 16,777,216, which passes the limit, and done() ends the body.
        response.set_chunked_content_provider(
            "image/png", [&png](std::size_t offset, httplib::DataSink& sink) {
                if (offset > std::size_t(16) << 20) {
                    sink.done();
                    return true;
                }
                const std::string chunk = offset == 0 ? png.toStdString() : std::string(512 * 1024, '\0');
                // Returning the result of write lets a client that hangs up end the response
                // early; otherwise the provider would go on producing data for nobody.
                return sink.write(chunk.data(), chunk.size());
            });
    });
    server.Get("/slow.png", [&png](const httplib::Request&, httplib::Response& response) {
        // Long enough that the request is still unanswered when the test closes the avatar after
        // 50 ms, and short enough to be over within the 500 ms wait that follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        response.set_content(png.toStdString(), "image/png");
    });
    // The system picks a free port, so parallel runs do not collide. Binding comes before the
    // thread starts because the addresses below need the port number.
    const int port = server.bind_to_any_port("127.0.0.1");
    // From here until join the checks are EXPECT and not ASSERT: an ASSERT returns from the test
    // on failure, and destroying a std::thread that has not been joined ends the whole process.
    std::thread serving([&server] { server.listen_after_bind(); });
    const QString base = u"http://127.0.0.1:%1/"_qs.arg(port);

    std::unique_ptr<QWidget> ok(buildAvatarWidget(base + u"ok.png"_qs, 32));
    auto okAvatar = static_cast<Avatar*>(ok.get());
    EXPECT_TRUE(QTest::qWaitFor([okAvatar] { return okAvatar->hasImage(); }, 10000));

    auto fallback = new QLabel(u"A"_qs);
    // The server answers with success and an image type, but the body is no picture, so this
    // failure shows up in decoding and not in the transfer.
    std::unique_ptr<QWidget> broken(buildAvatarWidget(base + u"broken.png"_qs, 32, 4, fallback));
    auto brokenAvatar = static_cast<Avatar*>(broken.get());
    EXPECT_TRUE(QTest::qWaitFor([brokenAvatar] { return brokenAvatar->showsFallback(); }, 10000));
    EXPECT_FALSE(fallback->isHidden());

    // No handler is registered for this path, so the server replies 404. Without a fallback to
    // show, the avatar shrinks to nothing and leaves no empty box in the layout.
    std::unique_ptr<QWidget> missing(buildAvatarWidget(base + u"missing.png"_qs, 32));
    auto missingAvatar = static_cast<Avatar*>(missing.get());
    EXPECT_TRUE(QTest::qWaitFor([missingAvatar] { return missingAvatar->showsFallback(); }, 10000));
    EXPECT_EQ(missingAvatar->size(), QSize(0, 0));

    // Over the size limit the download is cut off, whatever the bytes would have been.
    std::unique_ptr<QWidget> huge(buildAvatarWidget(base + u"huge.png"_qs, 32));
    auto hugeAvatar = static_cast<Avatar*>(huge.get());
    EXPECT_TRUE(QTest::qWaitFor([hugeAvatar] { return hugeAvatar->showsFallback(); }, 10000));
    EXPECT_FALSE(hugeAvatar->hasImage());

    // An avatar closed while its picture is on the way ends the download: nothing arrives late.
    bool loadedLate = false;
    std::unique_ptr<QWidget> closed(buildAvatarWidget(base + u"slow.png"_qs, 32));
    QObject::connect(static_cast<Avatar*>(closed.get()), &Avatar::loaded,
                     [&loadedLate](bool) { loadedLate = true; });
    QTest::qWait(50);
    // Destroying the avatar drops the connection to its signal as well, so this part also shows
    // that the pending reply does not touch a deleted widget.
    closed.reset();
    QTest::qWait(500);
    EXPECT_FALSE(loadedLate);

    // Stop has to come before join, since listen_after_bind runs until the server is stopped and
    // join would wait for it forever.
    server.stop();
    serving.join();
}

TEST(UnreadBadge, HiddenBelowOneAndShowsEveryDigit) {
    // No count at all is treated like zero: the badge exists but stays hidden until a count of one
    // or more is set.
    std::unique_ptr<UnreadBadge> badge(unreadMessageCountBuilder(std::nullopt));
    EXPECT_TRUE(badge->isHidden());
    badge->setCount(0);
    EXPECT_TRUE(badge->isHidden());
    badge->setCount(100);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->label(), u"100"_qs);
    QFont font = badge->font();
    font.setPixelSize(10);
    // Measured at 10 pixels, three digits must fit inside the badge, so its width has to grow with
    // the label while its height stays at 16.
    EXPECT_GE(badge->width(), QFontMetrics(font).horizontalAdvance(u"100"_qs));
    EXPECT_EQ(badge->height(), 16);

    std::unique_ptr<QWidget> chat(unreadTopRightBuilder(3));
    auto small = chat->findChild<UnreadBadge*>();
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->height(), 12);
    // QRect::right() is x + width - 1, so a badge flush with the right edge of a parent 20 wide
    // gives 19. Together with y being 0 this puts it in the top right corner.
    EXPECT_EQ(small->geometry().right(), chat->width() - 1);
    EXPECT_EQ(small->y(), 0);
}

// A bare cursor must not turn into a selection. With a real selection, here the "ne" of "new", the
// whole new text ends up selected and not just its first two characters.
TEST(TextUpdate, KeepsOnlyARealSelection) {
    QLineEdit edit(u"old text"_qs);
    edit.setCursorPosition(3);
    updateTextAndPreserveSelection(&edit, u"new"_qs);
    EXPECT_EQ(edit.text(), u"new"_qs);
    EXPECT_FALSE(edit.hasSelectedText());
    edit.setSelection(0, 2);
    updateTextAndPreserveSelection(&edit, u"newer"_qs);
    EXPECT_EQ(edit.selectedText(), u"newer"_qs);
}

TEST_F(CommonWidgetsTest, BlockedPaneTakesNoPointerAndNoFocus) {
    // The pane is given to the block, or made in the block first and set as its content afterwards.
    for (const bool madeInBlock : {false, true}) {
        SCOPED_TRACE(madeInBlock ? "made in the block" : "given to the block");
        int entered = 0;
        // Blocks from inside the callback, so that one Enter event is enough to take the pane from
        // usable to blocked.
        const auto onEnter = [&entered](RemoteBlock& self) {
            ++entered;
            self.setBlocked(true);
        };
        RemoteBlock* block = madeInBlock ? new RemoteBlock(nullptr, true, onEnter, engine.view()) : nullptr;
        // Content made inside the block is created under childParent(), while the other variant
        // starts without a parent and is adopted by buildRemoteBlock. Both must behave alike from
        // here on.
        auto pane = new QWidget(block ? block->childParent() : nullptr);
        auto field = new QLineEdit(pane);
        auto press = new QPushButton(u"press"_qs, pane);
        press->move(0, 40);
        int clicks = 0;
        QObject::connect(press, &QPushButton::clicked, press, [&clicks] { ++clicks; });
        if (block) {
            block->setChild(pane);
        } else {
            block = buildRemoteBlock(pane, true, onEnter);
            block->setParent(engine.view());
        }
        // The block is also a child of the view, which would keep it until the fixture ends.
        // Deleting it here detaches it from the view, so the second round starts without the first
        // one's block.
        const std::unique_ptr<RemoteBlock> owner(block);
        block->setGeometry(0, 0, 300, 200);
        block->show();
        block->setBlocked(false); // the pointer may have "entered" on show
        entered = 0;
        field->setFocus();
        // The checks below mean nothing unless the field really had the focus before the block
        // took it away.
        ASSERT_TRUE(field->hasFocus());

        block->setBlocked(true);
        // Taking the focus away is not enough: with its old policy the field could get it back by
        // Tab or a click.
        EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(field->hasFocus());
        auto mask = block->findChild<QWidget*>(u"remoteBlockMask"_qs);
        ASSERT_NE(mask, nullptr);
        EXPECT_FALSE(mask->isHidden());
        // Whatever lies under the pointer, the absorbing layer is hit first.
        auto absorber = block->findChild<QWidget*>(u"inputAbsorber"_qs);
        ASSERT_NE(absorber, nullptr);
        // childAt expects coordinates of the block, so the button's centre is mapped there first.
        // The answer is the topmost widget at that point, the one a click would reach.
        EXPECT_EQ(block->childAt(press->mapTo(block, press->rect().center())), absorber);

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(block, &leave);
        EXPECT_FALSE(block->isBlocked());
        EXPECT_TRUE(mask->isHidden());
        // StrongFocus is what a QLineEdit starts with, so the block has to remember each policy
        // and put it back when it lifts.
        EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
        EXPECT_NE(block->childAt(press->mapTo(block, press->rect().center())), absorber);
        // A real click after the block lifts shows that the button works again, beyond merely
        // being the topmost widget.
        QTest::mouseClick(press, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(block, &enter);
        // At least one and not exactly one, because the real pointer may happen to be over the
        // window and add an Enter of its own.
        EXPECT_GE(entered, 1);
        EXPECT_TRUE(block->isBlocked());
    }
}

TEST_F(CommonWidgetsTest, AControlDeletedWhileBlockedIsForgottenByTheBlock) {
    // Pages under a block rebuild while it holds (a chat line arrives, a client changes).
    auto pane = new QWidget;
    // The line edit starts with StrongFocus and the other widget gets ClickFocus, so the policies
    // saved when the block begins can be told apart later.
    auto kept = new QLineEdit(pane);
    auto gone = new QWidget(pane);
    gone->setFocusPolicy(Qt::ClickFocus);
    auto block = preventMouseKeyBuilder(false, pane);
    block->setParent(engine.view());
    block->setBlocked(true);
    delete gone;
    // Controls built meanwhile, one of them likely where the deleted one was.
    QList<QWidget*> added;
    // TabFocus differs from all the policies saved before. If the block still held the deleted
    // widget's address and one of these now lived there, lifting the block would write ClickFocus
    // onto it and the last check would catch that.
    for (int i = 0; i < 8; ++i) {
        added << new QWidget(pane);
        added.last()->setFocusPolicy(Qt::TabFocus);
    }
    block->setBlocked(false);
    EXPECT_EQ(kept->focusPolicy(), Qt::StrongFocus);
    for (auto* widget : added)
        EXPECT_EQ(widget->focusPolicy(), Qt::TabFocus);
}

TEST_F(CommonWidgetsTest, PresetPasswordWarningFollowsTheCore) {
    struct Case {
        bool preset;
        bool fails;
        QString option;
        PresetPasswordWarning::State state;
    };
    // The warning needs a preset password and an option other than "Y". The last row reports
    // failure even though its preset flag is true, because the exception comes before that value
    // is returned.
    const Case cases[] = {
        {true, false, u"N"_qs, PresetPasswordWarning::State::warning},
        {true, false, u"Y"_qs, PresetPasswordWarning::State::none},
        {false, false, u"N"_qs, PresetPasswordWarning::State::none},
        {true, true, u"N"_qs, PresetPasswordWarning::State::failed},
    };
    for (const auto& c : cases) {
        // The option is copied into the lambda, so the hook does not depend on the loop's
        // variable. Any other key gets an empty string.
        ui->hooks.buildinOption = [option = c.option](const QString& key) {
            return key == u"remove-preset-password-warning"_qs ? option : QString();
        };
        ui->hooks.isPresetPassword = [preset = c.preset, fails = c.fails] {
            return answerLater(preset, fails);
        };
        std::unique_ptr<QWidget> widget(buildPresetPasswordWarning(ui));
        auto warning = static_cast<PresetPasswordWarning*>(widget.get());
        // Checked without running the event loop: the core's answer takes 10 ms, so a freshly
        // built widget cannot know it yet.
        EXPECT_EQ(warning->state(), PresetPasswordWarning::State::waiting);
        EXPECT_TRUE(QTest::qWaitFor(
            [warning] { return warning->state() != PresetPasswordWarning::State::waiting; }, 10000));
        EXPECT_EQ(warning->state(), c.state);
        if (c.fails) {
            auto label = warning->findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            // "boom" is the text of the exception thrown in answerLater, so the message of the
            // core's failure reaches the user in full.
            EXPECT_EQ(label->text(), u"Error: boom"_qs);
        }
    }
}

TEST_F(CommonWidgetsTest, ErrorBannerShowsOnlyAnErrorNotLoading) {
    int closed = 0;
    std::unique_ptr<ErrorBanner> banner(buildErrorBanner(ui, [&closed] { ++closed; }));
    EXPECT_TRUE(banner->isHidden());
    banner->setError(u"<b>oops</b>"_qs);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->shownText(), u"<b>oops</b>"_qs);
    // The error stays set while loading hides it; the banner needs both an error and no loading in
    // progress.
    banner->setLoading(true);
    EXPECT_TRUE(banner->isHidden());
    auto* close = banner->findChild<QToolButton*>(u"errorBannerClose"_qs);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closed, 1);

    // The cross follows the theme: light on the dark banner, dark on the light one.
    const auto lightestOfCross = [close] {
        // The icon is fetched anew on each call, so the same lambda sees the replacement after the
        // theme changes. Pixels at most half opaque are skipped, as their stored colour says
        // little about the visible stroke.
        const QImage image = close->icon().pixmap(16).toImage();
        float lightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alphaF() > 0.5f) lightest = std::max(lightest, c.lightnessF());
        return lightest;
    };
    EXPECT_LT(lightestOfCross(), 0.5f);
    context->themeMode().set(ThemeMode::dark);
    // Read right after the theme is set, so the banner has to swap its icon at once and not on a
    // later turn.
    EXPECT_GT(lightestOfCross(), 0.8f);
}

// The close cross stands out from the banner's box in both themes (it was black on dark wine-red).
TEST_F(CommonWidgetsTest, ErrorBannerCloseCrossStandsOutInBothThemes) {
    std::unique_ptr<ErrorBanner> banner(buildErrorBanner(ui, {}));
    banner->setError(u"oops"_qs);
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        context->themeMode().set(mode);
        SCOPED_TRACE(ui->isDark() ? "dark" : "light");
        auto* close = banner->findChild<QToolButton*>(u"errorBannerClose"_qs);
        const QImage cross = close->icon().pixmap(QSize(16, 16)).toImage();
        // Starts fully transparent, so any drawn pixel replaces it, and the loop ends with the
        // most opaque one: the middle of the stroke and not its smoothed edge.
        QColor stroke(Qt::transparent);
        for (int y = 0; y < cross.height(); ++y)
            for (int x = 0; x < cross.width(); ++x)
                if (cross.pixelColor(x, y).alpha() > stroke.alpha()) stroke = cross.pixelColor(x, y);
        const QColor box = MyTheme::theme(ui->brightness()).color.errorBannerBackground;
        // Lightness runs from 0 to 255, so this asks for nearly half the range. On a box of 40 the
        // stroke would have to be above 160.
        EXPECT_GT(std::abs(stroke.lightness() - box.lightness()), 120) << stroke.name().toStdString();
    }
}

TEST_F(CommonWidgetsTest, LogoFallsBackAndHidesWithoutAssets) {
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    // Only logo.png exists here and no dark variant, so the dark theme has to fall back to the
    // common file.
    QImage(10, 5, QImage::Format_ARGB32).save(root + u"logo.png"_qs);
    context->themeMode().set(ThemeMode::dark);
    Logo logo(ui, root);
    EXPECT_EQ(logo.assetFor(Brightness::dark), root + u"logo.png"_qs);
    // Not shown as a window of its own before it has a parent; shown with the parent it gets.
    EXPECT_FALSE(logo.isVisible());
    QWidget parent;
    auto layout = new QVBoxLayout(&parent);
    layout->addWidget(&logo);
    parent.show();
    EXPECT_TRUE(logo.isVisible());
    // The logo is on the stack and was declared before its parent, so the parent is destroyed
    // first and would delete the logo as one of its children. Detaching it prevents that second
    // destruction.
    layout->removeWidget(&logo);
    logo.setParent(nullptr);

    QTemporaryDir empty;
    Logo none(ui, empty.path() + u'/');
    EXPECT_TRUE(none.isHidden());

    // Without a directory the bundled assets are used, and those do include a separate file for
    // the dark theme.
    Logo bundled(ui);
    EXPECT_TRUE(bundled.assetFor(Brightness::dark).endsWith(u"logo_dark.png"_qs));
    EXPECT_TRUE(bundled.assetFor(Brightness::light).endsWith(u"/logo.png"_qs));
    EXPECT_FALSE(bundled.pixmap().isNull());
}

// The logo is read as the format its name says; a file that is something else is still read by its content.
TEST_F(CommonWidgetsTest, LogoReadsItsAssetByNameOrContent) {
    struct Case {
        const char* format; // what the file named logo.png really holds; none: not an image
        bool shows;
    };
    // The name stays logo.png in every round while the content changes: a match, a different image
    // format and plain text.
    for (const auto& c : {Case{"PNG", true}, Case{"JPG", true}, Case{nullptr, false}}) {
        QTemporaryDir dir;
        const QString root = dir.path() + u'/';
        const QString file = root + u"logo.png"_qs;
        if (c.format) {
            QImage image(40, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            ASSERT_TRUE(image.save(file, c.format)) << c.format;
        } else {
            // The file is closed at the end of this block, which writes its content out before the
            // logo reads it.
            QFile text(file);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("not an image");
        }
        Logo logo(ui, root);
        EXPECT_EQ(!logo.pixmap().isNull(), c.shows) << (c.format ? c.format : "text");
        if (c.shows) {
            // The 40 by 8 picture is enlarged 7.5 times in both directions, 40 to 300 and 8 to 60,
            // so its proportions are kept.
            EXPECT_EQ(logo.pixmap().size(), QSize(300, 60)) << c.format;
        }
    }
}

// The small icons stored pre-scaled must stay the picture of icon.png (redrawn when it changes).
TEST_F(CommonWidgetsTest, PreScaledAppIconsMatchTheFullIcon) {
    const QImage full(u":/assets/icon.png"_qs);
    ASSERT_FALSE(full.isNull());
    for (const int size : {16, 20, 24}) {
        const QImage shown = appIconPixmap(size).toImage();
        // Comparing pixel by pixel only makes sense for equal sizes, so a wrong size ends the test
        // here.
        ASSERT_EQ(shown.size(), QSize(size, size));
        // The reference is the full icon, smoothly scaled at run time. A difference of up to 2 in
        // a channel is allowed for rounding, while a changed drawing would differ by far more.
        const int worst = largestChannelDifference(
            shown, full.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        EXPECT_LE(worst, 2) << size;
    }
}

TEST_F(CommonWidgetsTest, BundledPicturesLoad) {
    EXPECT_EQ(appIconPixmap(64).size(), QSize(64, 64));
    EXPECT_EQ(iconHardDrive().size(), QSize(200, 200));
    struct Case {
        QString platform;
        QString file;
    };
    // The last row is a platform without a picture of its own; it gets the Windows one, so an
    // unknown name still shows something.
    for (const auto& c : {Case{u"Mac OS"_qs, u"mac.svg"_qs}, Case{u"Linux"_qs, u"linux.svg"_qs},
                          Case{u"Android"_qs, u"android.svg"_qs}, Case{u"Windows"_qs, u"win.svg"_qs},
                          Case{u"BeOS"_qs, u"win.svg"_qs}}) {
        EXPECT_TRUE(platformImagePath(c.platform).endsWith(c.file));
        EXPECT_FALSE(svgPixmap(platformImagePath(c.platform), QSize(50, 50)).isNull())
            << c.file.toStdString();
    }
    // Asset icons: one per path, drawn at the scale asked for, the same picture as svgPixmap draws.
    const QString home = u":/assets/icons/home_filled.svg"_qs;
    // Equal cache keys mean that both calls return the same shared icon and that the file is not
    // wrapped anew for each caller.
    EXPECT_EQ(assetIcon(home).cacheKey(), assetIcon(home).cacheKey());
    for (const qreal dpr : {1.0, 2.0}) {
        // The size asked for is in logical pixels: at a ratio of 2 the result holds 32 by 32 real
        // pixels and still covers 16 by 16 on screen.
        const QPixmap shown = assetIcon(home).pixmap(QSize(16, 16), dpr);
        EXPECT_EQ(shown.size(), QSize(16, 16) * dpr) << dpr;
        EXPECT_EQ(shown.devicePixelRatio(), dpr);
        EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  svgPixmap(home, QSize(16, 16), std::nullopt, dpr).toImage())
            << dpr;
    }
    EXPECT_FALSE(assetIcon(home).pixmap(QSize(16, 16), QIcon::Disabled).isNull());
    // A missing file gives an icon that draws nothing, so a wrong path shows as a gap and not as a
    // crash.
    EXPECT_TRUE(assetIcon(u":/assets/icons/no_such_icon.svg"_qs).pixmap(QSize(16, 16)).isNull());

    // With no platform known, an empty widget of the requested size keeps the place, so rows with
    // and without a picture line up.
    std::unique_ptr<QWidget> none(getPlatformImage(QString(), 30));
    EXPECT_EQ(none->size(), QSize(30, 30));
    EXPECT_EQ(qobject_cast<QLabel*>(none.get()), nullptr);

    std::unique_ptr<QWidget> powered(loadPowered(ui));
    EXPECT_NE(qobject_cast<QLabel*>(powered.get()), nullptr);
    ui->hooks.buildinOption = [](const QString& key) {
        return key == u"hide-powered-by-me"_qs ? u"Y"_qs : QString();
    };
    // The option is read when the widget is built: the one made earlier keeps its label, and this
    // one has none.
    std::unique_ptr<QWidget> hidden(loadPowered(ui));
    EXPECT_EQ(qobject_cast<QLabel*>(hidden.get()), nullptr);
}

TEST_F(CommonWidgetsTest, MobileActionsBarPlacementAndButtons) {
    // Small values are held at a floor: 0.2 gives 0.85, while 1.0 gives 2.0.
    EXPECT_DOUBLE_EQ(MobileActionsOverlay::barScale(0.2), 0.85);
    EXPECT_DOUBLE_EQ(MobileActionsOverlay::barScale(1.0), 2.0);
    // At scale 1 the bar is 200 by 45. Centred in 1000 it starts at (1000 - 200) / 2 = 400, and
    // 800 - 45 - 80 gives 675, which leaves 80 free beneath it.
    EXPECT_EQ(MobileActionsOverlay::computeOverlayPosition({1000, 800}, 1.0), QPointF(400, 675));
    // Each axis is clamped on its own: -5 is raised to 0, and 2000 is lowered to 800 - 45 = 755,
    // where the bar just touches the bottom edge.
    EXPECT_EQ(MobileActionsOverlay::keepOnScreen({-5, 2000}, {1000, 800}, 1.0), QPointF(0, 755));

    QStringList pressed;
    // The four callbacks are back, home, apps and hide, in that order. The last one changes the
    // manager and not the bar, so the bar can disappear only through the binding made below.
    MobileActions actions{[&pressed] { pressed << u"back"_qs; }, [&pressed] { pressed << u"home"_qs; },
                          [&pressed] { pressed << u"apps"_qs; },
                          [this] { manager->setMobileActionsOverlayVisible(false, false); }};
    // The 0.5 given here leads to scale 1.0, which is why the size and position are compared with
    // the unscaled figures.
    auto bar = makeMobileActionsOverlayEntry(engine.view(), actions, 0.5);
    bar->bindVisibility(manager);
    EXPECT_EQ(bar->size(), QSize(200, 45));
    EXPECT_EQ(bar->position(), MobileActionsOverlay::computeOverlayPosition(engine.view()->size(), 1.0));
    for (const auto& name : {u"mobileBack"_qs, u"mobileHome"_qs, u"mobileApps"_qs})
        QTest::mouseClick(bar->findChild<QToolButton*>(name), Qt::LeftButton);
    EXPECT_EQ(pressed, (QStringList{u"back"_qs, u"home"_qs, u"apps"_qs}));
    QTest::mouseClick(bar->findChild<QToolButton*>(u"mobileHide"_qs), Qt::LeftButton);
    EXPECT_TRUE(bar->isHidden());
    manager->setMobileActionsOverlayVisible(true, false);
    EXPECT_FALSE(bar->isHidden());
}

TEST_F(CommonWidgetsTest, AppBarReportsDragsAsDeltas) {
    QList<QPointF> deltas;
    CustomAppBar bar([&deltas](QPointF delta) { deltas.append(delta); }, new QLabel(u"Chat"_qs));
    EXPECT_EQ(bar.sizeHint().height(), CustomAppBar::kHeight);
    // The position inside the bar stays at (5, 5) throughout, so the deltas can come only from the
    // global position. That matters when the window moves along with the drag and the pointer
    // hardly moves within it.
    auto send = [&bar](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
        // In a mouse event, button names what caused it and buttons what is held down. A move is
        // caused by none, even during a drag.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(5, 5), global, button, buttons, {});
        QCoreApplication::sendEvent(&bar, &event);
    };
    send(QEvent::MouseMove, {0, 0}, Qt::NoButton); // hovering is no drag
    send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    send(QEvent::MouseMove, {110, 95}, Qt::LeftButton);
    send(QEvent::MouseMove, {112, 95}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {112, 95}, Qt::NoButton);
    send(QEvent::MouseMove, {150, 150}, Qt::NoButton);
    // Every delta is measured from the previous point and not from the press: (110, 95) - (100,
    // 100) is (10, -5), then (112, 95) - (110, 95) is (2, 0). The move after the release adds
    // nothing.
    EXPECT_EQ(deltas, (QList<QPointF>{{10, -5}, {2, 0}}));
}

TEST_F(CommonWidgetsTest, NetworkErrorFollowsTheUserModel) {
    // Registered before the widget is built, because the widget is given just the context and has
    // to find the user model through it.
    auto& user = context->registry().put(std::make_unique<FFI>(context), {}, true).userModel();
    user.networkError.set(u"<b>connection refused</b>"_qs);
    std::unique_ptr<QWidget> widget(netWorkErrorWidget(context));
    auto tip = widget->findChild<QLabel*>(u"networkErrorTip"_qs);
    auto error = widget->findChild<QLabel*>(u"networkErrorText"_qs);
    ASSERT_TRUE(tip && error);
    EXPECT_FALSE(tip->isHidden());
    EXPECT_EQ(error->text(), u"<b>connection refused</b>"_qs);
    // The error text comes from outside the program, so its markup must be shown and not
    // interpreted.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_TRUE(widget->findChild<QPushButton*>(u"networkErrorRetry"_qs));

    // The widget is not rebuilt: it has to follow both values while it exists. An error reported
    // by the server hides the connection tip but still shows its own text.
    user.isServerError.set(true);
    user.networkError.set(u"bad answer"_qs);
    EXPECT_TRUE(tip->isHidden());
    EXPECT_EQ(error->text(), u"bad answer"_qs);
}

// At 150 % a line that starts on a half device pixel must still be one pixel thick, like the others.
TEST(HairLineTest, EveryLineIsOneDevicePixelAtFractionalScales) {
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
        QWidget column;
        column.resize(40, 40);
        column.setStyleSheet(u"background: white;"_qs);
        QList<HairLine*> lines;
        for (int y : {1, 4, 7, 11, 20}) {
            auto line = new HairLine(Qt::Horizontal, [](const QWidget*) { return QColor(Qt::black); }, &column);
            line->setGeometry(0, y, 40, 1);
            lines << line;
        }
        auto upright = new HairLine(Qt::Vertical, [](const QWidget*) { return QColor(Qt::black); }, &column);
        upright->setGeometry(33, 0, 1, 40);
        QImage image((QSizeF(column.size()) * ratio).toSize(), QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        // DrawChildren alone leaves out the column's own background, so the white between the
        // lines comes from the fill above.
        column.render(&image, {}, {}, QWidget::DrawChildren);
        const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
        int rows = 0;
        // Walks down the image at logical x = 10, which crosses the five horizontal lines and
        // stays clear of the upright one at 33. A line two pixels thick would raise the count
        // above five, and one lost between pixels would lower it.
        for (int y = 0; y < image.height(); ++y) rows += dark(int(10 * ratio), y) ? 1 : 0;
        EXPECT_EQ(rows, lines.size()) << "ratio " << ratio;
        int columns = 0;
        // Logical y = 30 lies below the last horizontal line at 20, so this row meets the upright
        // line alone. At a ratio of 1.5 it is device row 45.
        for (int x = 0; x < image.width(); ++x) columns += dark(x, int(30 * ratio)) ? 1 : 0;
        EXPECT_EQ(columns, 1) << "ratio " << ratio;
    }
}
