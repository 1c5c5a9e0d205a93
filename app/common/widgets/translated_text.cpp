/*
 * Keeps widget texts in step with the window's language. Each binding is a small child object of
 * its widget that applies the translation at once and again on a language change; the bindTr
 * functions only supply the setter for one kind of text.
 */
#include "common/widgets/translated_text.h"

#include "window_ui.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace {
// A child of the widget: the language-change notice that reaches the widget reaches its children.
class TranslatedText : public QObject {
public:
    TranslatedText(QWidget* widget, WindowUi* ui, QString source, std::function<void(const QString&)> apply)
        : QObject(widget), _ui(ui), _source(std::move(source)), _apply(std::move(apply)) {
        update();
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) update();
        return QObject::event(event);
    }

private:
    // Once the window object is gone, the untranslated source is applied.
    void update() { _apply(_ui ? _ui->tr(_source) : _source); }

    QPointer<WindowUi> _ui;
    QString _source;
    std::function<void(const QString&)> _apply;
};
} // namespace

// The widget owns the binding as its parent. A second binding of the same text does not replace
// the first: both keep reacting.
void bindTranslated(QWidget* widget, WindowUi* ui, QString source, std::function<void(const QString&)> apply) {
    new TranslatedText(widget, ui, std::move(source), std::move(apply));
}

void bindTrText(QLabel* label, WindowUi* ui, QString source) {
    // The lambda can hold the bare label, because the binding is the label's child and does not
    // outlive it.
    bindTranslated(label, ui, std::move(source), [label](const QString& text) { label->setText(text); });
}

void bindTrText(QAbstractButton* button, WindowUi* ui, QString source) {
    bindTranslated(button, ui, std::move(source), [button](const QString& text) { button->setText(text); });
}

void bindTrToolTip(QWidget* widget, WindowUi* ui, QString source) {
    bindTranslated(widget, ui, std::move(source), [widget](const QString& text) { widget->setToolTip(text); });
}

void bindTrPlaceholder(QLineEdit* edit, WindowUi* ui, QString source) {
    bindTranslated(edit, ui, std::move(source), [edit](const QString& text) { edit->setPlaceholderText(text); });
}
