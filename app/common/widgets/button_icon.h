#pragma once

#include <QIcon>
#include <QSize>

class QAbstractButton;

// Gives `button` `icon` at `size`. A button with a text gets the theme's gap between the icon and
// the text (MyTheme::kIconTextGap): the styles leave a few pixels only, and a style sheet's button
// draws its label with a fixed gap of its own, so the gap travels with the icon. Every push button
// with an icon and a text takes its icon from here.
void setButtonIcon(QAbstractButton* button, const QIcon& icon, QSize size);
