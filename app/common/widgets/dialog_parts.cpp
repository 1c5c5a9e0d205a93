/*
 * Builds the titles, text lines, fields' styles, chips and button frame that dialogs are assembled
 * from. The widgets are created without a parent, so the caller must put them into a layout or
 * otherwise own them. Most texts are translation keys looked up while building, but a chip's name
 * is shown as given. Theme colours are likewise read once, at the time of the call, whereas the
 * chips use fixed colours.
 */
#include "dialog_parts.h"

#include "custom_alert_dialog.h"
#include "images.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QUuid>
#include <QVBoxLayout>

namespace {
constexpr int kTitleIconSize = 24;
constexpr int kTitleFontPx = 21;
constexpr int kCheckBoxFontPx = 14;
constexpr int kProgressHeight = 4;
constexpr int kChipFontPx = 12;
constexpr QRgb kChipMet = 0xFF4CAF50;
constexpr QRgb kChipUnmet = 0xFFF48FB1;
constexpr QRgb kChipText = 0xFF000000;
} // namespace

QWidget* dialogTitle(const WindowUi* ui, const QString& text, const QString& iconName, QColor iconColor) {
    auto title = new QWidget;
    auto row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Equal stretches here and after the label keep the icon and text centred together.
    row->addStretch();
    if (!iconName.isEmpty()) {
        auto icon = new QLabel;
        icon->setFixedSize(kTitleIconSize, kTitleIconSize);
        // An invalid colour, which is the default, is passed on as no tint. The pixel ratio lets
        // the icon be drawn for the screen's scale.
        icon->setPixmap(svgPixmap(u":/assets/icons/%1.svg"_qs.arg(iconName), QSize(kTitleIconSize, kTitleIconSize),
                                  iconColor.isValid() ? std::optional<QColor>(iconColor) : std::nullopt,
                                  icon->devicePixelRatioF()));
        row->addWidget(icon);
    }
    auto label = new QLabel(ui->tr(text));
    label->setObjectName(u"dialogTitle"_qs);
    // Plain text makes any markup in the translated text appear literally instead of being
    // rendered.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(kTitleFontPx);
    label->setFont(font);
    row->addWidget(label);
    row->addStretch();
    return title;
}

void reserveContentWidth(QBoxLayout* column, int width) {
    auto strut = new QWidget;
    // An invisible strip of no height: its fixed width is enough to raise the column's minimum
    // width and size hint.
    strut->setFixedSize(width, 0);
    column->addWidget(strut);
}

// `column` is an output: whatever it held is overwritten with the new layout, which the returned
// widget owns. The caller adds its parts below the strip that reserves the width.
QWidget* dialogColumn(QVBoxLayout*& column, int width, int spacing) {
    auto body = new QWidget;
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    reserveContentWidth(column, width);
    return body;
}

QLabel* dialogDescription(const WindowUi* ui, const QString& key, int pixelSize) {
    auto label = new QLabel(ui->tr(key));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

QCheckBox* dialogCheckBox(const WindowUi* ui, const QString& key, bool checked,
                          std::function<void(bool)> onToggled) {
    auto box = new QCheckBox(ui->tr(key));
    // Set before the connection is made, so the initial state doesn't call `onToggled`.
    box->setChecked(checked);
    QFont font = box->font();
    font.setPixelSize(kCheckBoxFontPx);
    box->setFont(font);
    if (onToggled) QObject::connect(box, &QCheckBox::toggled, box, [onToggled](bool on) { onToggled(on); });
    return box;
}

QProgressBar* dialogProgressBar() {
    auto progress = new QProgressBar;
    progress->setObjectName(u"dialogProgress"_qs);
    // A range from 0 to 0 puts the bar into Qt's busy mode, without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(kProgressHeight);
    // Hidden explicitly, so showing the dialog doesn't reveal it; the caller has to show it when
    // work starts.
    progress->setVisible(false);
    return progress;
}

QLabel* dialogTip(const WindowUi* ui, const QString& key, int pixelSize) {
    auto label = dialogDescription(ui, key, pixelSize);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* dialogErrorLabel(const WindowUi* ui, const QString& name) {
    auto error = new QLabel;
    error->setObjectName(name);
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error->setStyleSheet(u"color: %1;"_qs.arg(cssColor(MyTheme::theme(ui->brightness()).error)));
    error->setVisible(false);
    return error;
}

QString dialogTextAreaStyle(const WindowUi* ui) {
    const auto& theme = MyTheme::theme(ui->brightness());
    // The unfocused border is transparent but still 1px wide, so the text doesn't shift when the
    // focus colours it.
    return u"QPlainTextEdit { background: %1; color: %2; border: 1px solid transparent; border-radius: 8px;"
           " padding: 4px; } QPlainTextEdit:focus { border: 1px solid %3; }"_qs
        .arg(cssColor(theme.inputFill), cssColor(theme.text), cssColor(theme.primary));
}

QLabel* ruleChip(const QString& name) {
    auto chip = new QLabel(name);
    chip->setObjectName(u"ruleChip"_qs);
    chip->setTextFormat(Qt::PlainText);
    QFont font = chip->font();
    font.setPixelSize(kChipFontPx);
    chip->setFont(font);
    // A new chip starts as unmet, which also gives it its first style sheet.
    setRuleChipMet(chip, false);
    return chip;
}

void setRuleChipMet(QLabel* chip, bool met) {
    chip->setProperty("met", met);
    // The selector matches the object name given by ruleChip(), so a label with another name would
    // stay unstyled. The whole sheet is replaced at each change of state.
    chip->setStyleSheet(u"QLabel#ruleChip { background: %1; color: %2; border-radius: 10px; padding: 3px 10px; }"_qs
                            .arg(cssColor(QColor::fromRgba(met ? kChipMet : kChipUnmet)),
                                 cssColor(QColor::fromRgba(kChipText))));
}

QString sessionDialogTag(const QUuid& sessionId, const QString& suffix) {
    // The id is written with its hyphens but no braces, so a suffix such as "-wait-uac" follows
    // its last digit directly.
    return sessionId.toString(QUuid::WithoutBraces) + suffix;
}

CustomAlertDialog* okCancelDialog(const WindowUi* ui, QWidget* title, QWidget* body, std::function<void()> submit,
                                  std::function<void()> cancel, const QString& name, QObject* state) {
    CustomAlertDialog::Params params;
    params.title = title;
    params.content = body;
    // The buttons take copies here, before both callbacks are moved into the parameters below.
    // Moving first could leave the buttons with empty callbacks, and a button without one is
    // disabled.
    params.actions = {dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true}), dialogButton(ui, u"OK"_qs, submit)};
    params.onSubmit = std::move(submit);
    params.onCancel = std::move(cancel);
    auto dialog = new CustomAlertDialog(std::move(params));
    dialog->setProperty(kDialogNameProperty, name);
    // `state` is deleted later, from the event loop, and so outlasts the frame's own destruction.
    // Being the receiver, it also drops the connection if it is destroyed first.
    if (state) QObject::connect(dialog, &QObject::destroyed, state, &QObject::deleteLater);
    return dialog;
}
