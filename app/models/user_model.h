#pragma once

#include "common/zelqs/login.h"
#include "models/forwarding_sub_model.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class WindowContext;

// Who is logged in to the account server, kept in step with the server and with the core's local
// options "access_token" and "user_info" (which every window reads).
class UserModel : public ForwardingSubModel {
    Q_OBJECT
public:
    // A model that follows the login (address books, groups): pulled after each refresh of the
    // user, reset when the login ends with the others.
    struct Follower {
        std::function<QCoro::Task<>()> pull;
        std::function<QCoro::Task<>()> reset;
    };

    // Without a window (a session object not yet wired) every request fails with a clear error.
    explicit UserModel(WindowContext* context = nullptr, QObject* parent = nullptr);

    // Followers run in the order they were added; the address-book model goes first, so that it
    // is reset before the groups.
    void addFollower(Follower follower);
    void setAddressBookFollower(Follower follower);
    void setLogoutTimeout(std::chrono::milliseconds limit) { _logoutTimeout = limit; }

    Observable<QString> userName;
    Observable<QString> displayName;
    Observable<QString> avatar;
    Observable<QString> networkError;
    Observable<bool> isServerError;

    bool isLogin() const { return !userName.value().isEmpty(); }
    QString displayNameOrUserName() const;
    QString accountLabelWithHandle() const;

    QCoro::Task<> refreshCurrentUser();
    QCoro::Task<> updateOtherModels();
    QCoro::Task<> reset(bool resetOther);
    // A request that needed the token was refused with 401: the login ends with the other models,
    // and the user is told.
    QCoro::Task<> loginExpired();
    // Raises RequestException for a refused login, or the decoding error of an unreadable reply.
    QCoro::Task<LoginResponse> login(LoginRequest request);
    LoginResponse getLoginResponseFromAuthBody(const zelqs::Json& body);
    QCoro::Task<QList<QVariantMap>> queryOidcLoginOptions();
    QCoro::Task<> logOut(std::optional<QString> apiServer = std::nullopt);
    std::optional<zelqs::Json> getLocalUserInfo() const;

private:
    WindowContext* window() const;
    void _updateLocalUserInfo();
    void _parseAndUpdateUser(const UserPayload& user);
    static bool& refreshingUserOf(WindowContext* context);

    QPointer<WindowContext> _context;
    std::vector<Follower> _followers;
    std::chrono::milliseconds _logoutTimeout;
};
