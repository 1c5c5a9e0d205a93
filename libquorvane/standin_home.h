#pragma once

#include <filesystem>

namespace standin {

// The folder that holds every file of the stand-in: QUORVANE_STANDIN_HOME when set, otherwise
// "Kestrune" in the user's configuration folder. Created (mode 0700) on first use.
std::filesystem::path standinHome();

} // namespace standin
