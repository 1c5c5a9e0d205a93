#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What a screen reader sees of the toolbar's drop-downs, which are painted widgets in a popup rather
// than a native menu: the button that opens one as a menu button, the popup as a popup menu, each
// row as a menu item, a check box or a radio button with its label and checked state, and
// press/toggle actions that act as a click does.
QAccessibleInterface* toolbarMenuAccessible(const QString& className, QObject* object);

// Installs the factory above once (the toolbar's menu buttons and rows call it).
void installToolbarMenuAccessible();
