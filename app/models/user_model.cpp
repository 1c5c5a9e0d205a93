/*
 * Keeps the logged-in user of a window in step with the account server, the core's local options
 * and the models that follow the login. A refresh shows the stored user first, then asks the
 * server and either updates the user or resets the login, and finally pulls the followers. Login
 * and refresh both store the user through _parseAndUpdateUser(), while logout and an expired login
 * end in reset(). The model or its window can be destroyed during any await, so the coroutines
 * hold QPointers and check them before touching members again.
 */
#include "models/user_model.h"

#include "detach.h"
#include "qv_log.h"
#include "utils/http_service.h"
#include "window_context.h"
#include "window_ui.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Json = zelqs::Json;

// One per window: a refresh in flight makes every other refresh of the window return at once.
struct RefreshingUser {
    bool value = false;
};

// The flag lives in the window's registry, not in the model, so it is shared by all user models of
// that window. It is created on first use.
bool& refreshingFlagOf(WindowContext* context) {
    auto& registry = context->registry();
    if (auto flag = registry.findOrNull<RefreshingUser>()) return flag->value;
    return registry.put(std::make_unique<RefreshingUser>()).value;
}

// Sets the window's refreshing flag for its lifetime (or until cleared).
class RefreshingFlag {
public:
    explicit RefreshingFlag(WindowContext* context) : _context(context) { refreshingFlagOf(context) = true; }
    ~RefreshingFlag() { clear(); }
    RefreshingFlag(const RefreshingFlag&) = delete;
    RefreshingFlag& operator=(const RefreshingFlag&) = delete;
    // Forgetting the context makes a second call do nothing. Without that, the destructor of a
    // guard cleared early could reset the flag that a later refresh has set meanwhile.
    void clear() {
        if (_context) refreshingFlagOf(_context) = false;
        _context = nullptr;
    }

private:
    QPointer<WindowContext> _context;
};

const QString kWindowClosed = u"The window was closed"_qs;

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Builds the JSON with the device's id and uuid that both the refresh and the logout send. It
// throws if the window closes between the two queries, as the second one needs it.
QCoro::Task<Json> deviceBody(WindowContext* context) {
    QPointer<WindowContext> window = context;
    const QString id = co_await window->core().mainGetMyId();
    if (!window) throw HttpException(kWindowClosed);
    const QString uuid = co_await window->core().mainGetUuid();
    Json body = Json::object();
    body["id"] = id.toStdString();
    body["uuid"] = uuid.toStdString();
    co_return body;
}

// Waits for `task` at most `limit`; past it the task runs on unobserved and its failure is logged.
QCoro::Task<> runWithin(QCoro::Task<> task, std::chrono::milliseconds limit, QString logPrefix) {
    // Named "done" by the task's end; shared so that neither side outlives it.
    auto marker = std::make_shared<QObject>();
    // The lambda captures nothing and takes all it needs as parameters: those are copied into the
    // coroutine frame, while captures would die with the lambda object as soon as runWithin()
    // ends.
    auto runner = [](QCoro::Task<> work, std::shared_ptr<QObject> done, QString prefix) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            qvLog(prefix + currentExceptionLogText());
        }
        done->setObjectName(u"done"_qs);
    };
    detach(runner(std::move(task), marker, logPrefix), logPrefix);
    // A task that finished without suspending has already set the name, and its signal would not
    // come again; awaiting it then would last the full limit. The name is read again afterwards
    // because the wait ends both on the signal and on the timeout.
    if (marker->objectName().isEmpty()) co_await qCoro(marker.get(), &QObject::objectNameChanged, limit);
    if (marker->objectName().isEmpty()) qvLog(logPrefix + u"timed out"_qs);
}

} // namespace

UserModel::UserModel(WindowContext* context, QObject* parent)
    : ForwardingSubModel(parent), _context(context), _logoutTimeout(kLogoutRequestTimeout) {
    // A change of the user name wipes networkError, so code that sets both must set the error
    // last.
    connect(&userName, &ObservableBase::changed, this, [this] { networkError.set(QString()); });
}

void UserModel::addFollower(Follower follower) {
    _followers.push_back(std::move(follower));
}

void UserModel::setAddressBookFollower(Follower follower) {
    // Inserted at the front, so it comes first whatever was added before it.
    _followers.insert(_followers.begin(), std::move(follower));
}

QCoro::Task<> UserModel::loginExpired() {
    QPointer<UserModel> self = this;
    // Read before the reset, which empties userName and would make isLogin() false. Someone who
    // was not logged in gets no toast.
    const bool wasLoggedIn = isLogin();
    co_await reset(true);
    if (self && wasLoggedIn && _context && _context->ui())
        _context->ui()->showToast(_context->ui()->tr(u"Your login has expired, please log in again"_qs));
}

WindowContext* UserModel::window() const {
    // Turns a missing or destroyed window into an exception, so callers can use the result without
    // a null check until their first await.
    if (!_context) throw std::logic_error("UserModel has no window");
    return _context;
}

bool& UserModel::refreshingUserOf(WindowContext* context) {
    return refreshingFlagOf(context);
}

QString UserModel::displayNameOrUserName() const {
    // The display name is trimmed only for the test; a name made of spaces counts as empty, any
    // other is returned untrimmed.
    return displayName.value().trimmed().isEmpty() ? userName.value() : displayName.value();
}

QString UserModel::accountLabelWithHandle() const {
    const QString name = userName.value().trimmed();
    if (name.isEmpty()) return {};
    const QString display = displayName.value().trimmed();
    // The handle is added only where it tells something new: "Ann" with user "ann1" gives "Ann
    // (@ann1)", while equal names give just the name. Without a user name the label is empty, even
    // if there is a display name.
    if (!display.isEmpty() && display != name) return display + u" (@"_qs + name + u")"_qs;
    return name;
}

QCoro::Task<> UserModel::refreshCurrentUser() {
    QPointer<UserModel> self = this;
    QPointer<WindowContext> context = window();
    if (context->core().isDisableAccount()) co_return;
    networkError.set(QString());
    isServerError.set(false);
    // Without a token there is no user to ask for, but the followers are still pulled.
    if (context->core().mainGetLocalOption(u"access_token"_qs).isEmpty()) {
        co_await updateOtherModels();
        co_return;
    }
    // Shows the user stored by an earlier refresh or login while the server is still being asked.
    _updateLocalUserInfo();
    const QString api = co_await context->core().mainGetApiServer();
    if (!self || !context) co_return;
    const Json body = co_await deviceBody(context);
    if (!self || !context) co_return;
    // No await lies between this test and the guard below, so two refreshes on the same thread
    // cannot both pass. The one that returns here does not pull the followers either.
    if (refreshingUserOf(context)) co_return;
    // Cleared however this frame ends, also when the model goes during the request: a flag left
    // set would make every later refresh of the window send nothing.
    RefreshingFlag refreshing(context);

    try {
        const QUrl url(api + u"/api/currentUser"_qs);
        const QString payload = QString::fromStdString(body.dump());
        HttpHeaders headers = co_await getHttpHeaders(context, url);
        if (!self || !context) co_return;
        headers.insert(u"Content-Type"_qs, u"application/json"_qs);
        HttpResponse response;
        try {
            response = co_await http::post(context, url, headers, payload);
        } catch (const std::exception& error) {
            // Set here and then rethrown: the outer handler logs the failure but leaves a
            // networkError that is already filled.
            if (self) networkError.set(errorText(error));
            throw;
        }
        // The flag covers only the request. It is dropped before the reply is handled, so a reset
        // or toast that takes time does not turn away the next refresh.
        refreshing.clear();
        if (!self || !context) co_return;
        if (response.statusCode == 401) {
            co_await loginExpired();
        } else if (response.statusCode == 400) {
            // Unlike a 401, this clears the user without resetting the followers and without
            // telling the user.
            co_await reset(false);
        } else {
            const Json data = Json::parse(response.text().toStdString());
            // find() is meant for objects, so other JSON gets end() and skips the error check;
            // UserPayload::fromJson() then decides about it. An "error" that is null counts as no
            // error.
            const auto error = data.is_object() ? data.find("error") : data.end();
            if (data.is_object() && error != data.end() && !error->is_null()) {
                isServerError.set(true);
                throw std::runtime_error(zelqs::textForm(*error).toStdString());
            }
            _parseAndUpdateUser(UserPayload::fromJson(data));
        }
    } catch (const std::exception& error) {
        qvLog(u"Failed to refreshCurrentUser: "_qs + logText(errorText(error)));
        if (self && networkError.value().isEmpty()) networkError.set(errorText(error));
    }
    // Needed for the paths that threw before the first clear(), so that the flag is down while the
    // followers are pulled.
    refreshing.clear();
    // A failed request still reaches the pull below; only a model or window that is gone stops it.
    if (!self || !context) co_return;
    co_await updateOtherModels();
}

QCoro::Task<> UserModel::updateOtherModels() {
    // All pulls start at once; then each is awaited.
    std::vector<QCoro::Task<>> pulls;
    // A follower may leave either function empty; calling an empty std::function would throw.
    for (const auto& follower : _followers)
        if (follower.pull) pulls.push_back(follower.pull());
    for (auto& pull : pulls)
        co_await std::move(pull);
}

// Clears the stored token and user first, then the followers if asked, and the visible fields
// last. isLogin() therefore stays true while the followers reset.
QCoro::Task<> UserModel::reset(bool resetOther) {
    QPointer<UserModel> self = this;
    QPointer<WindowContext> context = window();
    co_await context->core().mainSetLocalOption(u"access_token"_qs, QString());
    if (!self || !context) co_return;
    co_await context->core().mainSetLocalOption(u"user_info"_qs, QString());
    if (!self) co_return;
    if (resetOther) {
        // The copy lives in this coroutine's frame. If the model is destroyed during one of the
        // awaits, _followers goes with it, but the loop and the running function objects stay
        // valid.
        const auto followers = _followers;
        for (const auto& follower : followers)
            if (follower.reset) co_await follower.reset();
        if (!self) co_return;
    }
    userName.set(QString());
    displayName.set(QString());
    avatar.set(QString());
}

// Sends the credentials and checks the reply in order: readable object, status, "error" member,
// then the login response itself. It updates the user but does not store the access token.
QCoro::Task<LoginResponse> UserModel::login(LoginRequest request) {
    QPointer<UserModel> self = this;
    QPointer<WindowContext> context = window();
    const QString api = co_await context->core().mainGetApiServer();
    if (!self || !context) throw HttpException(kWindowClosed);
    const QUrl url(api + u"/api/login"_qs);
    const QString payload =
        QString::fromStdString(request.toJson(context->core().mainGetLoginDeviceInfo()).dump());
    const HttpResponse response = co_await http::post(context, url, std::nullopt, payload);
    // The reply updates the user below: nothing when the model went meanwhile.
    if (!self || !context) throw HttpException(kWindowClosed);
    Json data;
    try {
        data = zelqs::requireObject(Json::parse(response.text().toStdString()), "a login reply");
    } catch (const std::exception& error) {
        // Neither the log nor the error the dialog shows may quote the reply: it can hold the token.
        const DecodeFailure failure(error);
        qvLog(u"login: jsonDecode resp body failed: "_qs + logText(failure.text()));
        if (response.statusCode != 200 && context->ui())
            context->ui()->showToast(u"HTTP %1"_qs.arg(response.statusCode));
        // The caught exception is replaced by the DecodeFailure rather than rethrown, which keeps
        // the parser's own message from reaching the caller.
        throw failure;
    }
    const auto error = data.find("error");
    // The status is tested before the "error" member, so a 403 with an error text raises that text
    // with 403, while the same text under status 200 raises it with 0.
    if (response.statusCode != 200)
        throw RequestException(response.statusCode,
                               error == data.end() ? QString() : zelqs::textForm(*error));
    if (error != data.end() && !error->is_null()) throw RequestException(0, zelqs::textForm(*error));
    co_return getLoginResponseFromAuthBody(data);
}

LoginResponse UserModel::getLoginResponseFromAuthBody(const Json& body) {
    LoginResponse response;
    try {
        response = LoginResponse::fromJson(body);
    } catch (const std::exception& error) {
        qvLog(u"login: jsonDecode LoginResponse failed: "_qs + logText(errorText(error)));
        throw;
    }
    // Only a response of this type with both token and user counts as a finished login. Others are
    // returned unchanged, with the current user left as it was, for the caller to handle.
    if (response.type == kLoginResponseAccessToken && response.accessToken && response.user)
        _parseAndUpdateUser(*response.user);
    return response;
}

// Returns the login options in one of two forms. An entry starting with "common-oidc/" carries a
// JSON list of option objects and wins over the rest; otherwise each "oidc/" entry gives one
// option with only a name.
QCoro::Task<QList<QVariantMap>> UserModel::queryOidcLoginOptions() {
    QPointer<WindowContext> context = window();
    const QString api = (co_await context->core().mainGetApiServer()).trimmed();
    // No server configured means no options and no request, which is not an error.
    if (api.isEmpty()) co_return {};
    if (!context) throw HttpException(kWindowClosed);
    const QUrl url(api + u"/api/login-options"_qs);
    const HttpResponse response = co_await http::get(context, url);
    if (response.statusCode < 200 || response.statusCode > 299)
        throw RequestException(response.statusCode, response.reasonPhrase.value_or(u"Request failed"_qs));
    const Json items = Json::parse(response.text().toStdString());
    if (!items.is_array()) throw zelqs::RecordTypeError("login options must be a list");
    // All items are checked before any is used, so a wrong one fails the query wherever it stands
    // in the list.
    for (const auto& item : items)
        if (!item.is_string()) throw zelqs::RecordTypeError("login options must be texts");
    static const std::string common = "common-oidc/", oidc = "oidc/";
    for (const auto& item : items) {
        const std::string text = item.get<std::string>();
        // The first entry with this prefix decides the result, even if its list is empty. Since
        // "common-oidc/" does not begin with "oidc/", the second loop cannot mistake one for the
        // other.
        if (!text.starts_with(common)) continue;
        const Json decoded = Json::parse(text.substr(common.size()));
        QList<QVariantMap> options;
        if (!decoded.is_array()) throw zelqs::RecordTypeError("common login options must be a list");
        for (const auto& option : decoded) {
            if (!option.is_object()) throw zelqs::RecordTypeError("a login option must be an object");
            options.append(
                QJsonDocument::fromJson(QByteArray::fromStdString(option.dump())).object().toVariantMap());
        }
        co_return options;
    }
    QList<QVariantMap> options;
    for (const auto& item : items) {
        const std::string text = item.get<std::string>();
        // "oidc/example" becomes an option whose name is "example"; entries with neither prefix
        // are dropped.
        if (text.starts_with(oidc))
            options.append({{u"name"_qs, QString::fromStdString(text.substr(oidc.size()))}});
    }
    co_return options;
}

// Tells the server first, for a limited time, and then ends the login locally. A given apiServer
// is used in place of the configured one.
QCoro::Task<> UserModel::logOut(std::optional<QString> apiServer) {
    QPointer<UserModel> self = this;
    QPointer<WindowContext> context = window();
    QString tag;
    if (context->ui()) tag = context->ui()->showLoading(context->ui()->tr(u"Waiting"_qs));
    // The window is a parameter, not a capture, because this coroutine can run on past the
    // timeout, after logOut() has returned.
    auto request = [](QPointer<WindowContext> window, std::optional<QString> api) -> QCoro::Task<> {
        QString server;
        if (api)
            server = *api;
        else
            server = co_await window->core().mainGetApiServer();
        if (!window) co_return;
        const Json body = co_await deviceBody(window);
        if (!window) co_return;
        const QUrl url(server + u"/api/logout"_qs);
        const QString payload = QString::fromStdString(body.dump());
        HttpHeaders headers = co_await getHttpHeaders(window, url);
        headers.insert(u"Content-Type"_qs, u"application/json"_qs);
        co_await http::post(window, url, headers, payload);
    };
    // runWithin() logs a failed or late request instead of throwing, so an unreachable server
    // cannot keep the user logged in here.
    co_await runWithin(request(context, apiServer), _logoutTimeout, u"request /api/logout failed: err="_qs);
    if (!self) co_return;
    co_await reset(true);
    if (context && context->ui()) context->ui()->dismissDialog(tag);
}

// Gives the stored user as an object, or nothing when the option is empty, unparsable or another
// kind of JSON.
std::optional<Json> UserModel::getLocalUserInfo() const {
    const QString stored = window()->core().mainGetLocalOption(u"user_info"_qs);
    if (stored.isEmpty()) return std::nullopt;
    try {
        Json info = Json::parse(stored.toStdString());
        if (!info.is_object()) throw zelqs::RecordTypeError("not an object");
        return info;
    } catch (const std::exception& error) {
        qvLog(u"Failed to get local user info \""_qs + logText(stored) + u"\": "_qs +
              logText(errorText(error)));
        return std::nullopt;
    }
}

void UserModel::_updateLocalUserInfo() {
    const auto info = getLocalUserInfo();
    if (!info) return;
    auto text = [&info](const char* key) {
        const auto found = info->find(key);
        // A missing key gives an empty text, which also clears what the field held before.
        return found == info->end() ? QString() : zelqs::textForm(*found);
    };
    userName.set(text("name"));
    displayName.set(text("display_name"));
    avatar.set(text("avatar"));
}

// Puts the server's user into the visible fields and writes it to "user_info", where
// _updateLocalUserInfo() finds it at the next refresh.
void UserModel::_parseAndUpdateUser(const UserPayload& user) {
    userName.set(user.name);
    displayName.set(user.displayName);
    avatar.set(user.avatar);
    // The write is not awaited, so the caller goes on before it is done; a failure is only logged.
    detach(window()->core().mainSetLocalOption(u"user_info"_qs, QString::fromStdString(user.toJson().dump())),
           u"Failed to store user_info: "_qs);
}
