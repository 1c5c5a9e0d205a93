#pragma once

#include <cstdint>
#include <string>

namespace standin {

// "1.2.10" -> a number that grows with the version: up to four dot-separated parts (a "+build"
// suffix counts as the fourth), each read as digits and capped at 65535.
std::int64_t versionToNumber(const std::string& version);

// Edition flags, installation and update (recorded, never run), application facts, languages,
// and the theme and language changes that reach the other windows.
void registerEditionAndFactOperations();

} // namespace standin
