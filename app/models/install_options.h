#pragma once

#include <QString>

// The choices of the install page, read from the core's default options and handed back to the
// core's installer as its option text.
struct InstallOptions {
    bool startMenu = true;
    bool desktopIcon = true;
    bool installPrinter = false;

    // From the JSON of `install_install_options`: "STARTMENUSHORTCUTS" and "DESKTOPSHORTCUTS" are
    // on unless "0", "PRINTER" only when "1". Missing keys and unreadable text give the defaults.
    static InstallOptions fromCoreJson(const QString& json);
    // " startmenu", " desktopicon", " printer" for each choice, in this order; "" for none.
    QString optionText() const;
};

// The installation folder for a picked parent folder: the folder joined with the application name
// by the platform's separator (no doubled separator after a root or a trailing one).
QString installPathIn(const QString& pickedFolder, const QString& appName);
