// A core library for the runner's tests: the four start-up exports with behaviour chosen by the
// environment. FAKE_CORE_NO_ENTRY / FAKE_CORE_NO_FREE build variants that lack an export.
//   FAKE_CORE_MODE     "null": the entry returns null; "zero": an empty array; otherwise the strings
//   FAKE_CORE_STRINGS  the strings the entry returns, separated by '\n'
//   FAKE_CORE_LOG      a file that records each free_c_args call
//   FAKE_CORE_NO_INSTALL "1": installation is disabled
//   FAKE_CORE_APP_NAME the application name; FAKE_CORE_APP_NAME_FAIL "1": the name call fails
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
char** returnedArray = nullptr;
} // namespace

extern "C" {
#ifndef FAKE_CORE_NO_ENTRY
__attribute__((visibility("default"))) char** quorvane_core_main_args(int32_t* count) {
    const auto mode = env("FAKE_CORE_MODE");
    if (mode == "null") return nullptr;
    std::vector<std::string> strings;
    if (mode != "zero") {
        const auto text = env("FAKE_CORE_STRINGS");
        size_t start = 0;
        while (!text.empty() && start <= text.size()) {
            const auto end = text.find('\n', start);
            strings.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    returnedArray = static_cast<char**>(std::calloc(strings.size() + 1, sizeof(char*)));
    for (size_t i = 0; i < strings.size(); ++i)
        returnedArray[i] = strdup(strings[i].c_str());
    *count = static_cast<int32_t>(strings.size());
    return returnedArray;
}
#endif

#ifndef FAKE_CORE_NO_FREE
__attribute__((visibility("default"))) void free_c_args(char** strings, int32_t count) {
    if (const auto log = env("FAKE_CORE_LOG"); !log.empty())
        std::ofstream(log, std::ios::app)
            << "free_c_args " << count << (strings == returnedArray ? " same" : " other") << "\n";
    for (int32_t i = 0; i < count; ++i)
        std::free(strings[i]);
    std::free(strings);
}
#endif

__attribute__((visibility("default"))) int32_t quorvane_is_disable_installation() {
    return env("FAKE_CORE_NO_INSTALL") == "1" ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t get_quorvane_app_name(char16_t* buffer, int32_t length) {
    if (env("FAKE_CORE_APP_NAME_FAIL") == "1") {
        buffer[0] = u'X'; // must not be taken
        return 1;
    }
    const auto name = env("FAKE_CORE_APP_NAME");
    if (name.empty()) return 1;
    int32_t i = 0;
    for (; i < length - 1 && i < static_cast<int32_t>(name.size()); ++i)
        buffer[i] = static_cast<char16_t>(name[i]);
    buffer[i] = u'\0';
    return 0;
}
}
