#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

// The frame every settings page shares: its margins, the gap between its sections and its title.
namespace settings_page {

constexpr int kMargin = 24;
constexpr int kSectionGap = 16;
constexpr int kTitleFontPx = 21;

// Lays `page` out as a column that starts with `title` (already translated); returns the column.
inline QVBoxLayout* frame(QWidget* page, const QString& title) {
    auto column = new QVBoxLayout(page);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSectionGap);
    auto label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(kTitleFontPx);
    label->setFont(font);
    column->addWidget(label);
    return column;
}

} // namespace settings_page
