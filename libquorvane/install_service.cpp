/*
 * Simulates an installer with plain files: the install call checks its input, writes the chosen
 * entries into the target folder and last saves a record in the home folder. Because a failed
 * write throws before that point, a record is saved only for a complete installation, and its
 * presence makes the installed check answer true. Inside the runner, installing or declining to
 * install also starts a new runner and then ends this process, in that order.
 */
#include "install_service.h"

#include "json_document.h"
#include "process_handoff.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_home.h"
#include "standin_log.h"

#include <fstream>
#include <set>
#include <sstream>

namespace standin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultAppName = "Kestrune";

std::string appName() {
    return config::text("app_name", kDefaultAppName);
}

fs::path recordFile() {
    return standinHome() / "installation.json";
}

// The options the installer knows, each with the file it leaves in the folder.
struct InstallOption {
    std::string_view word;
    std::string_view file;
};
constexpr InstallOption kOptions[] = {
    {"startmenu", "shortcuts/Start Menu.lnk"},
    {"desktopicon", "shortcuts/Desktop.lnk"},
    {"printer", "printer/printer.inf"},
};

// Splits on whitespace, so leading or repeated blanks do not matter, empty text chooses nothing
// and a word given twice counts once. One unknown word rejects the whole text.
std::set<std::string> parseOptions(const std::string& text) {
    std::set<std::string> chosen;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        bool known = false;
        for (const auto& option : kOptions)
            known = known || word == option.word;
        if (!known) throw CoreFailure("invalid_argument", "Unknown install option " + word);
        chosen.insert(word);
    }
    return chosen;
}

void writeText(const fs::path& file, const std::string& text) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write that fails only at that moment, on a full disk for
    // example, still shows in the stream state tested next.
    out.close();
    if (error || !out) throw CoreFailure("write_failed", "Cannot write " + file.string());
}

std::string defaultInstallPath() {
    return (standinHome() / "Program Files" / appName()).string();
}

} // namespace

// A missing record file loads as an empty object, so the "path" key is what tells an installation
// from none.
Json installationRecord() {
    const Json record = loadJsonObject(recordFile());
    return record.contains("path") ? record : Json();
}

void installInto(const std::string& optionText, const std::string& folder) {
    requireUtf8(folder, "install path");
    const fs::path target(folder);
    // A string can carry a NUL but a system path ends at it, so the files would land in another
    // folder than the one recorded.
    if (folder.empty() || !target.is_absolute() || folder.find('\0') != std::string::npos)
        throw CoreFailure("invalid_argument", "The install folder must be an absolute path");
    // Parsed before the first write, so an unknown option leaves nothing behind in the folder.
    const auto chosen = parseOptions(optionText);
    const std::string name = appName();
    const std::string version = config::text("main_get_version", "1.5.0");
    writeText(target / name, "Simulated installation of " + name + " " + version + "\n");
    Json manifest{{"app", name}, {"version", version}, {"options", Json::array()}};
    // Walks the table, not the chosen set, so the manifest keeps table order: "desktopicon
    // startmenu" is recorded as startmenu, desktopicon.
    for (const auto& option : kOptions) {
        if (!chosen.contains(std::string(option.word))) continue;
        manifest["options"].push_back(option.word);
        writeText(target / option.file, name + "\n");
    }
    writeText(target / "install.json", manifest.dump(2) + "\n");
    saveJsonObject(recordFile(), Json{{"path", target.string()}, {"options", manifest["options"]}});
    log("installed into " + target.string());
}

void registerInstallOperations() {
    serveCall("main_is_installed", [](const Args&) {
        return Json(config::flag("main_is_installed", false) || !installationRecord().is_null());
    });
    serveCall("install_install_options", [](const Args&) {
        const Json options = config::value("install_install_options");
        // A configured value that is not an object still answers the text of an empty one.
        return Json(options.is_object() ? options.dump() : "{}");
    });
    serveCall("install_install_path",
              [](const Args&) { return Json(config::text("install_install_path", defaultInstallPath())); });
    serveCall("install_install_me", [](const Args& args) {
        installInto(argText(args, 0), argText(args, 1));
        // The real installer ends the install window and starts the installed copy.
        if (runsInsideRunner()) {
            startRunner({});
            endProcess();
        }
        return Json();
    });
    serveCall("install_run_without_install", [](const Args&) {
        log("running without installation");
        if (runsInsideRunner()) {
            startRunner({});
            endProcess();
        }
        return Json();
    });
    serveCall("main_goto_install", [](const Args&) {
        if (runsInsideRunner()) return Json(startRunner({"--install"}));
        log("installation asked; outside the runner no install window is started");
        return Json(true);
    });
}

} // namespace standin
