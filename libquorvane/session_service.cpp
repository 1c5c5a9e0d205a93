#include "session_service.h"

#include "peers_store.h"
#include "service_support.h"
#include "standin_log.h"

#include <algorithm>
#include <cctype>

namespace standin {
namespace {

constexpr auto kFramePeriod = std::chrono::milliseconds(1000 / SimulatedSession::kFramesPerSecond);

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string sessionIdArg(const Args& args, std::size_t index) {
    const std::string id = argText(args, index);
    if (id.empty()) throw CoreFailure("invalid_argument", "Invalid session id");
    return id;
}

std::shared_ptr<SimulatedSession> liveSession(const std::string& sessionId) {
    auto session = sessions().find(sessionId);
    if (!session || session->isClosed()) throw CoreFailure("session_not_found", "No session " + sessionId);
    return session;
}

SessionKind kindOf(const Args& args) {
    if (argBool(args, 2)) return SessionKind::FileTransfer;
    if (argBool(args, 3)) return SessionKind::ViewCamera;
    if (argBool(args, 4)) return SessionKind::PortForward;
    if (argBool(args, 6)) return SessionKind::Terminal;
    return SessionKind::Desktop;
}

std::vector<int> allDisplays(const SimulatedPeer& peer) {
    std::vector<int> shown;
    for (std::size_t i = 0; i < peer.displays().size(); ++i)
        shown.push_back(int(i));
    return shown;
}

} // namespace

// --- one session ---------------------------------------------------------------------------------

SimulatedSession::SimulatedSession(SimulatedPeer peer, std::shared_ptr<LoanCounters> counters)
    : _peer(std::move(peer)), _frameNumbers(_peer.displays().size(), 0),
      _textureNotices(std::make_unique<std::atomic<bool>[]>(_peer.displays().size())),
      _gpuTextures(_peer.displays().size(), 0) {
    for (const auto& display : _peer.displays())
        _frames.push_back(std::make_unique<DisplayFrames>(display.width, display.height, counters));
}

SimulatedSession::~SimulatedSession() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_producer.joinable()) _producer.join();
}

void SimulatedSession::attach(std::shared_ptr<StreamSink> sink, std::vector<int> shown) {
    std::erase_if(shown, [this](int display) { return display < 0 || display >= int(_frames.size()); });
    {
        std::lock_guard stream(_streamMutex);
        if (_streamEnded) {
            sink->close();
            return;
        }
        _sink = std::move(sink);
        for (auto& frames : _frames)
            frames->forgetLoan();
        _sink->add(Json::array({0, _peer.peerInfo()}));
        for (const auto& cursor : _peer.cursors())
            _sink->add(cursor.item());
    }
    std::lock_guard lock(_mutex);
    _shown = std::move(shown);
    if (!_producer.joinable() && !_stopping) _producer = std::thread([this] { produce(); });
}

void SimulatedSession::close() {
    std::lock_guard closing(_closeMutex);
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_producer.joinable() && _producer.get_id() != std::this_thread::get_id()) _producer.join();
    for (auto& frames : _frames)
        frames->setSink(nullptr); // no registered texture is touched after the session closed
    {
        std::lock_guard lock(_mutex);
        _ended = true;
    }
    std::lock_guard stream(_streamMutex);
    if (_streamEnded) return;
    _streamEnded = true;
    if (_sink) {
        _sink->add(Json::array({0, "close"}));
        _sink->close();
    }
}

bool SimulatedSession::isClosed() const {
    std::lock_guard lock(_mutex);
    return _stopping;
}

bool SimulatedSession::hasEnded() const {
    std::lock_guard lock(_mutex);
    return _ended;
}

bool SimulatedSession::hasLoansOut() const {
    return std::any_of(_frames.begin(), _frames.end(), [](const auto& frames) { return frames->isLent(); });
}

DisplayFrames* SimulatedSession::display(std::int64_t index) {
    return index >= 0 && index < std::int64_t(_frames.size()) ? _frames[std::size_t(index)].get() : nullptr;
}

void SimulatedSession::setPixelBufferSink(std::int64_t index, std::uintptr_t pointer) {
    auto* frames = display(index);
    if (!frames) throw CoreFailure("invalid_argument", "No display " + std::to_string(index));
    if (pointer != 0 && isClosed()) throw CoreFailure("session_closed", "The session is closed");
    const auto* sink = reinterpret_cast<const QvPixelBufferSink*>(pointer);
    if (frames->setSink(sink) && sink) _textureNotices[std::size_t(index)] = true;
}

void SimulatedSession::setGpuTexture(std::int64_t index, std::uintptr_t pointer) {
    if (!display(index)) throw CoreFailure("invalid_argument", "No display " + std::to_string(index));
    std::lock_guard lock(_mutex);
    _gpuTextures[std::size_t(index)] = pointer;
}

void SimulatedSession::produce() {
    std::unique_lock lock(_mutex);
    while (!_wake.wait_for(lock, kFramePeriod, [this] { return _stopping; })) {
        const auto shown = _shown;
        lock.unlock();
        for (int display : shown)
            produceFrame(display);
        lock.lock();
    }
}

void SimulatedSession::produceFrame(int display) {
    auto& frames = *_frames[std::size_t(display)];
    auto& number = _frameNumbers[std::size_t(display)];
    const auto paint = [display, &number](std::uint8_t* rgba, int width, int height) {
        SimulatedPeer::paintTestPattern(rgba, width, height, display, number++);
    };
    if (frames.writeToSink(paint)) {
        if (_textureNotices[std::size_t(display)].exchange(false)) send(Json::array({2, display, false}));
        return;
    }
    if (frames.publish(paint) && !send(Json::array({1, display}))) frames.recall();
}

void SimulatedSession::sendEvent(const Json& event) {
    send(Json::array({0, event.dump(-1, ' ', false, Json::error_handler_t::replace)}));
}

bool SimulatedSession::send(const Json& item) {
    std::lock_guard stream(_streamMutex);
    return !_streamEnded && _sink && _sink->add(item);
}

// --- the registry ----------------------------------------------------------------------------------

std::shared_ptr<SimulatedSession> SessionRegistry::add(const std::string& sessionId, SimulatedPeer peer) {
    std::shared_ptr<SimulatedSession> previous;
    std::shared_ptr<SimulatedSession> session;
    {
        std::lock_guard lock(_mutex);
        auto& counters = _counters[sessionId];
        if (!counters) counters = std::make_shared<LoanCounters>();
        session = std::make_shared<SimulatedSession>(std::move(peer), counters);
        if (auto it = _sessions.find(sessionId); it != _sessions.end()) previous = std::move(it->second);
        _sessions[sessionId] = session;
    }
    if (previous) previous->close(); // the same id added again: the old session ends
    return session;
}

std::shared_ptr<SimulatedSession> SessionRegistry::find(const std::string& sessionId) {
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(sessionId);
    return it == _sessions.end() ? nullptr : it->second;
}

void SessionRegistry::close(const std::string& sessionId) {
    if (auto session = find(sessionId)) {
        session->close();
        release(sessionId);
    }
}

void SessionRegistry::release(const std::string& sessionId) {
    std::shared_ptr<SimulatedSession> done; // destroyed outside the lock: it joins its producer
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(sessionId);
    // Not before close() ended: until the producer stopped it can still lend a frame.
    if (it == _sessions.end() || !it->second->hasEnded() || it->second->hasLoansOut()) return;
    done = std::move(it->second);
    _sessions.erase(it);
}

std::shared_ptr<LoanCounters> SessionRegistry::counters(const std::string& sessionId) {
    std::lock_guard lock(_mutex);
    const auto it = _counters.find(sessionId);
    return it == _counters.end() ? nullptr : it->second;
}

SessionRegistry& sessions() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new SessionRegistry;
    return *instance;
}

// --- operations --------------------------------------------------------------------------------------

void registerSessionOperations() {
    serveCall("session_add_sync", [](const Args& args) {
        const auto sessionId = sessionIdArg(args, 0);
        const auto peerId = argText(args, 1);
        if (peerId.empty()) throw CoreFailure("invalid_argument", "Empty peer id");
        sessions().add(sessionId, SimulatedPeer(peerId, kindOf(args)));
        log("session " + sessionId + " added for " + peerId);
        return Json("");
    });
    serveCall("session_add_existed_sync", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 1));
        return Json(session && !session->isClosed() ? "" : "No such session");
    });
    serveStream("session_start", [](const Args& args, std::shared_ptr<StreamSink> sink) {
        const auto session = liveSession(sessionIdArg(args, 0));
        session->attach(std::move(sink), allDisplays(session->peer()));
    });
    serveStream("session_start_with_displays", [](const Args& args, std::shared_ptr<StreamSink> sink) {
        const auto session = liveSession(sessionIdArg(args, 0));
        std::vector<int> shown;
        for (const auto& display : args.at(2))
            shown.push_back(display.get<int>());
        session->attach(std::move(sink), std::move(shown));
    });
    serveCall("session_close", [](const Args& args) {
        const auto sessionId = sessionIdArg(args, 0);
        sessions().close(sessionId);
        log("session " + sessionId + " closed");
        return Json();
    });
    serveCall("session_get_rgba_size", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        auto* frames = session ? session->display(argInt(args, 1)) : nullptr;
        return Json(std::uint64_t(frames ? frames->lentSize() : 0));
    });
    serveCall("session_next_rgba", [](const Args& args) {
        const auto sessionId = sessionIdArg(args, 0);
        const auto session = sessions().find(sessionId);
        if (auto* frames = session ? session->display(argInt(args, 1)) : nullptr) {
            frames->giveBack();
            if (session->hasEnded()) sessions().release(sessionId);
        }
        return Json();
    });
    serveCall("session_register_pixelbuffer_texture", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        const auto pointer = std::uintptr_t(args.at(2).get<std::uint64_t>());
        if (!session) {
            if (pointer == 0) return Json(); // withdrawing from a session that is gone: nothing uses it
            throw CoreFailure("session_not_found", "No session " + argText(args, 0));
        }
        session->setPixelBufferSink(argInt(args, 1), pointer);
        return Json();
    });
    serveCall("session_register_gpu_texture", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        if (session) session->setGpuTexture(argInt(args, 1), std::uintptr_t(args.at(2).get<std::uint64_t>()));
        return Json();
    });
    serveCall("get_next_texture_key", [](const Args&) {
        static std::atomic<std::int32_t> next{1};
        return Json(next++);
    });
    // The view and scroll styles and the UI options are per peer, as a real core keeps them.
    // A session that ended has no peer any more: its options read as unset and writes are dropped.
    const auto peerOf = [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        return session ? session->peer().id() : std::string();
    };
    const auto serveStyle = [peerOf](const char* get, const char* set, std::string key, std::string fallback) {
        serveCall(get, [peerOf, key, fallback](const Args& args) {
            const auto peer = peerOf(args);
            const auto value = peer.empty() ? std::string() : peersStore().option(peer, key);
            return Json(value.empty() ? fallback : value);
        });
        serveCall(set, [peerOf, key](const Args& args) {
            if (const auto peer = peerOf(args); !peer.empty()) peersStore().setOption(peer, key, argText(args, 1));
            return Json();
        });
    };
    serveStyle("session_get_view_style", "session_set_view_style", "view_style", "original");
    serveStyle("session_get_scroll_style", "session_set_scroll_style", "scroll_style", "scrollauto");
    serveCall("session_get_frontend_option", [peerOf](const Args& args) {
        const auto peer = peerOf(args);
        const auto value = peer.empty() ? std::string() : peersStore().uiOption(peer, argText(args, 1));
        return value.empty() ? Json() : Json(value);
    });
    serveCall("session_set_frontend_option", [peerOf](const Args& args) {
        if (const auto peer = peerOf(args); !peer.empty())
            peersStore().setUiOption(peer, argText(args, 1), argText(args, 2));
        return Json();
    });
    serveCall("session_get_cursor_shape", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        const auto cursor = session ? session->peer().cursor(argText(args, 1)) : std::nullopt;
        return cursor ? cursor->shape() : Json();
    });
}

} // namespace standin

// The frame export: read in place by the application, never through the call road.
extern "C" QUORVANE_API const std::uint8_t* session_get_rgba(const char* session_id, std::int32_t display) {
    if (!session_id) return nullptr;
    const auto session = standin::sessions().find(standin::lowerCase(session_id));
    auto* frames = session ? session->display(display) : nullptr;
    return frames ? frames->lentFrame() : nullptr;
}
