#pragma once

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

// The one line of text of a page that its subsystem has not filled yet.
inline QLabel* addPageTitle(QWidget* page, const QString& title) {
    auto layout = new QVBoxLayout(page);
    auto label = new QLabel(title, page);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return label;
}
