/*
 * Converts peer ids between the grouped form on screen and the blank-free form used for
 * connecting. Grouping first removes the blanks, so text that is already grouped comes out the
 * same and can be formatted again on each keystroke. The validator runs typed text through it and
 * moves the caret to match.
 */
#include "common/formatter/id_formatter.h"

#include <QStringList>

namespace {
// The id syntax of the core: an optional sign, decimal in 64 signed bits, or a "0x" literal.
bool isInteger(const QString& text) {
    auto digits = QStringView(text);
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.mid(1);
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) {
        bool ok = false;
        (void)digits.mid(2).toULongLong(&ok, 16);
        return ok;
    }
    if (digits.isEmpty()) return false;
    // QChar also counts digits of other scripts, so the ASCII bound is needed.
    for (const auto c : digits)
        if (!c.isDigit() || c.unicode() > 127) return false;
    bool ok = false;
    // Catches digit strings that overflow 64 bits.
    text.toLongLong(&ok, 10);
    return ok;
}
} // namespace

QString trimID(const QString& id) {
    QString result = id;
    result.remove(u' ');
    return result;
}

QString formatID(const QString& id) {
    auto rest = trimID(id);
    QString suffix;
    if (rest.endsWith(u"\\r") || rest.endsWith(u"/r")) {
        suffix = rest.right(2);
        rest.chop(2);
    }
    if (!isInteger(rest)) return id;
    if (rest.size() <= 3) return rest + suffix;
    QStringList groups;
    qsizetype first = rest.size() % 3;
    // The first group takes the remainder: "1234567" gives "1 234 567", while "123456" has none
    // and starts with a full group.
    if (first == 0) first = 3;
    groups.append(rest.left(first));
    for (qsizetype i = first; i < rest.size(); i += 3)
        groups.append(rest.mid(i, 3));
    return groups.join(u' ') + suffix;
}

void TextEditingController::setText(const QString& text) {
    // An unchanged text emits nothing, which ends the echo between a controller and a field bound
    // to each other.
    if (_text == text) return;
    _text = text;
    emit textChanged(_text);
}

TextEditingValue IDTextInputFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                        const TextEditingValue& newValue) {
    if (newValue.text.isEmpty()) {
        auto empty = newValue;
        empty.text.clear();
        empty.selectionBase = empty.selectionExtent = 0;
        return empty;
    }
    if (newValue.text == oldValue.text) return newValue;
    auto formatted = newValue;
    formatted.text = formatID(newValue.text);
    // Counts from the end: "1234" with the caret after the 2 becomes "1 234" with the caret at 5 -
    // (4 - 2) = 3, still before the "34".
    const auto caret = std::max<qsizetype>(
        0, formatted.text.size() - (newValue.text.size() - std::max(0, newValue.selectionExtent)));
    formatted.selectionBase = formatted.selectionExtent = static_cast<int>(caret);
    return formatted;
}

QValidator::State IDTextInputFormatter::validate(QString& input, int& pos) const {
    TextEditingValue typed{input, pos, pos};
    const auto result = formatEditUpdate(TextEditingValue{_lastText}, typed);
    input = result.text;
    pos = result.selectionExtent;
    _lastText = input;
    // Typing is never blocked here; the text is only rewritten.
    return Acceptable;
}
