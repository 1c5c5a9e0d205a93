/*
 * Turns the core's install defaults into the page's choices, turns the choices back into option
 * text, and builds the target path from a picked folder.
 */
#include "models/install_options.h"

#include <QDir>

#include <nlohmann/json.hpp>

namespace {
// Non-string values are compared by their JSON text, so the number 0 and the string "0" both read
// as "0". A missing key gives an empty text.
QString textOf(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}
} // namespace

InstallOptions InstallOptions::fromCoreJson(const QString& json) {
    InstallOptions options;
    // With exceptions off, malformed text yields a discarded value, which is no object and so
    // leaves the defaults.
    const auto object = nlohmann::ordered_json::parse(json.toStdString(), nullptr, false);
    if (!object.is_object()) return options;
    options.startMenu = textOf(object, "STARTMENUSHORTCUTS") != u"0"_qs;
    options.desktopIcon = textOf(object, "DESKTOPSHORTCUTS") != u"0"_qs;
    options.installPrinter = textOf(object, "PRINTER") == u"1"_qs;
    return options;
}

QString InstallOptions::optionText() const {
    QString text;
    if (startMenu) text += u" startmenu"_qs;
    if (desktopIcon) text += u" desktopicon"_qs;
    if (installPrinter) text += u" printer"_qs;
    return text;
}

QString installPathIn(const QString& pickedFolder, const QString& appName) {
    QString folder = QDir::toNativeSeparators(pickedFolder);
    const QChar separator = QDir::separator();
    if (!folder.endsWith(separator)) folder += separator;
    return folder + appName;
}
