/*
 * Shows a notice about a preset password, filled in by an asynchronous check. The constructor puts
 * up a busy indicator and starts load(), which asks the hook and then picks an error label, the
 * yellow box or nothing. Each change goes through showContent(), which keeps the content widget,
 * the state and the stateChanged signal in step.
 */
#include "preset_password_warning.h"

#include "custom_alert_dialog.h"
#include "detach.h"
#include "window_ui.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr QRgb kWarningYellow = 0xFFFFEB3B;
constexpr int kWarningTitlePx = 18;

QWidget* presetWarningBox(const WindowUi* ui) {
    auto box = new QWidget;
    // The style sheet selects the box by this name, so the yellow stays off the labels inside it.
    box->setObjectName(u"presetPasswordWarning"_qs);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(u"QWidget#presetPasswordWarning { background: %1; } QLabel { color: red; }"_qs.arg(
        cssColor(QColor::fromRgba(kWarningYellow))));
    auto layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto title = new QLabel(ui->tr(u"Security Alert"_qs));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(kWarningTitlePx);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto text = new QLabel(ui->tr(u"preset_password_warning"_qs));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    return box;
}

} // namespace

PresetPasswordWarning::PresetPasswordWarning(WindowUi* ui, QWidget* parent)
    : QWidget(parent), _ui(ui), _layout(new QVBoxLayout(this)) {
    _layout->setContentsMargins(0, 0, 0, 0);
    showContent(State::waiting, new BusyIndicator);
    detach(load(), u"[PresetPasswordWarning] "_qs);
}

QCoro::Task<> PresetPasswordWarning::load() {
    // The widget may be destroyed while the hook is awaited, so self is checked before a member is
    // touched again.
    QPointer<PresetPasswordWarning> self = this;
    bool preset = false;
    QString failure;
    try {
        if (_ui->hooks.isPresetPassword) preset = co_await _ui->hooks.isPresetPassword();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        // An empty failure means success below, so an exception without text still needs a
        // message.
        if (failure.isEmpty()) failure = u"unknown error"_qs;
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        auto label = new QLabel(u"Error: "_qs + failure);
        label->setTextFormat(Qt::PlainText);
        showContent(State::failed, label);
    } else if (preset && _ui->buildinOption(u"remove-preset-password-warning"_qs) == u"N"_qs) {
        showContent(State::warning, presetWarningBox(_ui));
    } else {
        showContent(State::none, nullptr);
    }
}

void PresetPasswordWarning::showContent(State state, QWidget* content) {
    if (_content) _content->deleteLater();
    _content = content;
    if (content) _layout->addWidget(content);
    // Set before the signal so that a receiver calling state() reads the new value.
    _state = state;
    emit stateChanged(state);
}

QWidget* buildPresetPasswordWarning(WindowUi* ui, QWidget* parent) {
    return new PresetPasswordWarning(ui, parent);
}
