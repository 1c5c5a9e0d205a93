#pragma once

#include "common/translate.h"

#include <QRegularExpression>
#include <QString>

// A rule a typed text must meet, listed as a chip that turns green when met. `name` is the chip's
// text through the window's translator. Lengths count UTF-16 code units.
class ValidationRule {
public:
    virtual ~ValidationRule() = default;
    virtual QString name(const Translator& tr) const = 0;
    virtual bool validate(const QString& value) const = 0;
};

class LengthRangeValidationRule : public ValidationRule {
public:
    LengthRangeValidationRule(int min, int max) : _min(min), _max(max) {}
    QString name(const Translator& tr) const override;
    bool validate(const QString& value) const override;

private:
    int _min;
    int _max;
};

class RegexValidationRule : public ValidationRule {
public:
    RegexValidationRule(QString label, const QString& pattern)
        : _label(std::move(label)), _pattern(pattern) {}
    QString name(const Translator& tr) const override { return translate(tr, _label); }
    // An empty text never passes, even for a pattern that matches it.
    bool validate(const QString& value) const override;

private:
    QString _label;
    QRegularExpression _pattern;
};

class MinCharactersValidationRule : public ValidationRule {
public:
    explicit MinCharactersValidationRule(int minCount) : _minCount(minCount) {}
    QString name(const Translator& tr) const override;
    bool validate(const QString& value) const override { return value.size() >= _minCount; }

private:
    int _minCount;
};

class DigitValidationRule : public ValidationRule {
public:
    QString name(const Translator& tr) const override { return translate(tr, u"digit"_qs); }
    bool validate(const QString& value) const override;
};

// Some character is its own upper-case form and differs from its lower-case form (full Unicode
// case mapping per code point, so digits, signs and "ß" do not count).
class UppercaseValidationRule : public ValidationRule {
public:
    QString name(const Translator& tr) const override { return translate(tr, u"uppercase"_qs); }
    bool validate(const QString& value) const override;
};

class LowercaseValidationRule : public ValidationRule {
public:
    QString name(const Translator& tr) const override { return translate(tr, u"lowercase"_qs); }
    bool validate(const QString& value) const override;
};
