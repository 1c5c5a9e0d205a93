#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;
class WindowUi;

// A text of a widget in the window's language: `apply` gets the translation of `source` now and
// again each time the window is rebuilt for a language change (the language-change notice reaches
// every widget of the window). The binding lives as long as the widget.
void bindTranslated(QWidget* widget, WindowUi* ui, QString source, std::function<void(const QString&)> apply);

void bindTrText(QLabel* label, WindowUi* ui, QString source);
void bindTrText(QAbstractButton* button, WindowUi* ui, QString source);
void bindTrToolTip(QWidget* widget, WindowUi* ui, QString source);
void bindTrPlaceholder(QLineEdit* edit, WindowUi* ui, QString source);
