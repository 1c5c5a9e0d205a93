#pragma once

#include "observable.h"

#include <QWidget>

#include <optional>

class DialogTextField;
class QLabel;
class QToolButton;
class WindowUi;

// A dialog field for a secret: a lock before the text and a button that shows or hides it (hidden at
// start). `title` and `hintText` are translation keys ("Password", "Enter your password" when
// absent); `errorText` is shown as given.
class PasswordWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool autoFocus = false;
        std::optional<QString> title;
        std::optional<QString> hintText;
        std::optional<QString> errorText;
    };
    PasswordWidget(WindowUi* ui, Observable<QString>& controller, Options options, QWidget* parent = nullptr);

    bool isTextVisible() const { return _visible; }
    void setErrorText(std::optional<QString> errorText);

    DialogTextField* field() const { return _field; }
    QToolButton* visibilityButton() const { return _toggle; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void setTextVisible(bool visible);
    void updateIcons();

    DialogTextField* _field;
    QToolButton* _toggle;
    QLabel* _lock;
    bool _visible = false;
};
