// File listings from a peer ("file_dir" events and their JSON texts), sorted as the page sorts them.
#include "models/file_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto sort = SortBy(data[0] % 4);
    const bool flags = data[0] & 4;
    const auto text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        auto listing = FileDirectory::fromJsonText(text);
        listing.format(flags, sort);
        listing.changeSortStyle(sort, !flags);
    } catch (const std::exception&) {
    }
    return 0;
}
