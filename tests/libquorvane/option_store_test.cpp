#include "option_store.h"
#include "standin_test_support.h"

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

TEST_F(OptionStoreTest, LeftoverTemporaryFileDoesNotDisturbLoading) {
    { OptionStore(file(), secrets()).set("theme", "dark"); }
    writeFile(fs::path(file()) += ".tmp-99999", "{\"theme\": \"half");
    EXPECT_EQ(OptionStore(file(), secrets()).get("theme"), "dark");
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
