// The "ID/Relay Server" dialog on the stand-in core: what it stores, and what it shows under each
// field when a check fails.
#include "core_dialog_fixture.h"

#include "common/widgets/server_settings_dialog.h"
#include "qv_log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// The tests address the fields by index: 0 is the ID server, 1 the relay server, 2 the API server
// and 3 the key. The typed and stored lists of the cases follow the same order.
const QStringList kFields{u"idServerField"_qs, u"relayServerField"_qs, u"apiServerField"_qs, u"keyField"_qs};
// The option behind each field, in the order of kFields. The two lists have to stay in step,
// because options() is compared with values typed by field index.
const QStringList kOptions{u"custom-rendezvous-server"_qs, u"relay-server"_qs, u"api-server"_qs, u"key"_qs};

// Opens the dialog on the core and gives access to its fields, their error lines and the stored
// options by index, so that a test case can be written as lists of four strings.
class ServerSettingsDialogTest : public CoreDialogTest {
protected:
    // The callback counts how often the dialog reports that settings were stored.
    CustomAlertDialog* open() {
        awaitTask(showServerSettings(context, [this] { ++refreshed; }));
        return waitFor(u"serverSettingsDialog"_qs);
    }
    static QLineEdit* field(const QWidget* dialog, int index) { return part<QLineEdit>(dialog, kFields[index]); }
    // The error shown under a field, "" when none.
    static QString errorUnder(const QWidget* dialog, int index) {
        // The error line belongs to the widget around the edit, so it is reached through the
        // parent. The tests ask this for the three server fields, not for the key.
        auto settingsField = qobject_cast<ServerSettingsField*>(field(dialog, index)->parentWidget());
        return settingsField->errorLine()->isVisibleTo(settingsField) ? settingsField->errorLine()->text()
                                                                      : QString();
    }
    // Reads the values from the core, not from the dialog, so that a test sees what was really
    // stored.
    QStringList options() {
        QStringList values;
        for (const auto& key : kOptions) values << option(key);
        return values;
    }
    int refreshed = 0;
};

TEST_F(ServerSettingsDialogTest, OpensWithTheStoredServersAndStoresTheCleanedValues) {
    struct Case {
        const char* name;
        QStringList typed;
        QStringList stored;
    };
    // " id.example.net/ " loses its blanks first, since the slash is at the end only after that,
    // and then the slash: "id.example.net". A port stays, and so does the '=' that ends the key.
    const Case cases[] = {
        {"all empty", {u""_qs, u""_qs, u""_qs, u""_qs}, {u""_qs, u""_qs, u""_qs, u""_qs}},
        {"one trailing slash dropped, blanks trimmed, key too",
         {u" id.example.net/ "_qs, u"relay.example.net:21117/"_qs, u" https://api.example.net/ "_qs, u"  K3y=  "_qs},
         {u"id.example.net"_qs, u"relay.example.net:21117"_qs, u"https://api.example.net"_qs, u"K3y="_qs}},
    };
    // Carries what one case stored into the next, where the dialog has to open with it.
    QStringList previous = options();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = open();
        ASSERT_TRUE(dialog);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(field(dialog, i)->text(), previous[i]);
        for (int i = 0; i < 4; ++i) field(dialog, i)->setText(c.typed[i]);
        button(dialog, u"OK"_qs)->click();
        ASSERT_TRUE(closed(u"serverSettingsDialog"_qs));
        EXPECT_EQ(options(), c.stored);
        EXPECT_TRUE(toastShown(u"Successful"_qs));
        previous = c.stored;
    }
    // One report for each of the two cases.
    EXPECT_EQ(refreshed, 2);
}

TEST_F(ServerSettingsDialogTest, AFailingCheckShowsItsErrorAndStoresNothing) {
    struct Case {
        const char* name;
        QStringList typed;
        // Index into kFields of the field that has to show the error.
        int errorField;
        QString error;
        int serverChecks; // how many servers the core was asked about
        // The address expected in the first question to the core, after cleaning. Left empty where
        // a case does not check it.
        QString askedFirst;
    };
    // Empty servers are not asked about, and the first refusal ends the checks. An API address
    // without a scheme fails after both other servers passed, hence two questions. A refused ID
    // server leaves the relay unasked, hence one. "id.example.net//" loses a single slash and goes
    // out as "id.example.net/", which the core refuses.
    const Case cases[] = {
        {"API server without scheme", {u"id.example.net"_qs, u"relay.example.net"_qs, u"api.example.net"_qs, u"k"_qs},
         2, ui()->tr(u"API Server"_qs) + u": "_qs + ui()->tr(u"invalid_http"_qs), 2},
        {"rejected ID server stops before the relay", {u"bad host!"_qs, u"also bad!"_qs, u""_qs, u""_qs}, 0,
         u"Invalid server address"_qs, 1},
        {"rejected relay server", {u""_qs, u"bad relay!"_qs, u"https://api.example.net"_qs, u""_qs}, 1,
         u"Invalid server address"_qs, 1},
        {"two trailing slashes keep one", {u"id.example.net//"_qs, u""_qs, u""_qs, u""_qs}, 0,
         u"Invalid server address"_qs, 1, u"id.example.net/"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are per case, so the calls of the case before must not add to them.
        standin.clearRecordedCalls();
        auto dialog = open();
        ASSERT_TRUE(dialog);
        for (int i = 0; i < 4; ++i) field(dialog, i)->setText(c.typed[i]);
        button(dialog, u"OK"_qs)->click();
        // The checks finish after the click returns, so wait for the error to appear.
        ASSERT_TRUE(eventually([&] { return !errorUnder(dialog, c.errorField).isEmpty(); }));
        EXPECT_EQ(errorUnder(dialog, c.errorField), c.error);
        // The other server fields must stay without an error: a failure is shown in one place.
        for (int i = 0; i < 3; ++i)
            if (i != c.errorField) {
                EXPECT_EQ(errorUnder(dialog, i), QString()) << i;
            }
        EXPECT_TRUE(toastShown(u"Failed"_qs));
        EXPECT_TRUE(shown(u"serverSettingsDialog"_qs));
        const auto asked = standin.callsOf("main_test_if_valid_server");
        EXPECT_EQ(asked.size(), std::size_t(c.serverChecks));
        // EXPECT does not stop the test, so an empty list must be ruled out before its first entry
        // is read.
        if (!c.askedFirst.isEmpty() && !asked.empty()) {
            EXPECT_EQ(QString::fromStdString(asked[0][0].get<std::string>()), c.askedFirst);
        }
        // Nothing may be stored when one value is refused, not even the values that passed before
        // it.
        EXPECT_TRUE(standin.callsOf("main_set_option").empty());
        button(dialog, u"Cancel"_qs)->click();
        ASSERT_TRUE(closed(u"serverSettingsDialog"_qs));
    }
    EXPECT_EQ(options(), (QStringList{u""_qs, u""_qs, u""_qs, u""_qs}));
    EXPECT_EQ(refreshed, 0);
}

TEST_F(ServerSettingsDialogTest, ExportAndImportGoThroughTheClipboard) {
    auto dialog = open();
    ASSERT_TRUE(dialog);
    const QStringList values{u"id.example.net"_qs, u"relay.example.net"_qs, u"https://api.example.net"_qs, u"KEY"_qs};
    // The blanks around each value must be gone from the exported text, which is compared with the
    // bare values below.
    for (int i = 0; i < 4; ++i) field(dialog, i)->setText(u" "_qs + values[i] + u" "_qs);
    QvLogCapture log;
    part<QToolButton>(dialog, u"exportServerConfig"_qs)->click();
    const QString exported = QGuiApplication::clipboard()->text();
    EXPECT_EQ(ServerConfig::decode(exported), ServerConfig(values[0], values[1], values[2], values[3]));
    // The exported text carries the key, so it must not appear in the log.
    EXPECT_FALSE(log.contains(exported));
    EXPECT_TRUE(toastShown(u"Export server configuration successfully"_qs));
    EXPECT_TRUE(standin.callsOf("main_set_option").empty());

    // The fields are emptied, so the values can come back only from the clipboard.
    for (int i = 0; i < 4; ++i) field(dialog, i)->clear();
    part<QToolButton>(dialog, u"importServerConfig"_qs)->click();
    EXPECT_TRUE(toastShown(u"Import server configuration successfully"_qs));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(field(dialog, i)->text(), values[i]);
    // An import stores the values at once, without a click on OK, while the export above stored
    // nothing.
    EXPECT_EQ(options(), values);

    QGuiApplication::clipboard()->setText(u"garbage"_qs);
    part<QToolButton>(dialog, u"importServerConfig"_qs)->click();
    EXPECT_TRUE(toastShown(u"Invalid server configuration"_qs));
}

TEST_F(ServerSettingsDialogTest, UnreadableOptionsOpenAnEmptyForm) {
    // A reply that cannot be parsed must still let the dialog open, with its four fields empty.
    standin.answer("main_get_options", "not json");
    auto dialog = open();
    ASSERT_TRUE(dialog);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(field(dialog, i)->text(), QString());
}

} // namespace
