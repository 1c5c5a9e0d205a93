/*
 * Picks the home folder from the environment on each call and tries to create it before handing
 * back its path.
 */
#include "standin_home.h"

#include <cstdlib>
#include <system_error>

namespace standin {

std::filesystem::path standinHome() {
    namespace fs = std::filesystem;
    fs::path home;
    if (const char* chosen = std::getenv("QUORVANE_STANDIN_HOME"); chosen && *chosen) {
        home = chosen;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        home = fs::path(config) / "Kestrune";
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        home = fs::path(user) / ".config" / "Kestrune";
    } else {
        home = fs::temp_directory_path() / "Kestrune";
    }
    std::error_code error;
    // create_directories() answers true only when it made the folder, so a folder that already
    // exists keeps the permissions it has.
    if (fs::create_directories(home, error)) {
        fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return home;
}

} // namespace standin
