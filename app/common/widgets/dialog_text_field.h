#pragma once

#include "observable.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class SvgIcon;
class QLineEdit;

// A filter over what the user typed or pasted: gives the text to keep.
using InputFormatter = std::function<QString(const QString&)>;
// Keeps only the characters 0 to 9.
InputFormatter digitsOnlyFormatter();

// What kind of text a field takes (the input-method hints; plain text when absent).
enum class KeyboardType { text, number, visiblePassword };

// The sizes and colours of the dialog fields.
struct DialogFieldStyle {
    static constexpr int kVerticalPadding = 4;
    static constexpr int kErrorTop = 8;
    static constexpr int kErrorLeft = 12;
    static constexpr int kErrorFontPx = 12;
    static constexpr int kHelperMaxLines = 8;
    static constexpr int kIconSize = 20;
    static constexpr int kTitleTipSize = 14;
    static constexpr QChar kObscuringCharacter = u'\u2022';
};

struct DialogTextFieldOptions {
    QString title;
    std::optional<QString> titleTip; // present: a help mark after the title, with this tooltip
    std::optional<QString> hintText;
    std::optional<QString> helperText;
    std::optional<QString> errorText; // present, also empty: an error line is shown
    QWidget* prefixIcon = nullptr;    // taken over by the field
    QWidget* suffixIcon = nullptr;    // taken over by the field
    bool obscureText = false;
    KeyboardType keyboardType = KeyboardType::text;
    QList<InputFormatter> inputFormatters;
    std::optional<int> maxLength;
};

// The labelled single-line field of every dialog, with a selectable error line under it. The text
// lives in the caller's `controller`, which must outlive the field; the field takes the keyboard
// focus when first shown.
class DialogTextField : public QWidget {
    Q_OBJECT
public:
    DialogTextField(Observable<QString>& controller, DialogTextFieldOptions options,
                    QWidget* parent = nullptr);

    void setErrorText(std::optional<QString> errorText);
    void setObscureText(bool obscure);

    QLineEdit* lineEdit() const { return _edit; }
    QLabel* titleLabel() const { return _title; }
    SvgIcon* titleTipMark() const { return _tipMark; }
    QLabel* helperLabel() const { return _helper; }
    // Hidden while there is no error text.
    QLabel* errorLine() const { return _error; }
    QLabel* counterLabel() const { return _counter; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void alignError();
    void onEdited(const QString& text);
    void showControllerText(const QString& text);
    void updateColors();

    Observable<QString>& _controller;
    DialogTextFieldOptions _options;
    QLineEdit* _edit;
    QLabel* _title;
    SvgIcon* _tipMark = nullptr;
    QLabel* _helper;
    QLabel* _counter;
    QLabel* _error;
    bool _syncing = false;
    bool _focusedOnce = false;
};
