#pragma once

// A session's input model on the real stand-in core, with fixed canvas geometry, lock keys and
// clock, reading what reached the core from the stand-in's input call order.
#include "await_task.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/state_model.h"
#include "standin_session_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

class FixedInputGeometry : public InputGeometry {
public:
    CanvasCoords canvasValue;
    std::optional<QRectF> rect = QRectF(0, 0, 1920, 1080);
    bool peerProtected = false;
    QList<QPointF> followed;
    std::optional<WindowLayout> layout;

    FixedInputGeometry() {
        canvasValue.scrollStyle = ScrollStyle::scrollauto;
        canvasValue.size = QSizeF(1920, 1080);
        // Starts with local control held, so pointer moves go out without the jump that regaining
        // control takes.
        setLocalControl(true);
    }
    CanvasCoords canvas() const override { return canvasValue; }
    std::optional<QRectF> remoteRect() const override { return rect; }
    bool isPeerControlProtected() const override { return peerProtected; }
    void followPointer(double x, double y, bool) override { followed << QPointF(x, y); }
    // Finishes without suspending, with the layout set at that moment; an empty one stands for no
    // other windows.
    QCoro::Task<std::optional<WindowLayout>> windowLayout() override { co_return layout; }
};

class InputFixture : public StandinSessionTest {
protected:
    InputFixture() : StandinSessionTest(QStringLiteral("main")) {}

    void SetUp() override {
        context->stateGlobal().inputSource = u"Input source 2"_qs;
        ffi = std::make_unique<FFI>(context);
        ffi->ffiModel().peerInfo().platform = u"Windows"_qs;
        ffi->ffiModel().peerInfo().version = u"1.4.5"_qs;
        makeModel();
        // Drops the calls made while the session and model were set up, so tests count just their
        // own.
        standin.clearInputCallOrder();
    }

    // The callbacks capture the fixture and read its members when called, so a test can change
    // locks or clockMicros between two events. The FFI must exist first, as the model gets a bare
    // pointer to it.
    void makeModel() {
        InputModel::Services services;
        services.lockKeys = [this] { return locks; };
        services.clockMicros = [this] { return clockMicros; };
        model = std::make_unique<InputModel>(ffi.get(), services);
        model->setGeometry(geometry);
    }

    // Starts a camera-view session for the same model.
    void startCameraSession() {
        SessionStartOptions options;
        options.isViewCamera = true;
        ffi->start(u"peer1"_qs, options);
        standin.clearInputCallOrder();
    }

    // The input model's session.
    std::string sid() const { return model->sessionId().toString(QUuid::WithoutBraces).toStdString(); }

    // Every input call that reached the core, as "operation args-after-the-session".
    Json calls() { return standin.inputCallOrder(); }
    // The texts of the mouse messages (parsed), in order.
    std::vector<Json> mouse(const char* operation = "session_send_mouse") {
        // Argument 0 is the session and argument 1 the message text. Parsing makes comparisons
        // blind to key order and spacing.
        std::vector<Json> list;
        for (const auto& call : calls())
            if (call["operation"] == operation) list.push_back(Json::parse(call["args"][1].get<std::string>()));
        return list;
    }
    std::vector<std::string> mouseTexts() {
        // Unparsed, so key order and spacing count in comparisons.
        std::vector<std::string> list;
        for (const auto& call : calls())
            if (call["operation"] == "session_send_mouse") list.push_back(call["args"][1].get<std::string>());
        return list;
    }
    // Key events as [character, usage, lock modes, down].
    std::vector<Json> keys() {
        std::vector<Json> list;
        for (const auto& call : calls())
            if (call["operation"] == "session_handle_frontend_key_event")
                list.push_back(Json::array({call["args"][1], call["args"][2], call["args"][3], call["args"][4]}));
        return list;
    }
    void clear() { standin.clearInputCallOrder(); }

    static KeyInput key(KeyEventKind kind, std::uint32_t usage, LogicalKey logical = LogicalKey::other,
                        QString character = {}) {
        return KeyInput{kind, usage, logical, std::move(character), 0};
    }
    static PointerInput pointer(double x, double y, int buttons = 0,
                                PointerDeviceKind kind = PointerDeviceKind::mouse) {
        return PointerInput{kind, buttons, QPointF(x, y), QPointF(x, y)};
    }

    std::shared_ptr<FixedInputGeometry> geometry = std::make_shared<FixedInputGeometry>();
    std::unique_ptr<InputModel> model;
    LockKeys locks;
    // One second in microseconds; time stands still unless a test adds to it.
    qint64 clockMicros = 1'000'000;
};
