// Option-store files as found on disk: loaded, read and written through the stand-in's store.
#include "fuzz_input.h"
#include "option_store.h"
#include "operation_registry.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

// Made once per process, on the first call, and named after the process id, so that fuzzers
// running side by side keep their files apart.
const fs::path& folder() {
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / ("kestrune-fuzz-options-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto key = in.bytes(64).toStdString();
    const auto file = folder() / "options.json";
    {
        // The enclosing block closes, and so flushes, the stream before the store opens the file;
        // truncating drops the previous input's text.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const auto rest = in.rest();
        out.write(rest.constData(), rest.size());
    }
    try {
        standin::OptionStore store(file, std::make_shared<standin::SecretBox>(folder() / "key"));
        store.values();
        store.get(key);
        store.get("password");
        // With an empty key the write goes to "k", while the reads around it still ask for the
        // empty key.
        store.set(key.empty() ? "k" : key, "v");
        store.get(key);
    } catch (const standin::CoreFailure&) {
    }
    return 0;
}
