#include "desktop/widgets/update_progress.h"

#include "await_task.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "desktop/app_process_fixture.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/home_help_cards.h"
#include "generated_bridge.h"
#include "models/update_download.h"
#include "window_ui.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>

namespace {

using Json = StandinControl::Json;
using Outcome = UpdateDownloadState::Outcome;

// The answers of a row go one after another into the same state, and the checks look at the step
// that the last one returned.
TEST(UpdateDownloadState, ReadsTheCoresAnswersAsTheDialogNeedsThem) {
    struct Case {
        const char* name;
        QStringList answers;
        Outcome last;
        double fraction;
    };
    // The fraction is downloaded over total: 100 of 200 gives 0.5, and an unknown total gives 0.0.
    // It is kept on failure too, so "disk full" at 1 of 9 still reads 1/9, while 0 of 0 fails with
    // 1.0. Unreadable answers are tolerated three times in a row, whether cut off, an array or a
    // size of the wrong type.
    const Case cases[] = {
        {"halfway", {uR"({"total_size": 200, "downloaded_size": 100, "error": null})"_qs}, Outcome::progress, 0.5},
        {"size not known yet", {uR"({"downloaded_size": 5, "error": null})"_qs}, Outcome::progress, 0.0},
        {"complete", {uR"({"total_size": 200, "downloaded_size": 200, "error": null})"_qs}, Outcome::complete, 1.0},
        {"an empty file is an error", {uR"({"total_size": 0, "downloaded_size": 0, "error": null})"_qs},
         Outcome::failed, 1.0},
        {"error entry", {uR"({"total_size": 9, "downloaded_size": 1, "error": "disk full"})"_qs}, Outcome::failed,
         1.0 / 9},
        {"error text", {u"error:Downloader not found"_qs}, Outcome::failed, 0.0},
        {"three unreadable answers are only printed", {u"{"_qs, u"[]"_qs, uR"({"downloaded_size": "x"})"_qs},
         Outcome::progress, 0.0},
        {"the fourth fails", {u"{"_qs, u"[]"_qs, u"{"_qs, u"{"_qs}, Outcome::failed, 0.0},
    };
    for (const auto& c : cases) {
        // The state carries the count of unreadable answers from one take to the next, so a row
        // needs a new one or it would inherit the failures of the row before.
        UpdateDownloadState state;
        UpdateDownloadState::Step step;
        for (const auto& answer : c.answers)
            step = state.take(answer);
        EXPECT_EQ(step.outcome, c.last) << c.name;
        EXPECT_DOUBLE_EQ(state.fraction(), c.fraction) << c.name;
        // An error text is present exactly when the step failed; callers can rely on either sign.
        EXPECT_EQ(step.error.isEmpty(), c.last != Outcome::failed) << c.name;
    }
    // The version is the last part of the release address, and the download folder is the same
    // address with "tag" replaced by "download".
    EXPECT_EQ(updateVersion(u"https://x.invalid/releases/tag/1.6.0"_qs), u"1.6.0"_qs);
    EXPECT_EQ(updateDownloadFolder(u"https://x.invalid/releases/tag/1.6.0"_qs),
              u"https://x.invalid/releases/download/1.6.0"_qs);
}

// The whole update road on the main window and the stand-in: the Update card, the download dialog,
// the install box and the error dialog. The stand-in serves a local file and checks its digest.
class UpdateFlowTest : public AppProcessTest {
protected:
    void SetUp() override {
        release = QString::fromUtf8(qgetenv("QUORVANE_STANDIN_HOME")) + u"/release.bin"_qs;
        // Tests that want a good download announce the digest of these same 200,000 bytes, so size
        // and filler must change in both places.
        writeRelease(QByteArray(200'000, 'u'));
        standin.setFlag("update_url", releasePage.toStdString());
        standin.setFlag("main_get_new_version", "1.6.0");
        standin.setFlag("main_is_installed", true);
        standin.setFlag("main_uri_prefix_sync", "quorvane://"); // the public build's card
        start({});
        ASSERT_TRUE(mainWindowStarted());
        // The address reaches the global state some time after the window starts, and the Update
        // card depends on it.
        ASSERT_TRUE(eventually([this] { return context()->stateGlobal().updateUrl.value() == releasePage; }));
        // Taken by reference so that the shorter intervals reach the flow itself; changing a copy
        // would have no effect on its polling.
        auto& timings = updateFlow(context()).timings;
        timings.poll = std::chrono::milliseconds(20);
        timings.cancelPoll = std::chrono::milliseconds(20);
        // At 1000 ms a tick, the five ticks of the install box leave about five seconds to press
        // OK before it confirms itself.
        context()->ui()->timings.countDownTick = std::chrono::milliseconds(countDownTick);
    }
    void writeRelease(const QByteArray& bytes) {
        QFile file(release);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        standin.setFlag("update_file", release.toStdString());
    }
    // The update check announces `digest` for the release (what a real check learns with it).
    void announce(const QByteArray& digest) {
        // The flag must be set before the check runs, because the check is what carries the digest
        // to the core.
        standin.setFlag("update_sha256", digest.toStdString());
        awaitCheck();
    }
    // Gives 64 lower-case hex characters, the form in which the digest is announced.
    QByteArray digestOf(const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }
    void awaitCheck();
    // Compares the start of the text because the OK button of the install box goes on with a count
    // that changes. Returns null when no visible button fits.
    QPushButton* shownButton(const QString& text) {
        for (auto* button : engine->view()->findChildren<QPushButton*>())
            if (button->isVisible() && button->text().startsWith(text)) return button;
        return nullptr;
    }
    bool showsButton(const QString& text) {
        return eventually([this, &text] { return shownButton(text) != nullptr; });
    }
    // Looks once and does not wait, so the caller must already know that the button is there. It
    // returns void because ASSERT_TRUE leaves the function without a value.
    void press(const QString& text) {
        auto* button = shownButton(text);
        ASSERT_TRUE(button) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Presses the new-version card's "Update" once the card is laid out (it is built again when the
    // update address or the service state changes).
    void pressUpdate() {
        auto* cards = page<DesktopHomePage>()->helpCards();
        QAbstractButton* button = nullptr;
        // The card and its button are looked up again on each attempt, as a pointer kept from an
        // earlier one could belong to a card that has been rebuilt.
        ASSERT_TRUE(eventually([cards, &button] {
            button = cards->kind() == HomeHelpCards::Kind::newVersion && cards->card()
                         ? cards->card()->findChild<QAbstractButton*>(u"cardButton"_qs)
                         : nullptr;
            // The click lands in the middle of the button, so a button without a size yet is not
            // ready for it.
            return button && button->isVisible() && !button->rect().isEmpty();
        }));
        QTest::mouseClick(button, Qt::LeftButton);
        // Either sign will do: the run may open the download dialog, or go straight to a box with
        // a reason and show no progress at all.
        ASSERT_TRUE(eventually([this] { return progress() || !context()->ui()->dialogManager()->tags().isEmpty(); }));
    }
    UpdateProgress* progress() { return engine->view()->findChild<UpdateProgress*>(); }
    bool applied() {
        return QFile::exists(QString::fromUtf8(qgetenv("QUORVANE_STANDIN_HOME")) + u"/downloads/applied.json"_qs);
    }
    bool errorDialogShown() {
        return eventually([this] {
            return context()->ui()->dialogManager()->tags().contains(u"custom-nocancel-nook-hasclose-Error-Error"_qs);
        });
    }

    const QString releasePage = u"https://example.invalid/releases/tag/1.6.0"_qs;
    // This is the download folder of releasePage followed by the file name; the first flow test
    // expects the core to be asked for exactly this address.
    const QString fileUrl = u"https://example.invalid/releases/download/1.6.0/kestrune-1.6.0-x86_64.msi"_qs;
    QString release;
    // SetUp copies this value, so a test that wants another tick after that has to set the timings
    // itself.
    int countDownTick = 1000;
};

void UpdateFlowTest::awaitCheck() {
    awaitTask(context()->core().mainGetSoftwareUpdateUrl());
}

TEST_F(UpdateFlowTest, AVerifiedDownloadAsksToInstallAndInstallsOnOk) {
    announce(digestOf(QByteArray(200'000, 'u')));
    pressUpdate();
    ASSERT_TRUE(eventually([this] { return progress() != nullptr; }));
    // The dialog shows first; its download request reaches the core on the core's own thread.
    EXPECT_TRUE(eventually([this] {
        for (const auto& call : standin.callsOf("main_set_common"))
            if (call == Json({"download-new-version", fileUrl.toStdString()})) return true;
        return false;
    })) << standin.callsOf("main_set_common").dump();
    ASSERT_TRUE(showsButton(u"OK ("_qs)); // the install box replaced the download dialog
    // Both checks come before OK is pressed: the download dialog has gone, and the verified file
    // waits for consent.
    EXPECT_FALSE(progress());
    EXPECT_FALSE(applied());
    press(u"OK ("_qs);
    EXPECT_TRUE(eventually([this] { return applied(); }));
    EXPECT_TRUE(context()->ui()->dialogManager()->tags().isEmpty());
    EXPECT_TRUE(log.contains(u"Downloaded, update to new version now"_qs));
}

TEST_F(UpdateFlowTest, TheInstallBoxConfirmsItselfWhenTheCountIsOver) {
    announce(digestOf(QByteArray(200'000, 'u')));
    // Replaces the 1000 ms set in SetUp before the box opens, so the count lasts about 50 ms and
    // no button needs pressing.
    context()->ui()->timings.countDownTick = std::chrono::milliseconds(10); // five ticks, then OK by itself
    pressUpdate();
    EXPECT_TRUE(eventually([this] { return applied(); }));
}

TEST_F(UpdateFlowTest, ADigestMismatchEndsInTheErrorDialogAndRunsNothing) {
    // The length is right for a SHA-256 in hex, so the download fails on the comparison and not on
    // the form of the digest.
    announce(QByteArray(64, 'a'));
    pressUpdate();
    ASSERT_TRUE(errorDialogShown());
    EXPECT_TRUE(shownButton(u"Retry"_qs) && shownButton(u"Close"_qs) && shownButton(u"Download"_qs));
    EXPECT_FALSE(progress());
    EXPECT_FALSE(applied());
    EXPECT_TRUE(log.contains(u"new version error: The downloaded file does not match"_qs));
    // Without at least one recorded call, the loop below would pass without having checked
    // anything.
    EXPECT_TRUE(standin.callsOf("main_set_common").size() >= 1);
    for (const auto& call : standin.callsOf("main_set_common")) EXPECT_NE(call.at(0), "update-me");
    press(u"Close"_qs);
    EXPECT_TRUE(eventually([this] { return context()->ui()->dialogManager()->tags().isEmpty(); }));
}

TEST_F(UpdateFlowTest, AFailedDownloadCanBeRetriedWithAFreshDownloader) {
    standin.setFlag("update_file", (release + u".missing"_qs).toStdString());
    // The digest belongs to the good file that is put back later; the first attempt fails because
    // the named file is missing.
    announce(digestOf(QByteArray(200'000, 'u')));
    pressUpdate();
    ASSERT_TRUE(errorDialogShown());
    writeRelease(QByteArray(200'000, 'u'));
    press(u"Retry"_qs);
    ASSERT_TRUE(showsButton(u"OK ("_qs));
    int starts = 0;
    for (const auto& call : standin.callsOf("main_set_common"))
        if (call.at(0) == "download-new-version") ++starts;
    // One start comes from the card and one from Retry, which shows that the failed downloader was
    // not simply asked again.
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(standin.callsOf("main_get_common_sync").at(0), Json({"download-file-1.6.0"}));
    press(u"OK ("_qs);
    EXPECT_TRUE(eventually([this] { return applied(); }));
}

TEST_F(UpdateFlowTest, CancelDuringTheDownloadStopsItAndClosesTheDialog) {
    announce(digestOf(QByteArray(200'000, 'u')));
    standin.setFlag("download_rate", 20'000); // ten seconds for the file
    pressUpdate();
    // Waiting for the polling, and not just for the dialog, makes sure that Cancel meets a
    // download in progress.
    ASSERT_TRUE(eventually([this] { return progress() && progress()->isPolling(); }));
    press(u"Cancel"_qs);
    EXPECT_FALSE(progress() && progress()->isPolling()); // polling stops before the core is asked
    ASSERT_TRUE(eventually([this] { return !progress(); }));
    EXPECT_TRUE(context()->ui()->dialogManager()->tags().isEmpty());
    bool cancelled = false;
    for (const auto& call : standin.callsOf("main_set_common")) cancelled = cancelled || call.at(0) == "cancel-downloader";
    EXPECT_TRUE(cancelled);
    // Five polling intervals of 20 ms give a late answer time to cause an install or an error
    // dialog before both are ruled out.
    QTest::qWait(100);
    EXPECT_FALSE(applied());
    EXPECT_FALSE(context()->ui()->dialogManager()->tags().contains(u"custom-nocancel-nook-hasclose-Error-Error"_qs));
}

// No digest is announced, since the core answers with an "error:" text in place of a file name and
// no download begins.
TEST_F(UpdateFlowTest, TheCoreNotNamingAFileShowsItsReasonWithTheReleasePage) {
    standin.setFlag("download_file_name", "error:No file for this platform");
    pressUpdate();
    ASSERT_TRUE(showsButton(u"Open link"_qs)); // "JumpLink" in the core's English
    EXPECT_TRUE(shownButton(u"Close"_qs));
    EXPECT_FALSE(progress());
}

TEST_F(UpdateFlowTest, ClosingTheDialogWhilePollingStopsThePollingAndLetsTheNextRunStart) {
    announce(digestOf(QByteArray(200'000, 'u')));
    standin.setFlag("download_rate", 20'000);
    pressUpdate();
    ASSERT_TRUE(eventually([this] { return progress() && progress()->isPolling(); })) << log.text().toStdString();
    context()->ui()->dialogManager()->dismissAll(); // the view goes while its timer and handler are live
    ASSERT_TRUE(eventually([this] { return !progress(); }));
    // With the rate cleared the second run finishes quickly; the digest announced above still
    // applies to it.
    standin.setFlag("download_rate", nullptr);
    // Starts the flow directly instead of through the card. The install box can appear only if the
    // dismissed run no longer blocks a new one.
    handleUpdate(context(), releasePage);
    ASSERT_TRUE(showsButton(u"OK ("_qs)) << log.text().toStdString();
}

} // namespace
