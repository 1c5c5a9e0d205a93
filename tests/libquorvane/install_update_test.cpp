/*
 * Checks installation into a folder and the path of an update from its announcement to its use.
 * The install tests compare the files on disk with the options given. The update tests follow a
 * fixed order: announce a digest, download the file, then ask for update-me, which must fail
 * unless that address was downloaded and its digest matched. Downloads run on after the call that
 * starts them, so the tests poll for their end, using the id from an event on the main stream.
 */
#include "crypto.h"
#include "standin_test_support.h"

#include <chrono>
#include <thread>

using namespace standin;
using namespace standin::testing;

namespace {

namespace fs = std::filesystem;

// Writes the value out as JSON text, so strings get their quotes and escapes. A failed ASSERT ends
// just this helper; the calling test is marked as failed but carries on.
void setFlag(const char* name, const Json& value) {
    ASSERT_EQ(quorvane_standin_set_flag(name, value.dump().c_str()), 0);
}

TEST(Install, WritesTheChosenOptionsIntoTheFolderAndCountsAsInstalled) {
    EXPECT_EQ(call("main_is_installed"), false);
    // The default folder lies in the stand-in's home, never in a system folder.
    const fs::path defaultFolder = call("install_install_path").get<std::string>();
    EXPECT_EQ(defaultFolder, standinHome() / "Program Files" / "Kestrune");
    const fs::path folder = standinHome() / "chosen" / "Kestrune";
    // The options are separated by blanks, and a leading blank is harmless. Only the named parts
    // may appear, so there is no start menu link below.
    call("install_install_me", {" desktopicon printer", folder.string()});
    EXPECT_TRUE(fs::exists(folder / "Kestrune"));
    EXPECT_TRUE(fs::exists(folder / "shortcuts" / "Desktop.lnk"));
    EXPECT_TRUE(fs::exists(folder / "printer" / "printer.inf"));
    EXPECT_FALSE(fs::exists(folder / "shortcuts" / "Start Menu.lnk"));
    const Json manifest = Json::parse(readFile(folder / "install.json"));
    EXPECT_EQ(manifest["options"], Json({"desktopicon", "printer"}));
    EXPECT_EQ(call("main_is_installed"), true);
    // Choosing a folder replaces the default one; nothing may be created in both.
    EXPECT_FALSE(fs::exists(defaultFolder));
}

TEST(Install, RefusesWhatItCannotInstallAndStaysUninstalled) {
    const fs::path folder = standinHome() / "refused";
    const std::vector<Args> refused = {
        {" startmenu", "relative/Kestrune"},       // not an absolute folder
        {"", ""},                                  // no folder at all
        {" startmenu autorun", folder.string()},   // an option the installer does not know
        {" startmenu", (standinHome() / "standin.json" / "x").string()}, // below a file
    };
    // Makes standin.json a real file, so the folder in the last row cannot be created beneath it.
    writeFile(standinHome() / "standin.json", "{}");
    for (const auto& args : refused) {
        EXPECT_CORE_FAILURE(call("install_install_me", args)) << Json(args).dump();
    }
    // The row with the unknown option names a usable folder, so options must be checked before
    // anything is written.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(call("main_is_installed"), false);
    // Running without installation leaves nothing behind either.
    call("install_run_without_install");
    EXPECT_EQ(call("main_is_installed"), false);
}

// The update road of the stand-in: the check announces a release and its digest; a download of
// that release copies the configured file and is complete only once the digest matched.
class Update : public ::testing::Test {
protected:
    // Runs before each update test. The stream is opened first so that no event is missed, and the
    // configured file is given a known size of 300,000 bytes.
    void SetUp() override {
        main = startGlobalStream("main");
        source = standinHome() / "release.bin";
        writeFile(source, std::string(300'000, 'k'));
        setFlag("update_file", source.string());
        setFlag("update_url", releasePage);
    }
    // The digest has to be set before the check is called, because the check is what announces it.
    void announce(const std::string& digest) {
        setFlag("update_sha256", digest);
        call("main_get_software_update_url");
    }
    std::string digestOfSource() { return crypto::toHex(crypto::sha256(crypto::toBytes(readFile(source)))); }
    // Starts a download of `url` and waits until it is complete or failed: its last data.
    Json download(const std::string& url, std::string* idOut = nullptr) {
        // Comparing with this count shows that the call raised a new event. Otherwise back() could
        // return an older one, such as the announcement, and the id would be empty.
        const auto before = main->events().size();
        call("main_set_common", {"download-new-version", url});
        const auto events = main->events();
        EXPECT_GT(events.size(), before);
        const std::string id = events.back().value("id", "");
        if (idOut) *idOut = id;
        // 2000 rounds of 5 milliseconds allow about ten seconds. After that the helper returns
        // null, which no caller accepts as a finished or failed download.
        for (int i = 0; i < 2000; ++i) {
            const Json data = Json::parse(call("main_get_common_sync", {"download-data-" + id}).get<std::string>());
            // The error is looked at first, because a failed download may never reach its full
            // size and would otherwise be polled until the time ran out.
            if (!data["error"].is_null()) return data;
            // The total may not be known yet, so it is compared only once it is a number.
            if (data["total_size"].is_number() && data["downloaded_size"] >= data["total_size"]) return data;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }

    const std::string releasePage = "https://example.invalid/releases/tag/1.6.0";
    const std::string fileUrl = "https://example.invalid/releases/download/1.6.0/kestrune-1.6.0-x86_64.msi";
    std::shared_ptr<RecordingSink> main;
    fs::path source;
};

TEST_F(Update, AMatchingDownloadIsCompleteAndIsTheOnlyOneUpdateMeRuns) {
    announce(digestOfSource());
    EXPECT_EQ(main->events().back(), Json({{"name", "check_software_update_finish"}, {"url", releasePage}}));
    EXPECT_EQ(call("main_get_common_sync", {"download-file-1.6.0"}), "kestrune-1.6.0-x86_64.msi");
    std::string id;
    const Json done = download(fileUrl, &id);
    EXPECT_EQ(done, Json({{"total_size", 300'000}, {"downloaded_size", 300'000}, {"error", nullptr}}));
    call("main_set_common", {"remove-downloader", id});
    EXPECT_EQ(call("main_get_common_sync", {"download-data-" + id}), "error:Downloader not found");
    // Removing the downloader forgets its progress but keeps the verified file, so the update can
    // still be applied. Cancelling, by contrast, takes the file away too.
    call("main_set_common", {"update-me", fileUrl});
    const Json applied = Json::parse(readFile(standinHome() / "downloads" / "applied.json"));
    EXPECT_EQ(applied["sha256"], digestOfSource());
    // An address that was never downloaded and verified runs nothing.
    EXPECT_CORE_FAILURE(call("main_set_common", {"update-me", fileUrl + "x"}));
}

TEST_F(Update, ADownloadThatDoesNotMatchTheAnnouncedDigestFailsAndRunsNothing) {
    struct Case {
        const char* name;
        std::string digest;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"other digest", std::string(64, '0'), fileUrl},
        {"no digest announced", "", fileUrl},
        {"digest of the wrong length", "abcd", fileUrl},
        {"not the announced release", "", "https://example.invalid/other/kestrune.msi"},
    };
    for (const auto& row : cases) {
        // The last row is announced with the correct digest and its own empty one is ignored, so
        // the address is the only thing left that can make it fail.
        announce(row.name == std::string("not the announced release") ? digestOfSource() : row.digest);
        const Json done = download(row.url);
        EXPECT_TRUE(done["error"].is_string()) << row.name << ": " << done.dump();
        // A failed download must not report the full size, or a reader comparing just the two
        // sizes would take it for complete.
        EXPECT_LT(done["downloaded_size"].get<std::int64_t>(), 300'000) << row.name;
        EXPECT_CORE_FAILURE(call("main_set_common", {"update-me", row.url})) << row.name;
    }
    EXPECT_FALSE(fs::exists(standinHome() / "downloads" / "applied.json"));
}

TEST_F(Update, AVerifiedFileChangedAfterwardsIsNotRun) {
    announce(digestOfSource());
    download(fileUrl);
    for (const auto& entry : fs::directory_iterator(standinHome() / "downloads"))
        writeFile(entry.path(), "tampered");
    // The digest matched when the download ended, so this fails only if the file is checked again
    // at the moment it is to be run.
    EXPECT_CORE_FAILURE(call("main_set_common", {"update-me", fileUrl}));
}

TEST_F(Update, ACancelledDownloadIsGoneWithItsFile) {
    announce(digestOfSource());
    // The rate must be set before the download starts, so that the cancel surely arrives while the
    // file is still incomplete.
    setFlag("download_rate", 50'000); // six seconds for the file: cancelled long before
    call("main_set_common", {"download-new-version", fileUrl});
    const std::string id = main->events().back().value("id", "");
    call("main_set_common", {"cancel-downloader", id});
    EXPECT_EQ(call("main_get_common_sync", {"download-data-" + id}), "error:Downloader not found");
    bool gone = false;
    // The download's data is gone as soon as the cancel returns, but the file may be removed a
    // little later, so this waits up to about ten seconds. A missing folder and an empty one both
    // count as gone.
    for (int i = 0; i < 2000 && !gone; ++i) {
        gone = !fs::exists(standinHome() / "downloads") || fs::is_empty(standinHome() / "downloads");
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone);
    EXPECT_CORE_FAILURE(call("main_set_common", {"update-me", fileUrl}));
}

} // namespace
