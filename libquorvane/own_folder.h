#pragma once

#include <filesystem>

namespace standin {

// The folder of the file holding the stand-in's code (its shared library, or a program linked with
// it), where its companion files are; empty when it cannot be told.
std::filesystem::path ownFolder();

} // namespace standin
