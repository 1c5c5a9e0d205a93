// Frames and textures of a simulated session, through the real binding and the real stand-in.
#include "await_task.h"

#include "models/display_texture.h"
#include "models/rgba_frame_reader.h"
#include "qv_log.h"
#include "standin_core.h"
#include "test_wait.h"
#include "texture_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Stands between the reader and the core's frame export: counts reads, or answers no frame.
struct FrameExportSpy {
    // These members are static because the reader takes a plain function pointer, which can carry
    // no object with it. `real` is the export that `read` passes on to when it is not answering
    // null.
    static inline RgbaFrameReader::FrameExport real = nullptr;
    static inline int reads = 0;
    static inline bool answerNull = false;
    static const std::uint8_t* read(const char* sessionId, std::int32_t display) {
        ++reads;
        return answerNull ? nullptr : real(sessionId, display);
    }
};

// One session's stream as the session model sees it: the display sizes from "peer_info", and
// every announced frame handed to `onFrame` (by default read and counted per display).
class SessionFramesTest : public ::testing::Test {
protected:
    // The spy's statics survive from one test to the next, so they are reset here. The reader
    // already holds `&FrameExportSpy::read` by now, but `real` is used only when a frame is read,
    // so resolving it at this point is early enough.
    void SetUp() override {
        FrameExportSpy::real = core.resolve<RgbaFrameReader::FrameExport>("session_get_rgba");
        FrameExportSpy::reads = 0;
        FrameExportSpy::answerNull = false;
    }

    // Adds the session, opens its stream and connects the three handlers. `listen()` comes last so
    // that no item can be emitted before its slot exists. An empty string from `sessionAddSync`
    // means the session was accepted.
    void start(const QString& peerId) {
        EXPECT_EQ(facade->sessionAddSync(session, peerId, false, false, false, false, false, "", false, "",
                                         false, std::nullopt),
                  QString());
        stream = facade->sessionStart(session, peerId);
        QObject::connect(stream.get(), &EventToUIStream::item, &window,
                         [this](const EventToUI& item) { onItem(item); });
        // Stream errors are collected as text instead of failing at once, so a test can check the
        // whole list when the stream is over.
        QObject::connect(stream.get(), &CoreStream::error, &window,
                         [this](const BridgeError& error) { errors << error.text(); });
        QObject::connect(stream.get(), &CoreStream::done, &window, [this] { done = true; });
        stream->listen();
    }

    // Keeps every item in arrival order and then acts on two kinds: "peer_info" fills `sizes`, and
    // a frame announcement calls `onFrame`. Other events are only recorded.
    void onItem(const EventToUI& item) {
        items << item;
        if (const auto* event = std::get_if<EventToUI::Event>(&item.value)) {
            const auto info = QJsonDocument::fromJson(event->text.toUtf8()).object();
            if (info.value("name") != QStringLiteral("peer_info")) return;
            // The "displays" value is itself JSON text inside the event's JSON, hence the second
            // parse. Sizes are appended in list order, so the index in `sizes` is the display
            // number that frames are announced with.
            for (const auto entry :
                 QJsonDocument::fromJson(info.value("displays").toString().toUtf8()).array()) {
                const auto display = entry.toObject();
                sizes << QSize(display.value("width").toInt(), display.value("height").toInt());
            }
        } else if (const auto* rgba = std::get_if<EventToUI::Rgba>(&item.value)) {
            onFrame(rgba->display);
        }
    }

    // The core's loan counters for this session, in the order given, returned, returned twice.
    // When the core has none for the session, all three read 0.
    std::array<std::int64_t, 3> loans() {
        return core.frameLoans(session).value_or(std::array<std::int64_t, 3>{});
    }

    // Declaration order matters here: the facade is built from the core and the window, and the
    // reader from the facade. Destruction runs the other way, so the stream and the reader go
    // before the facade, and the facade before the core.
    StandinCore core;
    QObject window;
    std::unique_ptr<QuorvaneImpl> facade = std::make_unique<QuorvaneImpl>(core.lookup(), &window);
    RgbaFrameReader reader{*facade, &FrameExportSpy::read};
    QUuid session = QUuid::createUuid();
    std::unique_ptr<EventToUIStream> stream;
    QList<EventToUI> items;
    QList<QSize> sizes;
    QStringList errors;
    bool done = false;
    std::map<int, int> images;
    // `sizes.value()` gives an invalid size for a display that has not been reported yet, so such
    // a frame is refused by the reader instead of indexing past the list. Refused frames are not
    // counted in `images`.
    std::function<void(int)> onFrame = [this](int display) {
        const auto image = reader.takeFrame(session, display, sizes.value(display));
        if (!image) return;
        EXPECT_EQ(image->size(), sizes.value(display));
        EXPECT_EQ(qAlpha(image->pixel(0, 0)), 255);
        ++images[display];
    };
};

TEST_F(SessionFramesTest, TwoDisplaysDeliverFramesOnBothAndEveryLoanComesBack) {
    start("100000002");
    // `operator[]` on the map adds a missing display with 0, so polling works before the first
    // frame. Three frames on each of two displays are the 6 loans expected as a minimum below.
    ASSERT_TRUE(QTest::qWaitFor([this] { return images[0] >= 3 && images[1] >= 3; }, kTestWaitMs));
    ASSERT_EQ(sizes, QList<QSize>({QSize(1920, 1080), QSize(1280, 1024)}));

    awaitTask(facade->sessionClose(session));
    // Waiting for `done` makes the list of items final. Only then can "close" be checked as both
    // the last item and the only one of its kind.
    ASSERT_TRUE(QTest::qWaitFor([this] { return done; }, kTestWaitMs));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    EXPECT_TRUE(items.last() == EventToUI{EventToUI::Event{"close"}});
    EXPECT_EQ(std::count(items.begin(), items.end(), EventToUI{EventToUI::Event{"close"}}), 1);
    const auto [given, returned, returnedTwice] = loans();
    EXPECT_GE(given, 6);
    EXPECT_EQ(returned, given);
    EXPECT_EQ(returnedTwice, 0);

    // Nothing is lent any more: a size of 0 reads nothing and still ends the loan.
    core.clearRecordedCalls();
    const int reads = FrameExportSpy::reads;
    EXPECT_EQ(reader.takeFrame(session, 0, sizes[0]), std::nullopt);
    EXPECT_EQ(FrameExportSpy::reads, reads);
    const auto calls = core.recordedCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["operation"], "session_get_rgba_size");
    EXPECT_EQ(calls[1]["operation"], "session_next_rgba");
    EXPECT_EQ(calls[1]["args"], Json::array({session.toString(QUuid::WithoutBraces).toStdString(), 0}));
}

// Runs `takeFrame` through success, two refusals, a null frame and an exception, and checks after
// each one that the loan counters balance.
TEST_F(SessionFramesTest, TheLoanEndsOnEveryPath) {
    int announced = 0;
    onFrame = [&announced](int) { ++announced; }; // each case below takes the frame itself
    start("100000001");
    // `size` is the display size handed to `takeFrame`, `decoded` tells whether an image must come
    // back, and `reads` is how many times the frame export may be called.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QSize size;
        bool decoded;
        bool throws;
        int reads;
    };
    // The lent frame is 1920x1080 with 4 bytes a pixel, 8294400 bytes. A 1280x720 display needs
    // 3686400, so that case must be refused from the size alone, with 0 reads.
    const std::vector<Case> cases{
        {"decoded", [] {}, QSize(1920, 1080), true, false, 1},
        {"lent size does not fit the display: not read", [] {}, QSize(1280, 720), false, false, 0},
        {"display unknown to the peer information: not read", [] {}, QSize(), false, false, 0},
        {"no frame from the frame reader", [] { FrameExportSpy::answerNull = true; }, QSize(1920, 1080),
         false, false, 1},
        {"the size query fails", [this] { core.failNext("session_get_rgba_size", "no size"); },
         QSize(1920, 1080), false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = announced;
        // Each case needs a frame announced after the previous case took its own, so the counter
        // is compared with its value at the start of the case.
        ASSERT_TRUE(QTest::qWaitFor([&announced, before] { return announced > before; }, kTestWaitMs));
        // Preparing only now, with a frame already announced, aims the null answer or the failure
        // at the `takeFrame` call below.
        c.prepare();
        const int reads = FrameExportSpy::reads;
        QvLogCapture log;
        std::optional<QImage> image;
        // When the call throws, the assignment never happens and `image` stays empty, which is why
        // the throwing case also has `decoded` false.
        if (c.throws)
            EXPECT_THROW(image = reader.takeFrame(session, 0, c.size), CoreFailureError);
        else
            image = reader.takeFrame(session, 0, c.size);
        FrameExportSpy::answerNull = false;
        EXPECT_EQ(image.has_value(), c.decoded);
        EXPECT_EQ(FrameExportSpy::reads - reads, c.reads);
        // The log line is required only for the two refusals made before reading. The null frame
        // has 1 read and the failing size query throws, so both are left out.
        if (!c.reads && !c.throws) {
            EXPECT_TRUE(log.contains("onRgba error: "));
        }
        const auto [given, returned, returnedTwice] = loans();
        EXPECT_EQ(returned, given);
        EXPECT_EQ(returnedTwice, 0);
    }
    awaitTask(facade->sessionClose(session));
}

TEST_F(SessionFramesTest, ALentFrameIsReadInPlaceAndGoesBackExactlyOnce) {
    int announced = 0;
    onFrame = [&announced](int) { ++announced; };
    start("100000001");
    ASSERT_TRUE(QTest::qWaitFor([&announced] { return announced > 0; }, kTestWaitMs));
    const auto id = session.toString(QUuid::WithoutBraces).toUtf8();
    // Calling `real` directly gets the frame's address without adding to the spy's count. `id` is
    // a named variable because `constData()` points into it.
    const auto* lent = FrameExportSpy::real(id.constData(), 0);
    ASSERT_NE(lent, nullptr);
    {
        auto frame = reader.lendFrame(session, 0, QSize(1920, 1080));
        ASSERT_TRUE(frame);
        // `constBits()` is used because `bits()` on a QImage may detach and copy the pixels, which
        // would change the address being compared.
        EXPECT_EQ(frame->image().constBits(), lent); // no copy
        EXPECT_EQ(frame->image().size(), QSize(1920, 1080));
        const auto given = loans()[0]; // no new loan while this one is out
        EXPECT_EQ(loans()[1], given - 1);
        // Moving out of `*frame` leaves the optional engaged, so the `reset()` after it really
        // destroys a moved-from frame. The returned count must stay one behind.
        LentFrame moved = std::move(*frame);
        frame.reset(); // a moved-from frame gives nothing back
        EXPECT_EQ(loans()[1], given - 1);
        // Giving back by hand also empties the image, since its pixels belong to the core. The
        // destructor at the end of the block must then do nothing, which the returned-twice
        // counter confirms.
        moved.giveBack();
        EXPECT_TRUE(moved.image().isNull());
        EXPECT_EQ(loans()[1], given);
    } // and nothing more when it goes
    EXPECT_EQ(loans()[2], 0);

    // A frame whose lent size does not fit the display is refused unread, and still goes back.
    const int before = announced;
    ASSERT_TRUE(QTest::qWaitFor([&announced, before] { return announced > before; }, kTestWaitMs));
    QvLogCapture log;
    const int reads = FrameExportSpy::reads;
    // A 3840x2160 display needs 33177600 bytes but only 8294400 are lent. Reading by the display
    // size would run past the frame, so the refusal must come before any read.
    EXPECT_FALSE(reader.lendFrame(session, 0, QSize(3840, 2160)));
    EXPECT_EQ(FrameExportSpy::reads, reads);
    EXPECT_TRUE(log.contains(u"onRgba error: a frame of 8294400 bytes does not fit display 0 of 3840x2160"_qs));
    const auto [given, returned, returnedTwice] = loans();
    EXPECT_EQ(returned, given);
    EXPECT_EQ(returnedTwice, 0);
    awaitTask(facade->sessionClose(session));
}

TEST_F(SessionFramesTest, PixelBufferTextureTakesTheFramesUntilWithdrawn) {
    start("100000001");
    // One lent frame is awaited first, so that the later change to the texture and back again
    // starts from a session that is known to lend.
    ASSERT_TRUE(QTest::qWaitFor([this] { return images[0] >= 1; }, kTestWaitMs));
    TextureRegistry registry;
    int textureFrames = 0;
    QObject::connect(&registry, &TextureRegistry::frameAvailable, &window,
                     [&textureFrames] { ++textureFrames; });

    auto texture = DisplayTexture::createPixelBuffer(*facade, registry, session, 0);
    ASSERT_NE(texture, nullptr);
    // The id is copied now because `withdraw` takes the texture over, and the registry is still
    // asked about it afterwards.
    const auto id = texture->textureId();
    EXPECT_GT(texture->key(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&textureFrames] { return textureFrames >= 3; }, kTestWaitMs));
    EXPECT_TRUE(items.contains(EventToUI{EventToUI::Texture{0, false}}));
    EXPECT_EQ(registry.texture(id)->size(), QSize(1920, 1080));
    EXPECT_EQ(qAlpha(registry.texture(id)->image().pixel(5, 5)), 255);

    awaitTask(DisplayTexture::withdraw(std::move(texture), std::chrono::milliseconds(100)));
    EXPECT_EQ(registry.texture(id), nullptr);
    EXPECT_EQ(registry.nativePointer(id), 0u);
    // Without a texture the frames are lent again.
    const int lent = images[0];
    ASSERT_TRUE(QTest::qWaitFor([this, lent] { return images[0] > lent; }, kTestWaitMs));
    awaitTask(facade->sessionClose(session));
    ASSERT_TRUE(QTest::qWaitFor([this] { return done; }, kTestWaitMs));
    const auto [given, returned, returnedTwice] = loans();
    EXPECT_EQ(returned, given);
}

TEST_F(SessionFramesTest, ARefusedTexturePointerClosesTheTexture) {
    start("100000001");
    TextureRegistry registry;
    core.failNext("session_register_pixelbuffer_texture", "refused");
    // The registry is asked for a further texture after the failure. Ids are taken as consecutive,
    // so the one just before it belonged to the texture of the refused registration.
    EXPECT_THROW(DisplayTexture::createPixelBuffer(*facade, registry, session, 0), CoreFailureError);
    // The texture the failed registration created is gone again.
    const auto next = registry.createTexture();
    EXPECT_EQ(registry.texture(next - 1), nullptr);
    awaitTask(facade->sessionClose(session));
}

// The core renders into a registered GPU output only while it reports GPU rendering; withdrawn, the
// frames are lent again. A plain output record stands in for the GL texture: no OpenGL is needed.
TEST_F(SessionFramesTest, AGpuOutputTakesTheFramesOnlyWhileGpuRenderingIsReported) {
    struct Output {
        // `context` brings back the object, as the callback is a plain function. The checked byte
        // is the alpha of the last row's first pixel: with a stride of 7680 and 1080 rows, index
        // 7680 * 1079 + 3 = 8286723.
        static void render(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
            auto* self = static_cast<Output*>(context);
            self->size = QSize(width, height);
            self->alpha = rgba[std::size_t(stride) * std::size_t(height - 1) + 3];
            // Counted last, after size and alpha are written. The counter is atomic because the
            // test polls it while rendering goes on; the plain fields are read only after the
            // output is withdrawn.
            ++self->frames;
        }
        std::atomic<int> frames{0};
        QSize size;
        std::uint8_t alpha = 0;
        QvGpuTextureOutput record{this, &Output::render};
    };
    // Both passes share one fixture, so each takes a new session id and clears what the previous
    // one collected. Otherwise old images or an old `done` would satisfy the waits at once.
    for (const bool reported : {true, false}) {
        SCOPED_TRACE(reported ? "reported" : "not reported");
        core.setFlag("main_has_gpu_texture_render", reported);
        session = QUuid::createUuid();
        items.clear();
        images.clear();
        done = false;
        start("100000001");
        ASSERT_TRUE(QTest::qWaitFor([this] { return images[0] >= 1; }, kTestWaitMs));
        Output output;
        // The core gets only the address of the record, so `output` must stay alive until the
        // registration with 0 below has returned.
        facade->sessionRegisterGpuTexture(session, 0, reinterpret_cast<std::uintptr_t>(&output.record));
        if (reported) {
            ASSERT_TRUE(QTest::qWaitFor([&output] { return output.frames >= 3; }, kTestWaitMs));
            ASSERT_TRUE(QTest::qWaitFor([this] { return items.contains(EventToUI{EventToUI::Texture{0, true}}); },
                                        kTestWaitMs));
        } else {
            // More than `lent + 2` means at least three further lent frames, which gives the core
            // ample chance to render into the output before the count of 0 is checked.
            const int lent = images[0];
            ASSERT_TRUE(QTest::qWaitFor([this, lent] { return images[0] > lent + 2; }, kTestWaitMs));
            EXPECT_EQ(output.frames, 0);
        }
        // Withdrawing is a barrier: no render runs after it returns.
        facade->sessionRegisterGpuTexture(session, 0, 0);
        // The count is taken right after the withdrawal and compared again once another frame has
        // been lent, so a late render would show as a difference.
        const int rendered = output.frames;
        if (reported) {
            EXPECT_EQ(output.size, QSize(1920, 1080));
            EXPECT_EQ(output.alpha, 255);
        }
        const int lent = images[0];
        ASSERT_TRUE(QTest::qWaitFor([this, lent] { return images[0] > lent; }, kTestWaitMs));
        EXPECT_EQ(output.frames, rendered);
        awaitTask(facade->sessionClose(session));
        ASSERT_TRUE(QTest::qWaitFor([this] { return done; }, kTestWaitMs));
    }
    core.setFlag("main_has_gpu_texture_render", nullptr);
}

} // namespace
