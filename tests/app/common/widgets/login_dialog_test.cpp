#include "common/widgets/login.h"

#include "common/widgets/core_dialog_fixture.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/dialog_verification_code_field.h"
#include "common/widgets/login_providers.h"
#include "common/widgets/oidc_auth_status.h"
#include "common/widgets/password_widget.h"
#include "desktop/pages/desktop_setting_page.h"
#include "fake_account_server.h"
#include "models/group_model.h"
#include "models/model.h"
#include "models/user_model.h"
#include "qv_log.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QProgressBar>
#include <QToolButton>

#include "detach.h"

using namespace std::chrono_literals;

namespace {

// Shared by all three accounts, so one search of the log covers every user.
const QString kPassword = u"pw-Secret-9"_qs;

// Holds the server, the state of the dialog's caller and the helpers that type into the form and
// read its errors.
class LoginDialogTest : public CoreDialogTest {
protected:
    void SetUp() override {
        CoreDialogTest::SetUp();
        // The three accounts take the three roads: ann logs in directly, eve needs a code sent by
        // e-mail, and tom a two-factor code.
        server.addUser({.name = "ann", .password = kPassword.toStdString(), .displayName = "Ann",
                        .email = "ann@example.test"});
        server.addUser({.name = "eve", .password = kPassword.toStdString(), .email = "eve@example.test",
                        .emailCheck = true, .emailCode = "ab12cd"});
        server.addUser({.name = "tom", .password = kPassword.toStdString(), .tfaCode = "246810"});
        server.start();
        // The core is pointed at the server once it runs, before a dialog can ask for login
        // options.
        useServer(QString::fromStdString(server.base()));
        // Both options are emptied so that each test starts logged out and with an empty user
        // name.
        awaitTask(core().mainSetLocalOption(u"access_token"_qs, QString()));
        awaitTask(core().mainSetLocalOption(u"user_info"_qs, QString()));
        // The registry takes ownership, and userModel() looks the object up there. It has to be
        // present before the first dialog opens.
        context->registry().put(std::make_unique<FFI>(context));
        // Sign-in addresses are recorded here and no browser is opened.
        ui()->hooks.launchUrl = [this](const QUrl& url) { launched << url.toString(); };
    }
    void TearDown() override {
        standin.setFlag("account_auth_poll_ms", nullptr);
        // A provider attempt may still be running in the core; it is cancelled while the base
        // fixture's core can still be used.
        awaitTask(core().mainAccountAuthCancel());
        CoreDialogTest::TearDown();
    }
    void useServer(const QString& base) { awaitTask(core().mainSetOption(u"api-server"_qs, base)); }

    UserModel& userModel() { return context->registry().find<FFI>().userModel(); }
    QString token() { return core().mainGetLocalOption(u"access_token"_qs); }

    // Opens the dialog; the caller's result comes in `result` once it closes.
    CustomAlertDialog* open() {
        // A test may open the dialog twice. Were `done` still true from the first time, the next
        // wait for it would succeed at once.
        result.reset();
        done = false;
        // The lambda captures nothing and takes its values as parameters: parameters are copied
        // into the coroutine's frame, while captures would die with the temporary lambda at the
        // first suspension.
        detach(
            [](LoginDialogTest* test, QPointer<WindowContext> window) -> QCoro::Task<> {
                // The result is written before the flag, so whoever sees `done` can rely on
                // `result`.
                test->result = co_await loginDialog(window);
                test->done = true;
            }(this, context),
            u"loginDialog: "_qs);
        return waitFor(u"loginDialog"_qs);
    }
    // Replaces the text by key strokes, which emit textEdited as real typing does; setText() would
    // not. An empty `text` just clears the field.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void fill(CustomAlertDialog* dialog, const QString& user, const QString& password) {
        type(part<DialogTextField>(dialog, u"loginUserName"_qs)->lineEdit(), user);
        type(part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit(), password);
    }
    // A field that does not exist, or whose error line is hidden, reads as having no error.
    static QString errorOf(DialogTextField* field) {
        return field && field->errorLine()->isVisible() ? field->errorLine()->text() : QString();
    }
    static QString passwordError(CustomAlertDialog* dialog) {
        return errorOf(part<PasswordWidget>(dialog, u"loginPassword"_qs)->field());
    }
    // The login ran to its end: the Login button is free again.
    bool loginSettled(CustomAlertDialog* dialog) {
        // `done` is tested first: a successful login closes the dialog, and then its button must
        // not be looked up any more. The lookup is also checked for null before isEnabled().
        return eventually([this, dialog] {
            return done || (part<QPushButton>(dialog, u"loginButton"_qs) &&
                            part<QPushButton>(dialog, u"loginButton"_qs)->isEnabled());
        });
    }
    void expectNoSecretIn(const QvLogCapture& log) {
        // Covers the password and every token this server has issued. Tokens from canned replies
        // are not among them, so tests that use those check them separately.
        EXPECT_FALSE(log.contains(kPassword));
        for (const auto& issued : server.issuedTokens()) EXPECT_FALSE(log.contains(QString::fromStdString(issued)));
    }

    FakeAccountServer server;
    std::optional<bool> result;
    bool done = false;
    QStringList launched;
};

} // namespace

TEST_F(LoginDialogTest, APasswordLoginStoresTheTokenAndTheUser) {
    QvLogCapture log;
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    fill(dialog, u"ann"_qs, kPassword);
    // Enter in the password field submits the form; the button is not needed.
    enter(part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit());
    ASSERT_TRUE(eventually([this] { return done; }));
    EXPECT_EQ(result, std::optional(true));
    // Exactly one token means the login was sent once.
    ASSERT_EQ(server.issuedTokens().size(), 1u);
    EXPECT_EQ(token().toStdString(), server.issuedTokens().front());
    EXPECT_EQ(userModel().userName.value(), u"ann"_qs);
    // The label joins the display name and the user name; "ann" alone is what the model keeps as
    // userName.
    EXPECT_EQ(userModel().accountLabelWithHandle(), u"Ann (@ann)"_qs);
    EXPECT_TRUE(core().mainGetLocalOption(u"user_info"_qs).contains(u"\"ann\""_qs));
    expectNoSecretIn(log);

    // A second dialog starts with the stored name.
    auto* again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(part<DialogTextField>(again, u"loginUserName"_qs)->lineEdit()->text(), u"ann"_qs);
    // The stored name is filled in but the password is not, so the form refuses without closing.
    enter(part<DialogTextField>(again, u"loginUserName"_qs)->lineEdit()); // no password
    EXPECT_EQ(passwordError(again), u"Password missed"_qs);
    QTest::keyClick(again, Qt::Key_Escape);
    ASSERT_TRUE(eventually([this] { return done; }));
    // Closing with Escape yields false, which differs from the empty result of a dialog dismissed
    // from outside.
    EXPECT_EQ(result, std::optional(false));
}

// Each refusal ends back in the form with the reason under the password; nothing is stored and
// no secret reaches the log.
// The dialog's border comes on top of its content's width: no field is cut at the right edge.
TEST_F(LoginDialogTest, TheFieldsFitInsideTheDialogsContent) {
    engine.view()->resize(1000, 760); // room for the dialog's whole size
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    auto* viewport = dialog->findChild<QScrollArea*>(u"dialogContentScroll"_qs)->viewport();
    // Maps the field's last pixel column, hence width - 1. QRect::right() is also the last column,
    // so <= is the right comparison: a field 300 wide at x = 0 ends at 299 and just fits a
    // viewport 300 wide.
    const auto rightEdgeOf = [viewport](QWidget* field) { return field->mapTo(viewport, QPoint(field->width() - 1, 0)).x(); };
    auto* user = part<DialogTextField>(dialog, u"loginUserName"_qs)->lineEdit();
    auto* password = part<PasswordWidget>(dialog, u"loginPassword"_qs);
    // The layout settles over a few turns of the event loop; then both fields end inside the view.
    EXPECT_TRUE(eventually([&] {
        return rightEdgeOf(user) <= viewport->rect().right() && rightEdgeOf(password) <= viewport->rect().right();
    })) << rightEdgeOf(user) << " > " << viewport->rect().right();
    QTest::keyClick(dialog, Qt::Key_Escape); // the dialog's task ends while the test still exists
    EXPECT_TRUE(eventually([this] { return done; }));
}

TEST_F(LoginDialogTest, RefusedLoginsShowWhyUnderThePassword) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString user;
        QString password;
        std::function<bool(const QString&)> expected;
    };
    // Each case prepares the server, submits a name and password and judges the message. Canned
    // replies are set for the next request only, so the cases do not disturb one another.
    const Case cases[] = {
        {"wrong password", [] {}, u"ann"_qs, u"not-it"_qs, [](const QString& e) { return e == u"Wrong credentials"_qs; }},
        {"unknown user", [] {}, u"zed"_qs, kPassword, [](const QString& e) { return e == u"Wrong credentials"_qs; }},
        {"server error page",
         [this] { server.failNext("/api/login", {.status = 502, .body = "<html>bad gateway</html>"}); }, u"ann"_qs,
         kPassword, [](const QString& e) { return e.startsWith(u"Unknown Error: "_qs); }},
        {"malformed reply",
         [this] {
             // The JSON breaks off inside a string after the token. The parse error is shown to
             // the user, and the text of the body must not be part of it.
             server.failNext("/api/login", {.status = 200, .body = R"({"access_token":"tok-LEAK-1","type":"access_)"});
         },
         u"ann"_qs, kPassword, [](const QString& e) { return e.startsWith(u"Unknown Error: "_qs) && !e.contains(u"LEAK"_qs); }},
        {"reply of another kind",
         [this] { server.failNext("/api/login", {.status = 200, .body = R"({"type":"something"})"}); }, u"ann"_qs,
         kPassword, [](const QString& e) { return e == u"Failed, bad response from server"_qs; }},
        {"bad two-factor kind",
         [this] { server.failNext("/api/login", {.status = 200, .body = R"({"type":"email_check","tfa_type":"sms"})"}); },
         u"ann"_qs, kPassword, [](const QString& e) { return e == u"Failed, bad tfa type from server"_qs; }},
    };
    QvLogCapture log;
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    for (const auto& c : cases) {
        // The failure is armed right before the submit that is meant to consume it.
        c.arrange();
        fill(dialog, c.user, c.password);
        QTest::mouseClick(part<QPushButton>(dialog, u"loginButton"_qs), Qt::LeftButton);
        // This cannot pass on the previous case's message, because the key typed at the end of
        // each round has cleared it.
        ASSERT_TRUE(eventually([&] { return !passwordError(dialog).isEmpty(); })) << c.what;
        // The error can appear before the form is released; the next round needs the button
        // enabled again.
        EXPECT_TRUE(loginSettled(dialog)) << c.what;
        EXPECT_TRUE(c.expected(passwordError(dialog))) << c.what << ": " << passwordError(dialog).toStdString();
        EXPECT_FALSE(done) << c.what;
        EXPECT_TRUE(token().isEmpty()) << c.what;
        // Typing clears only the password's error.
        QTest::keyClicks(part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit(), u"x"_qs);
        EXPECT_TRUE(passwordError(dialog).isEmpty()) << c.what;
    }
    // This token came from a canned reply and is unknown to the server's list of issued tokens, so
    // it needs a check of its own.
    EXPECT_FALSE(log.contains(u"tok-LEAK-1"_qs));
    expectNoSecretIn(log);

    // The password field still holds text, so the missing user name is the only thing to complain
    // about, and the error belongs to that field.
    type(part<DialogTextField>(dialog, u"loginUserName"_qs)->lineEdit(), QString());
    QTest::mouseClick(part<QPushButton>(dialog, u"loginButton"_qs), Qt::LeftButton);
    EXPECT_EQ(errorOf(part<DialogTextField>(dialog, u"loginUserName"_qs)), u"Username missed"_qs);
    // The coroutine writes into this fixture when the dialog closes, so the test waits for that
    // before it returns.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(eventually([this] { return done; }));
}

// The keyboard road: user name, Tab, password, Enter logs in; after a refusal the password field
// has the focus with its text selected, so the next try is typed straight over it.
TEST_F(LoginDialogTest, EnterInThePasswordFieldLogsInAndARefusalPutsTheCursorBack) {
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    auto* user = part<DialogTextField>(dialog, u"loginUserName"_qs)->lineEdit();
    auto* password = part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit();
    // Focus arrives a little after opening. The window's focusWidget() is asked because it names
    // the chosen field even when the window is not the active one.
    ASSERT_TRUE(eventually([dialog, user] { return dialog->window()->focusWidget() == user; }));
    QTest::keyClicks(user, u"ann"_qs);
    QTest::keyClick(user, Qt::Key_Tab);
    ASSERT_EQ(dialog->window()->focusWidget(), password);
    QTest::keyClicks(password, u"not-it"_qs);
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return passwordError(dialog) == u"Wrong credentials"_qs; }));
    EXPECT_EQ(dialog->window()->focusWidget(), password);
    EXPECT_EQ(password->selectedText(), u"not-it"_qs);
    // Nothing is cleared first: the keys replace the selected text. Without the selection the
    // field would hold both passwords joined, and the login would fail.
    QTest::keyClicks(password, kPassword);
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(eventually([this] { return done; }));
    EXPECT_EQ(result, std::optional<bool>(true));
}

TEST_F(LoginDialogTest, AnUnreachableServerSaysSoAndTheFormStaysUsable) {
    // Nothing is expected to listen on this port, so the connection fails before there is any HTTP
    // status.
    useServer(u"http://127.0.0.1:1"_qs);
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    // The options request failed without a status: the network tip and Retry.
    ASSERT_TRUE(eventually([dialog] { return part<QPushButton>(dialog, u"loginOptionsRetry"_qs) != nullptr; }));
    EXPECT_TRUE(part<QLabel>(dialog, u"loginOptionsNetworkTip"_qs));
    // The missing provider list must not block a password login: the form still accepts input and
    // reports its own failure.
    fill(dialog, u"ann"_qs, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, u"loginButton"_qs), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !passwordError(dialog).isEmpty(); }));
    EXPECT_TRUE(passwordError(dialog).startsWith(u"Unknown Error: Exception: "_qs)) << passwordError(dialog).toStdString();
    EXPECT_TRUE(loginSettled(dialog));

    // Back up: Retry shows the server's (empty) provider list, so the area goes.
    useServer(QString::fromStdString(server.base()));
    QTest::mouseClick(part<QPushButton>(dialog, u"loginOptionsRetry"_qs), Qt::LeftButton);
    // No provider was added to the server, so the list is empty and the whole area is hidden.
    ASSERT_TRUE(eventually([dialog] { return !part<QWidget>(dialog, u"loginProviders"_qs)->isVisible(); }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(eventually([this] { return done; }));
}

// The server asks for the code sent by e-mail: a wrong one and an expired one are refused in the
// code field; the right one stores the token and closes the login dialog with false.
TEST_F(LoginDialogTest, AnEmailCodeCompletesTheLogin) {
    QvLogCapture log;
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    fill(dialog, u"eve"_qs, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, u"loginButton"_qs), Qt::LeftButton);
    auto* code = waitFor(u"verificationCodeDialog"_qs);
    ASSERT_TRUE(code);
    auto* email = part<DialogTextField>(code, u"verificationEmail"_qs);
    ASSERT_TRUE(email);
    // The address comes from the server's reply; the user typed only a name.
    EXPECT_EQ(email->lineEdit()->text(), u"eve@example.test"_qs);
    EXPECT_FALSE(part<QPushButton>(dialog, u"loginButton"_qs)->isEnabled()); // behind the code dialog

    auto* field = part<DialogVerificationCodeField>(code, u"verificationCode"_qs);
    // Reads the error afresh at each call, so it can be used inside the waits below.
    auto codeError = [field] { return errorOf(field->field()); };
    // The sixth character submits the code, which is why no click on Verify follows.
    type(field->field()->lineEdit(), u"zz99zz"_qs); // six characters verify at once
    ASSERT_TRUE(eventually([&] { return codeError() == u"Wrong verification code"_qs; })) << codeError().toStdString();

    // The right code is now out of date. It has to be refused with a message different from the
    // one for a wrong code.
    server.expireVerificationCodes();
    type(field->field()->lineEdit(), u"ab12cd"_qs);
    ASSERT_TRUE(eventually([&] { return codeError() == u"Verification code expired"_qs; })) << codeError().toStdString();
    QTest::mouseClick(button(code, u"Cancel"_qs), Qt::LeftButton);
    ASSERT_TRUE(closed(u"verificationCodeDialog"_qs));
    // Cancelling the code returns to the login form with its button enabled and no token stored.
    EXPECT_TRUE(loginSettled(dialog));
    EXPECT_TRUE(token().isEmpty());

    // Name and password are still in the form, so pressing Login again is enough to start a new
    // verification, for which the same code is valid.
    QTest::mouseClick(part<QPushButton>(dialog, u"loginButton"_qs), Qt::LeftButton);
    code = waitFor(u"verificationCodeDialog"_qs);
    ASSERT_TRUE(code);
    type(part<DialogVerificationCodeField>(code, u"verificationCode"_qs)->field()->lineEdit(), u"ab12cd"_qs);
    ASSERT_TRUE(eventually([this] { return done; }));
    // The result is false although the user is now logged in; only the token and the user model
    // tell.
    EXPECT_EQ(result, std::optional(false));
    EXPECT_FALSE(token().isEmpty());
    EXPECT_EQ(userModel().userName.value(), u"eve"_qs);
    expectNoSecretIn(log);
    // The code is a secret as well, but expectNoSecretIn() does not know it.
    EXPECT_FALSE(log.contains(u"ab12cd"_qs));
}

TEST_F(LoginDialogTest, ATwoFactorCodeTakesDigitsOnly) {
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    fill(dialog, u"tom"_qs, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, u"loginButton"_qs), Qt::LeftButton);
    auto* code = waitFor(u"verificationCodeDialog"_qs);
    ASSERT_TRUE(code);
    // A two-factor code comes from the user's own device, so no e-mail line is shown.
    EXPECT_FALSE(part<DialogTextField>(code, u"verificationEmail"_qs));
    auto* edit = part<DialogVerificationCodeField>(code, u"verificationCode"_qs)->field()->lineEdit();
    // The letter is dropped, leaving four digits. That is too short, so Verify stays disabled.
    QTest::keyClicks(edit, u"24a68"_qs);
    EXPECT_EQ(edit->text(), u"2468"_qs);
    EXPECT_FALSE(button(code, u"Verify"_qs)->isEnabled());
    // "2468" and "10" make the full code 246810; the sixth digit sends it without a click.
    QTest::keyClicks(edit, u"10"_qs);
    ASSERT_TRUE(eventually([this] { return done; }));
    EXPECT_EQ(result, std::optional(false));
    EXPECT_EQ(userModel().userName.value(), u"tom"_qs);
}

// A provider login: the button, the core's state with the sign-in address (opened once), and the
// dialog closing with true once the user has signed in; the core keeps the token.
TEST_F(LoginDialogTest, AProviderLoginRunsThroughTheCore) {
    // The provider has to exist before the dialog opens and asks the server for its login options.
    server.addProvider("github");
    // There are two polling loops to speed up: this flag is for the core asking the server, and
    // setPollInterval() below is for the widget asking the core.
    standin.setFlag("account_auth_poll_ms", "20");
    QvLogCapture log;
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    OidcProviderWidget* provider = nullptr;
    // Provider buttons are created only after the server's list has arrived, so the widget is
    // looked up until it appears.
    ASSERT_TRUE(eventually([&] { return (provider = dialog->findChild<OidcProviderWidget*>()) != nullptr; }));
    provider->setPollInterval(20ms);
    EXPECT_EQ(provider->button()->findChild<QLabel*>(u"oidcButtonLabel"_qs)->text(), u"Continue with GitHub"_qs);
    QTest::mouseClick(provider->button(), Qt::LeftButton);
    // The address reaches the widget through a poll of the core's state, not as the direct answer
    // to the click.
    ASSERT_TRUE(eventually([provider] { return !provider->url().isEmpty(); }));
    EXPECT_TRUE(provider->status()->isVisible());
    EXPECT_TRUE(provider->status()->fallback()->isVisible());
    // Password login is locked while a provider attempt runs, so the two cannot compete for the
    // session.
    EXPECT_FALSE(part<QPushButton>(dialog, u"loginButton"_qs)->isEnabled()); // the provider runs
    ASSERT_TRUE(eventually([this] { return launched.size() == 1; }));
    EXPECT_EQ(launched.front(), provider->url());

    // The code identifies this attempt on the server. Authorising it plays the part of the user
    // who signs in through the browser.
    const auto attempt = server.latestProviderCode();
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(server.authorizeProvider(*attempt, "ann"));
    ASSERT_TRUE(eventually([this] { return done; }));
    EXPECT_EQ(result, std::optional(true));
    // Later polls report the same address again, and it must not be opened a second time.
    EXPECT_EQ(launched.size(), 1);
    EXPECT_FALSE(token().isEmpty());
    EXPECT_EQ(userModel().userName.value(), u"ann"_qs);
    expectNoSecretIn(log);
}

TEST_F(LoginDialogTest, AProviderThatRefusesShowsItsReasonAndFreesTheForm) {
    server.addProvider("okta");
    standin.setFlag("account_auth_poll_ms", "20");
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    OidcProviderWidget* provider = nullptr;
    ASSERT_TRUE(eventually([&] { return (provider = dialog->findChild<OidcProviderWidget*>()) != nullptr; }));
    provider->setPollInterval(20ms);
    QTest::mouseClick(provider->button(), Qt::LeftButton);
    // The attempt must be known to the server, and its address to the widget, before it is
    // refused; otherwise there would be nothing to refuse or no running attempt to show it.
    ASSERT_TRUE(eventually([this] { return server.latestProviderCode().has_value(); }));
    ASSERT_TRUE(eventually([provider] { return !provider->url().isEmpty(); }));
    server.refuseProvider(*server.latestProviderCode(), "Access denied");
    ASSERT_TRUE(eventually([provider] { return provider->failureBox()->isVisible(); }));
    EXPECT_EQ(provider->failureLabel()->text(), u"Access denied"_qs);
    // A failed provider gives the password form back without reopening the dialog.
    EXPECT_TRUE(part<QPushButton>(dialog, u"loginButton"_qs)->isEnabled());
    EXPECT_TRUE(token().isEmpty());
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(eventually([this] { return done; }));
}

// An identity provider's body that cannot be read is no login: the dialog stays and says so, the
// token the core kept is dropped, and the body (with its token) is not logged.
TEST_F(LoginDialogTest, AnUnreadableProviderBodyIsNoLogin) {
    server.addProvider("gitlab");
    standin.setFlag("account_auth_poll_ms", "20");
    // The core's next query gets this body in place of a pending answer, so nobody has to
    // authorise the attempt. Its "user" is a plain string and cannot be read as a user.
    server.failNext("/api/oidc/auth-query",
                    {.status = 200, .body = R"({"access_token":"tok-LEAK-2","type":"access_token","user":"ann"})"});
    QvLogCapture log;
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    OidcProviderWidget* provider = nullptr;
    ASSERT_TRUE(eventually([&] { return (provider = dialog->findChild<OidcProviderWidget*>()) != nullptr; }));
    provider->setPollInterval(20ms);
    QTest::mouseClick(provider->button(), Qt::LeftButton);
    // The message appears under the password, although the failure came from the provider.
    ASSERT_TRUE(eventually([&] { return passwordError(dialog) == u"Failed, bad response from server"_qs; }));
    EXPECT_FALSE(done);
    // The token may be dropped a moment after the message is shown, so this is a wait and not a
    // plain check.
    EXPECT_TRUE(eventually([this] { return token().isEmpty(); }));
    EXPECT_FALSE(userModel().isLogin());
    EXPECT_TRUE(log.contains(u"Failed to parse oidc login body: "_qs));
    // The body is not one of the server's issued tokens' carriers, so its token is searched for by
    // its own text.
    EXPECT_FALSE(log.contains(u"tok-LEAK-2"_qs));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(eventually([this] { return done; }));
}

// The login ends when the server no longer takes the token, and the user is told.
TEST_F(LoginDialogTest, A401LaterInTheSessionLogsOutAndSaysSo) {
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    fill(dialog, u"ann"_qs, kPassword);
    enter(part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit());
    // The dialog's end and the model's state are awaited together, because the revocation below
    // needs a finished login.
    ASSERT_TRUE(eventually([this] { return done && userModel().isLogin(); }));
    server.revokeTokens("ann");
    // Revoking tells the client nothing. This refresh is the first request to carry the dead
    // token, and its refusal triggers the logout.
    awaitTask(userModel().refreshCurrentUser());
    EXPECT_FALSE(userModel().isLogin());
    EXPECT_TRUE(token().isEmpty());
    EXPECT_TRUE(toastShown(u"Your login has expired, please log in again"_qs));
}

TEST_F(LoginDialogTest, TwoCallersShareOneDialog) {
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    std::optional<bool> second;
    bool secondDone = false;
    // As in open(), values go in as parameters. The pointers lead to locals of this test, which
    // therefore must not end before the coroutine has written both.
    detach(
        [](QPointer<WindowContext> window, std::optional<bool>* out, bool* flag) -> QCoro::Task<> {
            *out = co_await loginDialog(window);
            *flag = true;
        }(context, &second, &secondDone),
        u"loginDialog: "_qs);
    // Gives the second call a turn of the event loop, in which a duplicate dialog could appear and
    // be counted.
    QCoreApplication::processEvents();
    int shownDialogs = 0;
    // Counts visible dialogs by their name property, since other dialogs would have the same
    // class.
    for (auto* d : engine.view()->findChildren<CustomAlertDialog*>())
        if (d->isVisible() && d->property(kDialogNameProperty).toString() == u"loginDialog"_qs) ++shownDialogs;
    EXPECT_EQ(shownDialogs, 1);
    QTest::mouseClick(dialog->findChild<QToolButton*>(u"loginClose"_qs), Qt::LeftButton);
    // One click on the close button has to answer both waiting callers.
    ASSERT_TRUE(eventually([&] { return done && secondDone; }));
    EXPECT_EQ(result, std::optional(false));
    EXPECT_EQ(second, std::optional(false));
}

TEST_F(LoginDialogTest, LogoutAsksFirstAndEndsTheLogin) {
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    fill(dialog, u"ann"_qs, kPassword);
    enter(part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit());
    ASSERT_TRUE(eventually([this] { return done && userModel().isLogin(); }));
    // Only asks; the login stays until the confirmation is accepted.
    logOutConfirmDialog(context);
    auto* confirm = waitFor(u"logOutConfirmDialog"_qs);
    ASSERT_TRUE(confirm);
    QTest::mouseClick(button(confirm, u"OK"_qs), Qt::LeftButton);
    ASSERT_TRUE(eventually([this] { return !userModel().isLogin(); }));
    EXPECT_TRUE(token().isEmpty());
    // The local logout does not have to wait for the server, so its request may arrive later than
    // the model's change.
    EXPECT_TRUE(eventually([this] { return server.requestsTo("/api/logout") == 1; }));
}

// The dialog is dismissed from outside while the server still thinks: the caller gets none, and the
// late reply changes nothing it could no longer show.
TEST_F(LoginDialogTest, ADialogDismissedDuringItsLoginIsLeftAlone) {
    // The delay leaves time to dismiss the dialog while its request is still unanswered.
    server.setDelay("/api/login", 300ms);
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    fill(dialog, u"ann"_qs, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, u"loginButton"_qs), Qt::LeftButton);
    // Without this wait the dismissal could come before the request was sent, and no late reply
    // would exist to test.
    ASSERT_TRUE(eventually([this] { return server.requestsTo("/api/login") == 1; }));
    ui()->dialogManager()->dismissAll();
    ASSERT_TRUE(eventually([this] { return done; }));
    // An empty optional says that the dialog was taken away, whereas closing it by hand gives
    // false.
    EXPECT_EQ(result, std::nullopt);
    // 400 ms is longer than the 300 ms delay, so the reply has come by the time the token is
    // checked.
    QTest::qWait(400); // the late reply arrives and is dropped with the dialog
    EXPECT_TRUE(token().isEmpty());
}

// Settings > Account: Login opens the dialog; once logged in the button names the account and
// leads to the logout confirmation.
TEST_F(LoginDialogTest, TheAccountPageLeadsToLoginAndLogout) {
    // No layout manages the page inside the view, so its geometry is set by hand before it is
    // shown.
    auto* settings = new DesktopSettingPage(SettingsTabKey::account, engine.view());
    settings->setGeometry(engine.view()->rect());
    settings->show();
    // Looks the button up at each use, so the test does not hold a pointer across a login that may
    // rebuild the page.
    auto accountButton = [settings] { return settings->findChild<QPushButton*>(u"accountButton"_qs); };
    ASSERT_TRUE(eventually([&] { return accountButton() && accountButton()->isVisible(); }));
    EXPECT_EQ(accountButton()->text(), u"Login"_qs);
    QTest::mouseClick(accountButton(), Qt::LeftButton);
    auto* dialog = waitFor(u"loginDialog"_qs);
    ASSERT_TRUE(dialog);
    fill(dialog, u"ann"_qs, kPassword);
    enter(part<PasswordWidget>(dialog, u"loginPassword"_qs)->field()->lineEdit());
    // The text holds the same label as accountLabelWithHandle(), wrapped in "Logout (...)", and
    // shows that the page follows the user model without being reopened.
    ASSERT_TRUE(eventually([&] { return accountButton() && accountButton()->text() == u"Logout (Ann (@ann))"_qs; }));
    QTest::mouseClick(accountButton(), Qt::LeftButton);
    auto* confirm = waitFor(u"logOutConfirmDialog"_qs);
    ASSERT_TRUE(confirm);
    // Enter on the confirmation stands for OK, which the logout test above clicks instead.
    enter(confirm);
    ASSERT_TRUE(eventually([&] { return accountButton() && accountButton()->text() == u"Login"_qs; }));
    EXPECT_TRUE(token().isEmpty());
    // The page goes before the fixture is torn down, so it does not outlive the model it shows. If
    // an assertion returns early, its parent view deletes it.
    delete settings;
}
