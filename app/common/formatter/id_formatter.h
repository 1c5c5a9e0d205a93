#pragma once

#include <QObject>
#include <QString>
#include <QValidator>

// Peer ids are shown grouped in threes ("123 456 789") and used without blanks.

// Groups a numeric id in threes, keeping a "\r" or "/r" suffix apart; any other text is returned
// unchanged, blanks included.
QString formatID(const QString& id);
// Removes every space.
QString trimID(const QString& id);

// The text, selection and composing range of an edit field.
struct TextEditingValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;
    bool operator==(const TextEditingValue&) const = default;
};

// The text controller of an edit field, as a model: pages bind it to their QLineEdit.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString text() const { return _text; }
    void setText(const QString& text);

signals:
    void textChanged(const QString& text);

private:
    QString _text;
};

// The controller of a peer-id field: `id` is the text without blanks; setting it shows it grouped.
class IDTextEditingController : public TextEditingController {
    Q_OBJECT
public:
    using TextEditingController::TextEditingController;

    QString id() const { return trimID(text()); }
    void setId(const QString& id) { setText(formatID(id)); }
};

// Keeps a peer-id field grouped while the user types; the caret keeps its distance from the end.
class IDTextInputFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    static TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                             const TextEditingValue& newValue);

    State validate(QString& input, int& pos) const override;

private:
    mutable QString _lastText;
};
