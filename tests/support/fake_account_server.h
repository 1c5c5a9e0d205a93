#pragma once

// A stateful account server on 127.0.0.1 for tests and for trying the program by hand
// (tools/fake-account-server): users with passwords, e-mail codes and two-factor codes, tokens,
// identity-provider logins, device groups, users and devices with paging, the address books
// (addressBooks(), for the users of its tokens) and injected failures.
// Every secret is given by the caller; nothing is built in.
#include "fake_address_books.h"

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class FakeAccountServer {
public:
    struct User {
        std::string name;
        std::string password;
        std::string displayName;
        std::string email;
        std::string avatar;
        int status = 1;            // 0 disabled, -1 unverified
        bool emailCheck = false;   // a login from an untrusted device asks for the e-mail code
        std::string emailCode;     // the code "sent" by e-mail
        std::string tfaCode;       // the current two-factor code; non-empty turns two-factor login on
        bool admin = false;        // sees every user and device; others see themselves and their devices
    };
    struct Device {
        std::string id;
        std::string userName;        // the owning account
        std::string deviceGroupName;
        std::string os;              // as the device reports it, e.g. "windows / Windows 10"
        std::string username;        // the OS user
        std::string hostname;
        std::string note;
    };
    // A reply given instead of the normal one, once, to the next request on a path.
    struct Failure {
        int status = 500;
        std::string body;
        std::string contentType = "application/json";
        std::chrono::milliseconds delay{0}; // a slow reply
    };
    struct Request {
        std::string method;
        std::string path;
        std::string query;
        std::string authorization;
        std::string body;
    };

    // Port 0 takes a free one.
    explicit FakeAccountServer(int port = 0);
    ~FakeAccountServer();
    FakeAccountServer(const FakeAccountServer&) = delete;
    FakeAccountServer& operator=(const FakeAccountServer&) = delete;

    void addUser(User user);
    void addDeviceGroup(std::string name);
    void addDevice(Device device);
    void addProvider(std::string name);
    // Codes change like real ones: a new e-mail or two-factor code for a user.
    void setEmailCode(const std::string& user, std::string code);
    void setTfaCode(const std::string& user, std::string code);
    // Verification steps started before now are refused as expired.
    void expireVerificationCodes();
    // Every token of `user` stops working (the next request with it gets 401).
    void revokeTokens(const std::string& user);

    void failNext(const std::string& path, Failure failure);
    void setDelay(const std::string& path, std::chrono::milliseconds delay);

    // Identity-provider logins: what a person does in the browser. The code is the one in the
    // sign-in address; `latestProviderCode` is that of the newest attempt.
    std::optional<std::string> latestProviderCode() const;
    bool authorizeProvider(const std::string& code, const std::string& user);
    bool refuseProvider(const std::string& code, const std::string& reason);

    // Start serving on a thread of its own; stop() (or the destructor) ends it.
    void start();
    void stop();
    // Serves on the calling thread until stop() (for the command-line tool).
    void listen();

    int port() const { return _port; }
    std::string base() const;
    // The server itself: more endpoints (the address books) are installed here before start().
    httplib::Server& http() { return _server; }
    // The address books of the accounts, served under /api/ab.
    FakeAddressBooks& addressBooks() { return _books; }
    // The user whose bearer token the request carries; none without a valid token.
    std::optional<std::string> userOf(const httplib::Request& request) const;

    std::vector<Request> requests() const;
    std::size_t requestsTo(const std::string& path) const;
    // Tokens handed out so far (tests check that none reaches a log).
    std::vector<std::string> issuedTokens() const;

private:
    struct Pending {
        std::string user;
        bool twoFactor = false;
        std::uint64_t epoch = 0;
    };
    struct ProviderAttempt {
        std::string provider;
        std::string device;
        std::optional<std::string> user;
        std::string refusal;
    };

    void installRoutes();
    void route(const char* method, const std::string& path,
               std::function<void(const httplib::Request&, httplib::Response&)> handler);
    std::optional<std::string> userOfLocked(const httplib::Request& request) const;
    std::string issueTokenLocked(const std::string& user);
    std::string loginReplyLocked(const User& user);
    std::string randomText(int bytes);
    std::string userJson(const User& user, bool withEmail) const;
    void page(const httplib::Request& request, httplib::Response& response, const std::string& what);

    httplib::Server _server;
    FakeAddressBooks _books;
    int _port = 0;
    std::thread _serving;
    mutable std::mutex _mutex;
    std::vector<User> _users;
    std::vector<std::string> _groups;
    std::vector<Device> _devices;
    std::vector<std::string> _providers;
    std::map<std::string, std::string> _tokens; // token -> user
    std::vector<std::string> _issued;
    std::map<std::string, Pending> _pending;   // secret -> verification step
    std::uint64_t _codeEpoch = 0;
    std::map<std::string, ProviderAttempt> _attempts; // code -> attempt
    std::string _latestAttempt;
    std::map<std::string, std::deque<Failure>> _failures;
    std::map<std::string, std::chrono::milliseconds> _delays;
    std::vector<Request> _requests;
    std::uint64_t _counter = 0;
};
