#pragma once

class QWidget;
class WindowUi;

// The title row of the connection page's ID panel: "Control Remote Desktop" on one line (its font
// shrinks to fit, down to 12 pixels) and a help icon whose tooltip explains the ID field.
QWidget* getConnectionPageTitle(WindowUi* ui);
