/*
 * Asks dladdr which loaded binary contains ownFolder's address and returns that file's folder,
 * symlinks resolved, or an empty path on failure.
 */
#include "own_folder.h"

#include <dlfcn.h>

#include <system_error>

namespace standin {

std::filesystem::path ownFolder() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&ownFolder), &info) || !info.dli_fname) return {};
    std::error_code error;
    const auto file = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path() : file.parent_path();
}

} // namespace standin
