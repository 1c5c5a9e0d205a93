#pragma once

#include <QColor>
#include <QString>

#include <functional>

class CustomAlertDialog;
class QBoxLayout;
class QVBoxLayout;
class QObject;
class QCheckBox;
class QUuid;
class QLabel;
class QProgressBar;
class QWidget;
class WindowUi;

// Small pieces shared by the session dialogs.

// The property that names a session dialog's frame (its object name keeps the frame's style).
inline constexpr const char* kDialogNameProperty = "dialogName";

// A centred title: an icon (from the icon set, tinted) and, 10 to its right, the translated text.
QWidget* dialogTitle(const WindowUi* ui, const QString& text, const QString& iconName = {},
                     QColor iconColor = QColor());
// Makes a dialog's content column ask for at least `width` (the frame sizes content by its hint).
void reserveContentWidth(QBoxLayout* column, int width);
// A dialog's content: a widget holding `column`, a column without margins whose parts stand
// `spacing` apart (-1: the style's), that asks for at least `width`.
QWidget* dialogColumn(QVBoxLayout*& column, int width, int spacing = -1);
// A translated description: plain text of `pixelSize`, wrapped.
QLabel* dialogDescription(const WindowUi* ui, const QString& key, int pixelSize = 16);
// A compact check box with a translated label; `onToggled` gets the new state.
QCheckBox* dialogCheckBox(const WindowUi* ui, const QString& key, bool checked,
                          std::function<void(bool)> onToggled);
// A session dialog's frame with Cancel and OK (Enter submits, Escape cancels), named by `name`;
// `state`, the dialog's own data, goes with the frame.
CustomAlertDialog* okCancelDialog(const WindowUi* ui, QWidget* title, QWidget* body, std::function<void()> submit,
                                  std::function<void()> cancel, const QString& name, QObject* state = nullptr);
// The thin indeterminate bar a dialog shows under its content while it works; hidden at first.
QProgressBar* dialogProgressBar();
// A translated tip line: plain text of `pixelSize`, wrapped, selectable.
QLabel* dialogTip(const WindowUi* ui, const QString& key, int pixelSize = 12);
// A dialog's error line named `name`: plain text in the theme's error colour, wrapped, selectable;
// hidden until there is an error to show.
QLabel* dialogErrorLabel(const WindowUi* ui, const QString& name);
// The style sheet of a multi-line field, drawn like the dialog's single-line fields.
QString dialogTextAreaStyle(const WindowUi* ui);
// A rounded chip with a rule's name: green while `met`, pink otherwise.
QLabel* ruleChip(const QString& name);
void setRuleChipMet(QLabel* chip, bool met);
// The session's tag for a dialog: the session id and a suffix ("-wait-uac", "-" + type, ...).
QString sessionDialogTag(const QUuid& sessionId, const QString& suffix);
