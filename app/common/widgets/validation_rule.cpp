/*
 * Checks a text against single rules and builds the translated names of some of them. Lengths
 * count UTF-16 units and digits are plain 0 to 9, while letter case is judged per code point.
 */
#include "validation_rule.h"

#include <algorithm>

namespace {

// Calls `test` with each code point of `value` as a text of its own; true when one passes.
template <typename F> bool anyCodePoint(const QString& value, F test) {
    // Whole code points keep surrogate pairs together, so letters stored as two units still have a
    // case.
    for (const char32_t codePoint : value.toUcs4()) {
        const QString character = QString::fromUcs4(&codePoint, 1);
        if (test(character)) return true;
    }
    return false;
}

} // namespace

QString LengthRangeValidationRule::name(const Translator& tr) const {
    // The numbers go in after translation, so each language can place them freely.
    return translate(tr, u"length %min% to %max%"_qs)
        .replace(u"%min%"_qs, QString::number(_min))
        .replace(u"%max%"_qs, QString::number(_max));
}

bool LengthRangeValidationRule::validate(const QString& value) const {
    return value.size() >= _min && value.size() <= _max;
}

bool RegexValidationRule::validate(const QString& value) const {
    // An empty text fails even if the pattern would accept it; otherwise a match anywhere is
    // enough unless the pattern is anchored.
    return !value.isEmpty() && _pattern.match(value).hasMatch();
}

QString MinCharactersValidationRule::name(const Translator& tr) const {
    return translate(tr, u"length>="_qs + QString::number(_minCount));
}

bool DigitValidationRule::validate(const QString& value) const {
    return std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool UppercaseValidationRule::validate(const QString& value) const {
    // The second test rules out characters without case: "1" equals its own upper and lower form.
    return anyCodePoint(value, [](const QString& c) { return c.toUpper() == c && c.toLower() != c; });
}

bool LowercaseValidationRule::validate(const QString& value) const {
    return anyCodePoint(value, [](const QString& c) { return c.toLower() == c && c.toUpper() != c; });
}
