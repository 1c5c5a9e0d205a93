#pragma once

#include <QRegularExpression>
#include <QString>

// A translation key as the code writes it, shown raw: snake or kebab case without blanks
// ("id_input_tip", "swap-left-right-mouse"), or words run together in camel case ("ScrollAuto").
inline bool looksLikeKey(const QString& text) {
    static const QRegularExpression snakeOrKebab(QStringLiteral("^[a-z0-9]+([_-][a-z0-9]+)+$"));
    static const QRegularExpression camel(QStringLiteral("^[A-Z][a-z]+([A-Z][a-z]+)+$"));
    const QString trimmed = text.trimmed();
    return snakeOrKebab.match(trimmed).hasMatch() || camel.match(trimmed).hasMatch();
}
