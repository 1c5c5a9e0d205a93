#include "json_document.h"
#include "option_store.h"
#include "standin_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace standin;
using namespace standin::testing;
namespace fs = std::filesystem;

namespace {

class OptionStoreTest : public ::testing::Test {
protected:
    fs::path folder() const { return standinHome(); }
    fs::path file() const { return folder() / "test_options.json"; }
    std::shared_ptr<SecretBox> secrets() const { return std::make_shared<SecretBox>(folder() / "test.key"); }
    std::vector<fs::path> setAside() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder())) {
            if (entry.path().filename().string().starts_with("test_options.json.corrupt-"))
                found.push_back(entry.path());
        }
        return found;
    }
};

TEST_F(OptionStoreTest, ValuesSurviveAFreshStoreAndEmptyResets) {
    {
        OptionStore store(file(), secrets());
        EXPECT_EQ(store.get("never-written"), "");
        store.set("theme", "dark");
        store.set("lang", "fr");
        store.set("lang", "");
    }
    OptionStore reopened(file(), secrets());
    EXPECT_EQ(reopened.get("theme"), "dark");
    EXPECT_EQ(reopened.get("lang"), "");
    EXPECT_EQ(reopened.values(), Json({{"theme", "dark"}}));
}

// Two processes share a home: each store must see the other's change before writing its own.
TEST_F(OptionStoreTest, InterleavedStoresOverOneFileLoseNothing) {
    OptionStore first(file(), secrets());
    OptionStore second(file(), secrets());
    first.set("theme", "dark");
    second.set("lang", "fr");
    first.set("touch-mode", "Y");
    EXPECT_EQ(second.get("touch-mode"), "Y");
    EXPECT_EQ(OptionStore(file(), secrets()).values(),
              Json({{"theme", "dark"}, {"lang", "fr"}, {"touch-mode", "Y"}}));
}

TEST_F(OptionStoreTest, FileHasOwnerOnlyMode) {
    ::umask(0); // even with a permissive umask
    OptionStore store(file(), secrets());
    store.set("theme", "light");
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OptionStoreTest, CorruptFileIsKeptAsideNotOverwritten) {
    const std::pair<const char*, const char*> cases[] = {{"not JSON", "{\"theme\": \"da"},
                                                         {"not an object", "[1, 2]"}};
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        for (const auto& old : setAside())
            fs::remove(old);
        writeFile(file(), content);
        OptionStore store(file(), secrets());
        EXPECT_EQ(store.get("theme"), "");
        const auto aside = setAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside.front()), content);
        store.set("theme", "dark");
        EXPECT_EQ(readFile(aside.front()), content);
        EXPECT_EQ(OptionStore(file(), secrets()).get("theme"), "dark");
    }
}

TEST_F(OptionStoreTest, BadInputFailsClearlyAndChangesNothing) {
    OptionStore store(file(), secrets());
    store.set("theme", "dark");
    EXPECT_CORE_FAILURE(store.set("theme", std::string("\xff\xfe", 2)));
    EXPECT_CORE_FAILURE(store.set(std::string("\xc3", 1), "x"));
    EXPECT_CORE_FAILURE(store.set("", "x"));
    EXPECT_EQ(OptionStore(file(), secrets()).get("theme"), "dark");
}

TEST_F(OptionStoreTest, SecretValuesAreSealedOnDisk) {
    OptionStore store(file(), secrets());
    store.set("access_token", "tok-SECRET-123");
    store.set("rdp_password", "pw-SECRET-456");
    EXPECT_EQ(store.get("access_token"), "tok-SECRET-123");
    const std::string onDisk = readFile(file());
    EXPECT_EQ(onDisk.find("SECRET"), std::string::npos);
    EXPECT_FALSE(store.values().contains("access_token"));
    EXPECT_EQ(OptionStore(file(), secrets()).get("rdp_password"), "pw-SECRET-456");
}

TEST_F(OptionStoreTest, LeftoverTemporaryFilesAreRemovedAtOpenAndDoNotDisturbLoading) {
    { OptionStore(file(), secrets()).set("theme", "dark"); }
    const fs::path leftovers[] = {fs::path(file()) += ".tmp-99999", fs::path(file()) += ".tmp-1"};
    for (const auto& leftover : leftovers)
        writeFile(leftover, "{\"theme\": \"half");
    const fs::path unrelated = folder() / "other.json.tmp-5";
    writeFile(unrelated, "{}");
    EXPECT_EQ(OptionStore(file(), secrets()).get("theme"), "dark");
    for (const auto& leftover : leftovers)
        EXPECT_FALSE(fs::exists(leftover)) << leftover;
    EXPECT_TRUE(fs::exists(unrelated));
}

// Another process may replace the file by one with the same inode number, size and time: a write
// here must still be made on top of that content, not of the copy read before.
TEST_F(OptionStoreTest, WriteIsMadeOnTopOfAChangeTheFileStampCannotShow) {
    OptionStore store(file(), secrets());
    store.set("theme", "dark");
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    std::string text = readFile(file());
    const auto at = text.find("dark");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 4, "lite");
    writeFile(file(), text); // in place: same inode, same size
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), times, 0), 0);

    store.set("lang", "fr");
    EXPECT_EQ(OptionStore(file(), secrets()).values(), Json({{"theme", "lite"}, {"lang", "fr"}}));
}

// A change that throws, or whose write fails, leaves the object in memory as the file still has it;
// the next change is made on top of that, not of the failed one.
TEST_F(OptionStoreTest, AFailedChangeLeavesMemoryAsTheFileIs) {
    JsonDocument document(file());
    document.update([](Json& data) { data["kept"] = "Y"; });
    const auto readBack = [&document] { return document.read([](const Json& data) { return data; }); };

    EXPECT_THROW(document.update([](Json& data) {
        data["lost"] = "Y";
        throw std::runtime_error("the change fails half-way");
    }),
                 std::runtime_error);
    EXPECT_EQ(readBack(), Json({{"kept", "Y"}}));

    // The temporary file cannot be created where a folder of its name stands (root writes anywhere).
    const fs::path blocker = fs::path(file()) += ".tmp-" + std::to_string(::getpid());
    fs::create_directory(blocker);
    EXPECT_CORE_FAILURE(document.update([](Json& data) { data["lost"] = "Y"; }));
    EXPECT_EQ(readBack(), Json({{"kept", "Y"}}));
    fs::remove(blocker);

    document.update([](Json& data) { data["next"] = "Y"; });
    EXPECT_EQ(JsonDocument(file()).read([](const Json& data) { return data; }),
              Json({{"kept", "Y"}, {"next", "Y"}}));
}

// Two processes write options in turn and are killed in the middle: every write that returned is
// on disk, and the next open leaves no temporary file behind.
TEST_F(OptionStoreTest, AcknowledgedWritesOfTwoKilledWritersAreAllKept) {
    struct Writer {
        pid_t pid = -1;
        int output = -1;
    };
    auto start = [this](const char* prefix) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::execl(STANDIN_HELPER_PATH, STANDIN_HELPER_PATH, "count", file().c_str(), prefix,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        return Writer{child, pipeFds[0]};
    };
    auto lastAcknowledged = [](int output) {
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        ::close(output);
        const auto end = all.rfind('\n');
        if (end == std::string::npos) return -1L;
        const auto begin = all.rfind('\n', end - 1);
        return std::stol(all.substr(begin == std::string::npos ? 0 : begin + 1, end));
    };
    // Rounds of two writers killed with SIGKILL mid-way; each round writes on top of the last.
    std::vector<std::pair<std::string, long>> acknowledged; // key prefix, last acknowledged number
    for (int round = 0; round < 3; ++round) {
        const std::string a = "a" + std::to_string(round) + "-", b = "b" + std::to_string(round) + "-";
        const Writer writers[] = {start(a.c_str()), start(b.c_str())};
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& writer : writers)
            ::kill(writer.pid, SIGKILL);
        for (const auto& writer : writers)
            ::waitpid(writer.pid, nullptr, 0);
        acknowledged.emplace_back(a, lastAcknowledged(writers[0].output));
        acknowledged.emplace_back(b, lastAcknowledged(writers[1].output));
    }

    OptionStore store(file(), secrets());
    long total = 0;
    for (const auto& [prefix, last] : acknowledged) {
        total += last + 1;
        for (long n = 0; n <= last; ++n)
            EXPECT_EQ(store.get(prefix + std::to_string(n)), "Y") << prefix << n;
    }
    EXPECT_GE(total, 6) << "the writers made no progress";
    for (const auto& entry : fs::directory_iterator(folder()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// A process killed while it rewrites its store leaves a complete file behind, old or new.
TEST_F(OptionStoreTest, KillDuringWritesLeavesAnIntactStore) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(ready[1], STDOUT_FILENO);
        ::execl(STANDIN_HELPER_PATH, STANDIN_HELPER_PATH, "hammer", file().c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    char buffer[8] = {};
    ASSERT_GT(::read(ready[0], buffer, sizeof buffer), 0); // the first round is on disk
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    OptionStore store(file(), std::make_shared<SecretBox>(fs::path(file()) += ".key"));
    EXPECT_TRUE(setAside().empty());
    const std::string round = store.get("round");
    ASSERT_FALSE(round.empty());
    const std::string payload = store.get("payload");
    ASSERT_GT(payload.size(), 256u * 1024);
    // The payload is written after its round number: it belongs to this round or the one before.
    const long payloadRound = std::stol(payload.substr(256 * 1024));
    EXPECT_TRUE(payloadRound == std::stol(round) || payloadRound == std::stol(round) - 1) << round;
}

// Another process writes through the stand-in's operations; this one reads the same home.
TEST(OptionPersistence, ValuesWrittenByAnotherProcessAreReadHere) {
    const std::string command = std::string(STANDIN_HELPER_PATH) +
                                " call main_set_local_option '[\"theme\", \"dark\"]' >/dev/null && " +
                                STANDIN_HELPER_PATH +
                                " call main_set_option '[\"whitelist\", \"10.0.0.1,10.0.0.2\"]' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(call("main_get_local_option", {"theme"}), "dark");
    EXPECT_EQ(call("main_get_option_sync", {"whitelist"}), "10.0.0.1,10.0.0.2");
    EXPECT_EQ(call("main_get_option", {"never-written"}), "");
}

} // namespace
