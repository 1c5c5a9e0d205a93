/*
 * Simulates remote peers behind a session interface and registers the calls that drive them. A
 * session goes into the registry first; attaching a stream sink starts its thread and leads
 * through password, second factor and acceptance to the live phase. That thread then runs timed
 * steps and paints frames for a GPU texture, a pixel-buffer sink or a lent buffer. _scriptMutex
 * keeps the peer's event sequences whole and is taken before _mutex, which guards state and is
 * released before events are sent. A closed session stays registered until its lent frames are
 * returned.
 */
#include "session_service.h"

#include "file_jobs.h"
#include "peers_store.h"
#include "png_writer.h"
#include "port_forward_service.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_log.h"
#include "terminal_service.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace standin {
namespace {

// The lambda takes unsigned char because std::tolower has undefined behaviour for negative values,
// which plain char can hold for bytes above 127.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The first flag that is set wins. The positions and their order must stay in step with
// connTypeOf, or a session would get a peer of one kind and a connection of another.
SessionKind kindOf(const Args& args) {
    if (argBool(args, 2)) return SessionKind::FileTransfer;
    if (argBool(args, 3)) return SessionKind::ViewCamera;
    if (argBool(args, 4)) return SessionKind::PortForward;
    if (argBool(args, 6)) return SessionKind::Terminal;
    return SessionKind::Desktop;
}

// Argument 5 counts only together with argument 4: both set give Rdp, for which kindOf still
// answers PortForward. With argument 2 also set, the result is FileTransfer.
ConnType connTypeOf(const Args& args) {
    if (argBool(args, 2)) return ConnType::FileTransfer;
    if (argBool(args, 3)) return ConnType::ViewCamera;
    if (argBool(args, 4)) return argBool(args, 5) ? ConnType::Rdp : ConnType::PortForward;
    if (argBool(args, 6)) return ConnType::Terminal;
    return ConnType::Default;
}

// The retry mark is the text "true", not a boolean, and the key is absent when there is no retry.
Json msgbox(std::string_view type, std::string_view title, std::string_view text, bool hasRetry = false) {
    Json event{{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""}};
    if (hasRetry) event["hasRetry"] = "true";
    return event;
}

// Largest display size the peer accepts in a resolution change.
constexpr int kMaxResolution = 8192;

} // namespace

std::string sessionIdArg(const Args& args, std::size_t index) {
    const std::string id = argText(args, index);
    if (id.empty()) throw CoreFailure("invalid_argument", "Invalid session id");
    return id;
}

// Live means not closing here: a session still waiting for its password passes. Code that needs
// the live phase has to check phase() as well.
std::shared_ptr<SimulatedSession> liveSession(const std::string& sessionId) {
    auto session = sessions().find(sessionId);
    if (!session || session->isClosed()) throw CoreFailure("session_not_found", "No session " + sessionId);
    return session;
}

// --- one session ---------------------------------------------------------------------------------

SimulatedSession::SimulatedSession(std::string sessionId, SimulatedPeer peer, SessionSetup setup,
                                   std::shared_ptr<LoanCounters> counters)
    : _id(std::move(sessionId)), _peer(std::move(peer)), _setup(std::move(setup)),
      _frameNumbers(_peer.maxDisplays(), 0), _lastSinkFrames(_peer.maxDisplays()),
      _textureNotices(std::make_unique<std::atomic<bool>[]>(_peer.maxDisplays())),
      _displays(_peer.displays()), _gpuOutputs(_peer.maxDisplays()) {
    // Buffers for the largest possible number of displays are made up front, so _frames keeps its
    // size and can be indexed without _mutex. Slots without a display yet take the size of a
    // virtual one.
    for (std::size_t i = 0; i < _peer.maxDisplays(); ++i) {
        const auto size = i < _displays.size() ? _displays[i] : _peer.virtualDisplay({});
        _frames.push_back(std::make_unique<DisplayFrames>(size.width, size.height, counters));
    }
    const auto& preset = _peer.preset();
    // A password handed over with the session is judged at once. A wrong one sets
    // _passwordRefused, which makes the first prompt say so and keeps the remembered password from
    // being tried below.
    if (preset.login != PeerLogin::None && !_setup.password.empty()) {
        _loggedIn = _setup.password == presetPeerPassword();
        _passwordRefused = !_loggedIn;
    }
    // A password remembered by an earlier session logs in by itself.
    if (preset.login != PeerLogin::None && !_loggedIn && !_passwordRefused)
        _loggedIn = peersStore().option(_peer.id(), "password") == presetPeerPassword();
    _twoFactorPassed = peersStore().option(_peer.id(), "trusted-device") == "Y";
    // findLive found a live connection before such a session was created, so the login, second
    // factor and acceptance are not asked for again.
    if (_setup.joinsLiveConnection) _loggedIn = _twoFactorPassed = _accepted = true;
    // The pointer starts in the middle of the first display, for example at 960, 540 on 1920 by
    // 1080, and at 0, 0 when there is none.
    _pointer = {_displays.empty() ? 0 : _displays[0].width / 2,
                _displays.empty() ? 0 : _displays[0].height / 2};
}

// Unlike close(), this joins without checking which thread it runs on, so the last reference must
// not be dropped on the session's own thread. It sends no closing item to the sink.
SimulatedSession::~SimulatedSession() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
}

// Connects a stream to the session, at the start or again later. Only the first attach begins the
// connection; a later one swaps the sink and, if the session is live, repeats its state for the
// new listener.
void SimulatedSession::attach(std::shared_ptr<StreamSink> sink, std::vector<int> shown) {
    std::lock_guard script(_scriptMutex);
    {
        std::lock_guard stream(_streamMutex);
        // A sink that arrives after the end is closed at once, so its listener is not left waiting
        // for items.
        if (_streamEnded) {
            sink->close();
            return;
        }
        _sink = std::move(sink);
        // The new listener was not told of frames announced on the earlier sink and would not give
        // them back, so those loans are dropped with the switch.
        for (auto& frames : _frames)
            frames->forgetLoan();
    }
    bool first = false;
    {
        std::lock_guard lock(_mutex);
        // Unknown displays are left out silently, whereas switchDisplays refuses the whole list.
        // If none remain, the current display stays as it was.
        std::erase_if(shown, [this](int display) { return display < 0 || display >= int(_displays.size()); });
        _shown = std::move(shown);
        if (!_shown.empty()) _currentDisplay = _shown.front();
        first = !_attachedOnce;
        _attachedOnce = true;
        // The thread is started once, and not after a stop, since nobody might join it then. Its
        // first action is to take _mutex, so it waits until this block ends.
        if (!_thread.joinable() && !_stopping) _thread = std::thread([this] { run(); });
    }
    if (first)
        connect();
    else if (phase() == Phase::Live)
        sendLiveState();
}

// Ends the session in a fixed order: stop the thread, let go of textures, mark the end, then close
// the stream. _closeMutex keeps two callers from joining the same thread, and a repeated call
// returns once it sees _streamEnded.
void SimulatedSession::close() {
    std::lock_guard closing(_closeMutex);
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    // A step running on the session's thread may lead here, and a thread cannot join itself.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
    for (auto& frames : _frames)
        frames->setSink(nullptr); // no registered texture is touched after the session closed
    _gpuOutputs.clear();
    {
        std::lock_guard lock(_mutex);
        // This is set only after the join above and not together with _stopping, because release()
        // takes it as the sign that the thread will lend no more frames.
        _ended = true;
        _steps.clear();
    }
    std::lock_guard stream(_streamMutex);
    if (_streamEnded) return;
    // send() tests this flag under the same mutex, so the "close" item below is the last one the
    // sink receives.
    _streamEnded = true;
    if (_sink) {
        _sink->add(Json::array({0, "close"}));
        _sink->close();
    }
}

// Stops the thread but neither closes the sink nor marks the session as ended, so release() does
// not remove it on this account. haltAll uses it at process exit.
void SimulatedSession::halt() {
    std::lock_guard closing(_closeMutex);
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _steps.clear();
    }
    _wake.notify_all();
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
}

// True from the moment closing begins, while the thread may still be finishing a pass. hasEnded()
// turns true later, after close() has joined the thread.
bool SimulatedSession::isClosed() const {
    std::lock_guard lock(_mutex);
    return _stopping;
}

bool SimulatedSession::hasEnded() const {
    std::lock_guard lock(_mutex);
    return _ended;
}

// No session lock is needed to walk the list, because _frames is filled in the constructor and not
// resized afterwards.
bool SimulatedSession::hasLoansOut() const {
    return std::any_of(_frames.begin(), _frames.end(), [](const auto& frames) { return frames->isLent(); });
}

SimulatedSession::Phase SimulatedSession::phase() const {
    std::lock_guard lock(_mutex);
    return _phase;
}

void SimulatedSession::setPhase(Phase phase) {
    std::lock_guard lock(_mutex);
    _phase = phase;
}

// The bound is the number of buffers, not of displays present, so a texture can be registered for
// a virtual display before it is plugged in. The range is checked in 64 bits, before the index is
// narrowed.
DisplayFrames* SimulatedSession::display(std::int64_t index) {
    return index >= 0 && index < std::int64_t(_frames.size()) ? _frames[std::size_t(index)].get() : nullptr;
}

// Takes the address of a sink structure as a number. Zero withdraws the sink and is accepted after
// closing too, so that the application can clean up; a new sink is refused then.
void SimulatedSession::setPixelBufferSink(std::int64_t index, std::uintptr_t pointer) {
    auto* frames = display(index);
    if (!frames) throw CoreFailure("invalid_argument", "No display " + std::to_string(index));
    if (pointer != 0 && isClosed()) throw CoreFailure("session_closed", "The session is closed");
    const auto* sink = reinterpret_cast<const QvPixelBufferSink*>(pointer);
    // The flag asks produceFrame to announce the texture, which it does after the next frame has
    // been written to it.
    if (frames->setSink(sink) && sink) _textureNotices[std::size_t(index)] = true;
}

// As with the pixel-buffer sink, zero withdraws the texture and is still accepted once the session
// is closed.
void SimulatedSession::setGpuTexture(std::int64_t index, std::uintptr_t pointer) {
    if (!display(index)) throw CoreFailure("invalid_argument", "No display " + std::to_string(index));
    if (pointer != 0 && isClosed()) throw CoreFailure("session_closed", "The session is closed");
    const bool rendered = config::flag("main_has_gpu_texture_render", false);
    _gpuOutputs.set(int(index), pointer, rendered);
    // Back on the pixel-buffer texture (when one is registered), its notice is sent again.
    if (pointer == 0 || !rendered) _textureNotices[std::size_t(index)] = true;
}

// Queues work for the session's thread, where it runs with no lock held. After a stop has begun
// the step is dropped, since no pass would run it.
void SimulatedSession::after(Clock::duration delay, std::function<void()> step) {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _steps.emplace(Clock::now() + delay, std::move(step));
    }
    _wake.notify_all();
}

// Makes the queued steps due at once. They are walked in time order, and a multimap keeps equal
// keys in insertion order, so steps due in 3 and 5 seconds still run in that sequence.
void SimulatedSession::advance() {
    {
        std::lock_guard lock(_mutex);
        std::multimap<Clock::time_point, std::function<void()>> now;
        for (auto& [when, step] : _steps)
            now.emplace(Clock::time_point{}, std::move(step));
        _steps = std::move(now);
        // A restarting peer then counts as up again, so the next reconnect() waits for nothing.
        _backAt = {};
        _kicked = true;
    }
    _wake.notify_all();
}

// The session's thread: the peer's timed steps, the quality report and the frames.
void SimulatedSession::run() {
    // The lock is held through the loop except while steps run and events or frames are produced,
    // so the decisions of one pass rest on one consistent state.
    std::unique_lock lock(_mutex);
    auto nextQuality = Clock::now() + timing::kQualityPeriod;
    // Frames on a fixed schedule, so that the time a pass takes does not lower the rate; a pass that
    // ran late skips the frames it missed instead of sending them in a burst.
    auto nextFrame = Clock::now() + timing::kFramePeriod;
    bool wasLive = false;
    for (;;) {
        // A notification without _stopping or _kicked does not end the wait. A step queued by
        // after() is therefore picked up at the first pass on or after its time, usually a frame
        // tick.
        _wake.wait_until(lock, nextFrame, [this] { return _stopping || _kicked; });
        if (_stopping) return;
        _kicked = false;
        const auto now = Clock::now();
        const bool frameDue = now >= nextFrame;
        // Advances by whole periods past the present. With a period of 40 ms and a pass 90 ms
        // late, 90 / 40 + 1 = 3 periods are added, so the next tick lies 30 ms ahead.
        if (frameDue) nextFrame += ((now - nextFrame) / timing::kFramePeriod + 1) * timing::kFramePeriod;
        // Due steps are moved out and run after the unlock: they take _scriptMutex and _mutex
        // themselves and would deadlock under this lock.
        std::vector<std::function<void()>> due;
        while (!_steps.empty() && _steps.begin()->first <= now) {
            due.push_back(std::move(_steps.begin()->second));
            _steps.erase(_steps.begin());
        }
        const bool live = _phase == Phase::Live;
        // The first picture goes as soon as the session is live, not at the schedule's next tick.
        const bool becameLive = live && !std::exchange(wasLive, live);
        // The schedule restarts from this picture, so the second one follows a full period later
        // and not almost at once.
        if (becameLive) nextFrame = now + timing::kFramePeriod;
        std::vector<int> shown;
        if ((frameDue || becameLive) && live && _peer.showsDisplays()) shown = _shown;
        if (live && _peer.showsDisplays())
            for (int display : _refreshDue) {
                // A refresh asked for a display that is not shown is neither painted nor counted.
                // One for a shown display is painted in this pass even between ticks, and once
                // only if a tick is due as well.
                if (std::find(_shown.begin(), _shown.end(), display) == _shown.end()) continue;
                ++_refreshes;
                if (std::find(shown.begin(), shown.end(), display) == shown.end()) shown.push_back(display);
            }
        // Cleared in other phases too, so a request made before the session is live does not carry
        // over.
        _refreshDue.clear();
        const bool quality = live && _peer.showsDisplays() && now >= nextQuality;
        if (quality) nextQuality = now + timing::kQualityPeriod;
        // Painting works on these copies, so input arriving during a pass does not change a frame
        // halfway and does not wait for the painting.
        const Pointer pointer = _pointer;
        const std::string typed = _typed;
        const bool locked = _locked;
        lock.unlock();
        for (auto& step : due)
            step();
        if (quality) sendQualityStatus();
        for (int display : shown)
            produceFrame(display, pointer, typed, locked);
        lock.lock();
    }
}

// Delivers one frame by the first way that takes it: the GPU texture, then the registered
// pixel-buffer sink, then a buffer lent to the application.
void SimulatedSession::produceFrame(int display, const Pointer& pointer, const std::string& typed, bool locked) {
    auto* frames = this->display(display);
    if (!frames) return;
    PeerDisplay where;
    {
        std::lock_guard lock(_mutex);
        // The list of shown displays was copied earlier in the pass, and one of them may have been
        // unplugged since.
        if (display >= int(_displays.size())) return;
        where = _displays[std::size_t(display)];
    }
    // The counter is used without a lock because only the session's thread comes here.
    auto& number = _frameNumbers[std::size_t(display)];
    // The number advances when a painter asks for a frame, not on each attempt. The pointer is
    // made relative to the display: x 2000 on a display that starts at 1920 becomes 80.
    const auto next = [&number, &where, &pointer, &typed, locked] {
        return PatternFrame{number++, pointer.x - where.x, pointer.y - where.y, pointer.pressed, typed, locked};
    };
    const auto paint = [display, &next](std::uint8_t* rgba, int width, int height) {
        SimulatedPeer::paintFrame(rgba, width, height, display, next(), nullptr);
    };
    bool firstGpuFrame = false;
    if (_gpuOutputs.render(display, where.width, where.height, paint, firstGpuFrame)) {
        if (firstGpuFrame) send(Json::array({2, display, true}));
        return;
    }
    // The sink's buffer keeps its frame: only what changed since is painted and copied.
    auto& last = _lastSinkFrames[std::size_t(display)];
    // When the sink's buffer still holds the last frame, that frame is passed along and only the
    // differences are painted. With nothing to compare against, a null pointer asks for the full
    // picture.
    const auto paintChanges = [display, &next, &last](std::uint8_t* rgba, int width, int height, bool holdsLast) {
        const PatternFrame now = next();
        auto changed =
            SimulatedPeer::paintFrame(rgba, width, height, display, now, holdsLast && last ? &*last : nullptr);
        // Updated only after painting, because paintFrame was given a pointer to this same object.
        // Doing it earlier would compare the new frame with itself.
        last = now;
        return changed;
    };
    if (frames->writeToSink(paintChanges)) {
        // The notice goes out after a successful write, so the texture has a picture by then. The
        // atomic exchange sends it once for each request, although requests come from other
        // threads.
        if (_textureNotices[std::size_t(display)].exchange(false)) send(Json::array({2, display, false}));
        return;
    }
    // If the stream does not take the announcement, nobody will fetch the frame or give it back,
    // so the loan is withdrawn again.
    if (frames->publish(paint) && !send(Json::array({1, display}))) frames->recall();
}

// The event travels as text inside the item [0, text]. The replace handler substitutes invalid
// UTF-8, where the default would throw, for example on chat text or a printer name.
void SimulatedSession::sendEvent(const Json& event) {
    send(Json::array({0, event.dump(-1, ' ', false, Json::error_handler_t::replace)}));
}

std::int64_t SimulatedSession::eventBacklog() const {
    std::lock_guard stream(_streamMutex);
    return _sink && !_streamEnded ? _sink->backlog() : 0;
}

// False means that the item reached nobody: the stream has ended, there is no sink, or the sink
// refused it. Only _streamMutex is taken, so callers may hold _scriptMutex.
bool SimulatedSession::send(const Json& item) {
    std::lock_guard stream(_streamMutex);
    return !_streamEnded && _sink && _sink->add(item);
}

// --- the connection, in the order a real peer answers --------------------------------------------

bool SimulatedSession::needsPassword() const {
    // Reads _loggedIn without locking; proceed() calls this with _mutex already held.
    return _peer.preset().login != PeerLogin::None && !_loggedIn;
}

// The caller holds _scriptMutex, which keeps these first events together and in order. An offline
// peer stops here until reconnect() is called.
void SimulatedSession::connect() {
    if (_peer.preset().offline) {
        setPhase(Phase::Offline);
        sendEvent(msgbox("error", "Connection Error", "Remote desktop is offline", true));
        return;
    }
    setPhase(Phase::Connecting);
    sendEvent(
        Json{{"name", "connection_ready"}, {"secure", "true"}, {"direct", "true"}, {"stream_type", ""}});
    sendEvent(Json{{"name", "fingerprint"}, {"fingerprint", _peer.fingerprint()}});
    proceed();
}

// Looks for the first condition not yet met, asks for it and returns; each accepted answer calls
// this again. A peer that wants everything goes through Password, TwoFactor and Accept before
// goLive(). The caller holds _scriptMutex.
void SimulatedSession::proceed() {
    const auto& preset = _peer.preset();
    bool refused = false;
    bool needsPassword = false;
    bool needsTwoFactor = false;
    bool needsAccept = false;
    {
        std::lock_guard lock(_mutex);
        needsPassword = this->needsPassword();
        refused = _passwordRefused;
        // The refusal is used up by one prompt, so a prompt shown later, for example after a
        // reconnect, is the plain one again.
        _passwordRefused = false;
        needsTwoFactor = preset.login == PeerLogin::PasswordTwoFactor && !_twoFactorPassed;
        needsAccept = preset.needsAccept && !_accepted;
    }
    if (needsPassword) {
        // The phase is set before the prompt is sent, because login() ignores a password that
        // arrives in another phase.
        setPhase(Phase::Password);
        sendEvent(refused ? msgbox("re-input-password", "Wrong Password", "Wrong Password")
                          : msgbox("input-password", "Password Required", ""));
        return;
    }
    if (needsTwoFactor) {
        setPhase(Phase::TwoFactor);
        sendEvent(msgbox("input-2fa", "2FA", ""));
        return;
    }
    if (needsAccept) {
        setPhase(Phase::Accept);
        sendEvent(msgbox("wait-remote-accept-nook", "Prompt",
                         "Please wait for the remote side to accept your session request..."));
        // This step runs later on the session's thread, when the lock of the present caller is
        // released, so it takes _scriptMutex itself.
        after(timing::kAcceptDelay, [this] {
            std::lock_guard script(_scriptMutex);
            // The phase may have changed while the step waited, and a late acceptance must not
            // push the session on.
            if (phase() != Phase::Accept) return;
            {
                std::lock_guard lock(_mutex);
                _accepted = true;
            }
            proceed();
        });
        return;
    }
    goLive();
}

// The state is sent before the phase becomes Live. The thread paints only in that phase, so the
// peer's displays are known to the listener before the first frame.
void SimulatedSession::goLive() {
    sendLiveState();
    // The other rules listen; the user learns which did not (a port taken by another program).
    if (const auto failures = takeSessionTunnelFailures(_id); !failures.empty())
        sendEvent(msgbox("custom-nocancel", "Port forward", failures));
    if (_peer.preset().textureRender) sendEvent(Json{{"name", "use_texture_render"}, {"v", "Y"}});
    bool restartLater = false;
    {
        std::lock_guard lock(_mutex);
        _phase = Phase::Live;
        // Makes the thread start a pass now instead of at its next tick.
        _kicked = true;
        restartLater = _peer.preset().restartsMidSession && !_restarted;
        // Remembers the planned restart, so a peer that restarts during a session does so once and
        // not again after each return to the live phase.
        _restarted = _restarted || restartLater;
    }
    _wake.notify_all();
    if (restartLater) after(timing::kRestartAfter, [this] { restartRemote(); });
}

void SimulatedSession::sendLiveState() {
    Json info;
    Pointer pointer;
    {
        std::lock_guard lock(_mutex);
        // Copies the state under the lock and sends it afterwards. A peer that shows no displays
        // reports an empty list.
        info = _peer.peerInfo(_peer.showsDisplays() ? _displays : std::vector<PeerDisplay>{}, _currentDisplay,
                              _peer.platformAdditions(_virtualDisplays));
        pointer = _pointer;
    }
    // A window that joins a live connection takes the peer's information from the window it came from.
    if (!_setup.joinsLiveConnection) sendEvent(info);
    sendEvent(_peer.permissions());
    if (!_peer.showsDisplays()) return;
    // The cursor shapes go first because the cursor_id event below refers to one of them.
    for (const auto& cursor : _peer.cursors())
        send(cursor.item());
    sendEvent(Json{{"name", "cursor_id"}, {"id", _peer.cursors().front().id}});
    sendEvent(Json{
        {"name", "cursor_position"}, {"x", std::to_string(pointer.x)}, {"y", std::to_string(pointer.y)}});
}

void SimulatedSession::sendQualityStatus() {
    Json fps = Json::object();
    {
        std::lock_guard lock(_mutex);
        // One entry for each shown display, such as {"0": n, "1": n}. The map is sent as text
        // within the event; the other figures are fixed.
        for (int display : _shown)
            fps[std::to_string(display)] = kFramesPerSecond;
    }
    sendEvent(Json{{"name", "update_quality_status"},
                   {"speed", "1.25MB/s"},
                   {"fps", fps.dump()},
                   {"delay", "12ms"},
                   {"target_bitrate", "2048kb"},
                   {"codec_format", "VP9"},
                   {"chroma", "4:2:0"}});
}

// Outside a restart this connects again at once. Login, second factor and acceptance stay granted,
// so a session that had them goes straight back to live.
void SimulatedSession::reconnect() {
    std::lock_guard script(_scriptMutex);
    const auto now = Clock::now();
    {
        std::lock_guard lock(_mutex);
        if (_phase == Phase::Restarting) {
            // Back once the peer is up again; several reconnects meanwhile bring it back once.
            if (_comebackPending) return;
            _comebackPending = true;
            // With 2 seconds of downtime left the wait is 2 seconds. When the time has passed, or
            // advance() has cleared _backAt, it is zero.
            const auto wait = _backAt > now ? _backAt - now : Clock::duration::zero();
            // Inserted directly because after() would lock _mutex, which is already held here.
            _steps.emplace(now + wait, [this] {
                std::lock_guard script(_scriptMutex);
                {
                    std::lock_guard lock(_mutex);
                    _comebackPending = false;
                }
                connect();
            });
            _kicked = true;
            _wake.notify_all();
            return;
        }
    }
    connect();
}

// A password counts only while one is being asked for. proceed() then either moves on or, having
// seen _passwordRefused, prompts again with the wrong-password text.
void SimulatedSession::login(const std::string& password, bool remember) {
    std::lock_guard script(_scriptMutex);
    if (phase() != Phase::Password) return;
    const bool right = password == presetPeerPassword();
    {
        std::lock_guard lock(_mutex);
        _loggedIn = right;
        _passwordRefused = !right;
    }
    // Only a right password is remembered; the constructor of a later session to this peer reads
    // it and logs in without a prompt.
    if (right && remember) peersStore().setOption(_peer.id(), "password", password);
    proceed();
}

void SimulatedSession::sendTwoFactor(const std::string& code, bool trustThisDevice) {
    std::lock_guard script(_scriptMutex);
    if (phase() != Phase::TwoFactor) return;
    if (code != presetPeerTwoFactorCode()) {
        // The phase stays TwoFactor, so the user can simply send another code.
        sendEvent(msgbox("input-2fa", "2FA", "Wrong 2FA Code"));
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _twoFactorPassed = true;
    }
    // Read by the constructor of later sessions to this peer, which then skip the code.
    if (trustThisDevice) peersStore().setOption(_peer.id(), "trusted-device", "Y");
    proceed();
}

// Takes effect only in the live phase. The session does not come back by itself: it stays in
// Restarting, without frames, until reconnect() is called.
void SimulatedSession::restartRemote() {
    std::lock_guard script(_scriptMutex);
    {
        std::lock_guard lock(_mutex);
        if (_phase != Phase::Live) return;
        _phase = Phase::Restarting;
        _backAt = Clock::now() + timing::kRestartDowntime;
        _voiceCall = VoiceCall::None;
    }
    sendEvent(msgbox("restarting", "Restarting remote device", "remote_restarting_tip"));
}

// A single index out of range rejects the whole list, and the displays shown before stay as they
// are.
void SimulatedSession::switchDisplays(std::vector<int> shown) {
    std::lock_guard script(_scriptMutex);
    Json event;
    {
        std::lock_guard lock(_mutex);
        const auto count = int(_displays.size());
        if (shown.empty() ||
            std::any_of(shown.begin(), shown.end(), [count](int i) { return i < 0 || i >= count; })) {
            log("session " + _id + ": no such display to switch to");
            return;
        }
        _shown = shown;
        _currentDisplay = shown.front();
        // The switch event describes one display, so it is sent only when exactly one is chosen.
        // With several, just the set of painted displays changes.
        if (shown.size() != 1) return;
        const auto& display = _displays[std::size_t(shown.front())];
        event = Json{{"name", "switch_display"},
                     {"display", std::to_string(shown.front())},
                     {"x", std::to_string(display.x)},
                     {"y", std::to_string(display.y)},
                     {"width", std::to_string(display.width)},
                     {"height", std::to_string(display.height)},
                     {"cursor_embedded", "0"},
                     {"original_width", std::to_string(display.originalWidth)},
                     {"original_height", std::to_string(display.originalHeight)},
                     {"resolutions", SimulatedPeer::resolutionsText(display)}};
    }
    sendEvent(event);
}

void SimulatedSession::sendDisplaysChanged(bool additions) {
    std::string displays;
    Json platformAdditions;
    {
        std::lock_guard lock(_mutex);
        displays = SimulatedPeer::displaysText(_displays);
        platformAdditions = _peer.platformAdditions(_virtualDisplays);
    }
    sendEvent(Json{{"name", "sync_peer_info"}, {"displays", displays}});
    if (additions)
        sendEvent(
            Json{{"name", "sync_platform_additions"}, {"platform_additions", platformAdditions.dump()}});
}

void SimulatedSession::changeResolution(int display, int width, int height) {
    // Both sides must lie between 1 and 8192. The check also bounds the buffers that are sized
    // from these numbers.
    if (width <= 0 || height <= 0 || width > kMaxResolution || height > kMaxResolution)
        throw CoreFailure("invalid_argument", "Unsupported resolution");
    std::lock_guard script(_scriptMutex);
    {
        std::lock_guard lock(_mutex);
        if (display < 0 || display >= int(_displays.size()))
            throw CoreFailure("invalid_argument", "No display " + std::to_string(display));
        _displays[std::size_t(display)].width = width;
        _displays[std::size_t(display)].height = height;
        // The buffer is resized in the same locked section as the display entry. The original
        // width and height are left alone.
        _frames[std::size_t(display)]->setSize(width, height);
    }
    sendDisplaysChanged(false);
}

// Plugs or unplugs virtual displays, which always follow the peer's own ones in _displays.
// _virtualDisplays holds the plugged numbers, and the display list is rebuilt from it after each
// change.
void SimulatedSession::toggleVirtualDisplay(int index, bool on) {
    const std::string_view driver = _peer.preset().virtualDisplayDriver;
    if (driver.empty()) throw CoreFailure("unsupported", "The peer has no virtual displays");
    std::lock_guard script(_scriptMutex);
    {
        std::lock_guard lock(_mutex);
        const std::size_t own = _peer.displays().size();
        auto rebuild = [this, own] {
            // Cuts off the virtual displays and keeps the peer's own. The minimum matters after
            // unplugDisplay() removed one of those: a plain resize to `own` would add an empty
            // entry in its place.
            _displays.resize(std::min(_displays.size(), own));
            // One display is added per plugged entry, placed after the ones before it. With two
            // own displays and plugged numbers 1 and 3, the virtual ones get indexes 2 and 3.
            for (std::size_t i = 0; i < _virtualDisplays.size(); ++i) {
                _displays.push_back(_peer.virtualDisplay(_displays));
                const auto& added = _displays.back();
                _frames[_displays.size() - 1]->setSize(added.width, added.height);
            }
            std::erase_if(_shown, [this](int shown) { return shown >= int(_displays.size()); });
            // If everything that was shown is gone, the first display is shown so that the picture
            // does not stop.
            if (_shown.empty() && !_displays.empty()) _shown = {0};
        };
        auto& plugged = _virtualDisplays;
        // Index -1 with `on` false unplugs all of them, whichever driver the peer has. With `on`
        // true it matches no branch and throws.
        if (index == -1 && !on) {
            plugged.clear();
        } else if (driver == "amyuni_idd" && index == 0) {
            if (on && int(plugged.size()) < SimulatedPeer::kMaxVirtualDisplays)
                plugged.push_back(int(plugged.size()) + 1);
            else if (!on && !plugged.empty())
                plugged.pop_back();
        } else if (index >= 1 && index <= SimulatedPeer::kMaxVirtualDisplays) {
            // Plugging a present number or unplugging an absent one changes nothing. Sorting keeps
            // the order independent of the order of the requests.
            const bool present = std::find(plugged.begin(), plugged.end(), index) != plugged.end();
            if (on && !present) plugged.push_back(index);
            if (!on) std::erase(plugged, index);
            std::sort(plugged.begin(), plugged.end());
        } else {
            throw CoreFailure("invalid_argument", "No virtual display " + std::to_string(index));
        }
        rebuild();
    }
    sendDisplaysChanged(true);
}

// Removes the last display. Virtual displays stand at the end, so while there are any, dropping
// the last entry of both lists keeps them in step; otherwise one of the peer's own displays goes.
void SimulatedSession::unplugDisplay() {
    std::lock_guard script(_scriptMutex);
    bool virtualOne = false;
    {
        std::lock_guard lock(_mutex);
        if (_displays.empty()) return;
        virtualOne = !_virtualDisplays.empty();
        if (virtualOne) _virtualDisplays.pop_back();
        _displays.pop_back();
        std::erase_if(_shown, [this](int shown) { return shown >= int(_displays.size()); });
    }
    sendDisplaysChanged(virtualOne);
}

// Turning on needs a Windows peer that grants permissions, and a refusal is shown as a message box
// instead of thrown. Turning off is accepted for other peers too.
void SimulatedSession::setPrivacyMode(const std::string& implKey, bool on) {
    std::lock_guard script(_scriptMutex);
    const bool supported = _peer.preset().grantsPermissions && _peer.preset().platform == "Windows";
    if (on && !supported) {
        sendEvent(msgbox("error", "Privacy mode", "Failed to turn on privacy mode"));
        return;
    }
    {
        std::lock_guard lock(_mutex);
        // A non-empty key is what marks the mode as on, so an empty request has to be replaced by
        // a default name.
        _privacyImpl = on ? (implKey.empty() ? "privacy_mode_impl_mag" : implKey) : "";
    }
    sendEvent(Json{{"name", "update_privacy_mode"}});
}

std::string SimulatedSession::privacyModeImpl() const {
    std::lock_guard lock(_mutex);
    return _privacyImpl;
}

void SimulatedSession::setBlockInput(bool on) {
    std::lock_guard script(_scriptMutex);
    {
        std::lock_guard lock(_mutex);
        _blockInput = on && _peer.preset().grantsPermissions;
        // The event reports the state in effect, not the one asked for: without permission a
        // request to block is answered with "off".
        on = _blockInput;
    }
    sendEvent(Json{{"name", "update_block_input_state"}, {"input_state", on ? "on" : "off"}});
}

bool SimulatedSession::blockInput() const {
    std::lock_guard lock(_mutex);
    return _blockInput;
}

void SimulatedSession::setRecording(bool on) {
    std::lock_guard script(_scriptMutex);
    {
        std::lock_guard lock(_mutex);
        _recording = on;
    }
    sendEvent(Json{{"name", "record_status"}, {"start", on ? "true" : "false"}});
}

bool SimulatedSession::isRecording() const {
    std::lock_guard lock(_mutex);
    return _recording;
}

// Keeps the picture in the session until handleScreenshot() collects it. An empty "msg" means
// success; a failure leaves an earlier picture in place.
void SimulatedSession::takeScreenshot(std::int64_t display) {
    std::lock_guard script(_scriptMutex);
    std::string failure;
    {
        std::lock_guard lock(_mutex);
        if (display < 0 || display >= std::int64_t(_displays.size())) {
            failure = "No display " + std::to_string(display);
        } else {
            const auto& shown = _displays[std::size_t(display)];
            _screenshotWidth = shown.width;
            _screenshotHeight = shown.height;
            // Four bytes per pixel: 1920 by 1080 needs 8,294,400 bytes.
            _screenshot.assign(std::size_t(shown.width) * std::size_t(shown.height) * 4, 0);
            SimulatedPeer::paintTestPattern(_screenshot.data(), shown.width, shown.height, int(display), 0);
            SimulatedPeer::paintPointer(_screenshot.data(), shown.width, shown.height, _pointer.x - shown.x,
                                        _pointer.y - shown.y, false);
        }
    }
    sendEvent(Json{{"name", "screenshot"}, {"msg", failure}});
}

// The picture is taken out of the session before the action is looked at, so each screenshot can
// be used once, and an unknown action discards it as well.
std::string SimulatedSession::handleScreenshot(const std::string& action) {
    std::vector<std::uint8_t> picture;
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(_mutex);
        picture = std::move(_screenshot);
        _screenshot.clear();
        width = _screenshotWidth;
        height = _screenshotHeight;
    }
    if (action == "1" || action == "2") return ""; // no clipboard here: copying keeps nothing either
    if (!action.starts_with("0:")) throw CoreFailure("invalid_argument", "Unknown screenshot action");
    // The action is "0:" followed by the path to write, so "0:/tmp/a.png" saves to "/tmp/a.png".
    // Saving a second time ends here.
    if (picture.empty()) return "No screenshot";
    return writePng(action.substr(2), picture.data(), width, height);
}

void SimulatedSession::requestVoiceCall() {
    std::lock_guard script(_scriptMutex);
    {
        std::lock_guard lock(_mutex);
        // A call that is waiting or running makes a second request do nothing.
        if (_voiceCall != VoiceCall::None) return;
        _voiceCall = VoiceCall::Waiting;
    }
    sendEvent(Json{{"name", "on_voice_call_waiting"}});
    after(timing::kVoiceCallAnswer, [this] {
        std::lock_guard script(_scriptMutex);
        {
            std::lock_guard lock(_mutex);
            // The user may have hung up before the answer came, and then the call must not start.
            if (_voiceCall != VoiceCall::Waiting) return;
            _voiceCall = VoiceCall::Started;
        }
        sendEvent(Json{{"name", "on_voice_call_started"}});
    });
}

void SimulatedSession::closeVoiceCall() {
    std::lock_guard script(_scriptMutex);
    {
        std::lock_guard lock(_mutex);
        // Without a call there is nothing to end, so the closing event is sent once per call.
        if (_voiceCall == VoiceCall::None) return;
        _voiceCall = VoiceCall::None;
    }
    sendEvent(Json{{"name", "on_voice_call_closed"}, {"reason", ""}});
}

void SimulatedSession::receiveChat(const std::string& text) {
    // The peer's answer quotes the message; it is only ever shown as text.
    after(timing::kChatAnswer, [this, answer = "Received: " + text] {
        sendEvent(Json{{"name", "chat_client_mode"}, {"text", answer}});
    });
}

void SimulatedSession::elevate(const std::optional<std::pair<std::string, std::string>>& logon) {
    // Without a logon the request is accepted. With one, it needs a non-empty user name and the
    // peer's password. This is decided now, and only the answer is delayed.
    const bool accepted = !logon || (!logon->first.empty() && logon->second == presetPeerPassword());
    after(timing::kElevation, [this, accepted] {
        sendEvent(accepted ? Json{{"name", "cancel_msgbox"}, {"tag", "wait-uac"}}
                           : msgbox("elevation-error", "Elevation Error", "Username or password is wrong"));
    });
}

void SimulatedSession::lockScreen() {
    std::lock_guard lock(_mutex);
    if (_phase == Phase::Live) _locked = true;
}

void SimulatedSession::typeOsPassword(const std::string& password) {
    std::lock_guard lock(_mutex);
    // A wrong or empty password leaves the screen locked and sends no event.
    if (!password.empty() && password == presetPeerPassword()) _locked = false;
}

void SimulatedSession::refresh(std::int64_t display) {
    {
        std::lock_guard lock(_mutex);
        if (display < 0 || display >= std::int64_t(_displays.size())) return;
        // A set, so repeated requests for one display before the next pass lead to one repaint.
        _refreshDue.insert(int(display));
        _kicked = true;
    }
    _wake.notify_all();
}

void SimulatedSession::switchSides() {
    std::lock_guard lock(_mutex);
    _switchedSides = true;
}

void SimulatedSession::answerPrinter(std::int64_t job, const std::string& path, const std::string& printer) {
    {
        std::lock_guard lock(_mutex);
        // Only a job the peer asked about, once, with the path it named.
        if (path != "print-job-" + std::to_string(job) + ".pdf" || !_pendingPrintJobs.erase(job)) {
            log("session_printer_response: no print job " + std::to_string(job) + " waits; nothing printed");
            return;
        }
    }
    const std::string where = printer.empty() ? "the default printer" : "printer " + printer;
    sendEvent(Json{{"name", "toast"},
                   {"type", "info"},
                   {"text", "Print job " + std::to_string(job) + " sent to " + where},
                   {"dur_msec", 3000}});
}

// Plays an event of the remote side by name. False means an unknown name, or for
// "interrupt_transfers" that there was no transfer to interrupt.
bool SimulatedSession::trigger(const std::string& what) {
    if (what == "restart") {
        restartRemote();
    } else if (what == "accept") {
        // The acceptance is a queued step, so bringing the queue forward accepts the session.
        // Other queued steps come forward with it.
        advance();
    } else if (what == "advance") {
        advance();
    } else if (what == "interrupt_transfers") {
        return interruptTransfers(_id) > 0;
    } else if (what == "unplug_display") {
        unplugDisplay();
    } else if (what == "printer_request") {
        std::int64_t job = 0;
        {
            std::lock_guard lock(_mutex);
            job = ++_printJobs;
            // The job is entered before the event goes out, so an immediate answer finds it
            // pending.
            _pendingPrintJobs.insert(job);
        }
        sendEvent(Json{
            {"name", "printer_request"}, {"id", job}, {"path", "print-job-" + std::to_string(job) + ".pdf"}});
    } else if (what == "uac" || what == "foreground_elevated") {
        sendEvent(msgbox(what == "uac" ? "on-uac" : "on-foreground-elevated", "Prompt",
                         what == "uac" ? "Please wait for confirmation of UAC..."
                                       : "elevated_foreground_window_tip"));
    } else if (what == "multiple_windows_sessions") {
        const Json list =
            Json::array({Json{{"sid", "1"}, {"name", "Console"}}, Json{{"sid", "2"}, {"name", "RDP-Tcp#0"}}});
        sendEvent(Json{{"name", "set_multiple_windows_session"}, {"windows_sessions", list.dump()}});
    } else if (what == "peer_chat") {
        sendEvent(Json{{"name", "chat_client_mode"}, {"text", "Hello from the other side"}});
    } else if (what == "voice_call_incoming") {
        sendEvent(Json{{"name", "on_voice_call_incoming"}});
    } else {
        return false;
    }
    return true;
}

// Applies one mouse message to the simulated pointer. Text that is not a JSON object is ignored,
// as are messages outside the live phase.
void SimulatedSession::applyMouse(const std::string& message) {
    const Json mouse = Json::parse(message, nullptr, false);
    if (!mouse.is_object()) return;
    const auto number = [&mouse](const char* key) -> std::optional<int> {
        const auto it = mouse.find(key);
        if (it == mouse.end() || !it->is_string()) return std::nullopt;
        char* end = nullptr;
        const std::string text = it->get<std::string>();
        const long value = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number: "12" passes, while "12px" and "" count as missing.
        if (text.empty() || *end) return std::nullopt;
        // The bound keeps the additions for relative moves below far from overflowing an int.
        return int(std::clamp(value, -100000L, 100000L));
    };
    const std::string type = mouse.value("type", "");
    std::lock_guard lock(_mutex);
    if (_phase != Phase::Live || _displays.empty()) return;
    // A button change needs no coordinates and leaves the pointer where it is.
    if (type == "down" || type == "up") {
        _pointer.pressed = type == "down";
        return;
    }
    const auto x = number("x");
    const auto y = number("y");
    if (!x || !y) return;
    // A message without a type gives an absolute position; the two relative types are added to the
    // present one. A single missing coordinate has already dropped the message.
    if (type.empty()) {
        _pointer.x = *x;
        _pointer.y = *y;
    } else if (type == "move_relative" || type == "trackpad") {
        _pointer.x += *x;
        _pointer.y += *y;
    } else {
        return;
    }
    // Collects the rectangle around all displays. Two of 1920 by 1080 side by side give x from 0
    // to 3839 and y from 0 to 1079. A display left of or above the origin makes the lower bounds
    // negative.
    int right = 0, bottom = 0, left = 0, top = 0;
    for (const auto& display : _displays) {
        left = std::min(left, display.x);
        top = std::min(top, display.y);
        right = std::max(right, display.x + display.width - 1);
        bottom = std::max(bottom, display.y + display.height - 1);
    }
    _pointer.x = std::clamp(_pointer.x, left, right);
    _pointer.y = std::clamp(_pointer.y, top, bottom);
}

void SimulatedSession::applyTyped(const std::string& typed) {
    if (typed.empty()) return;
    std::lock_guard lock(_mutex);
    if (_phase != Phase::Live) return;
    _typed += typed;
    // Only the newest part is kept: with a limit of 10, a text of 12 bytes loses its first 2.
    if (_typed.size() > SimulatedPeer::kTypedKept) _typed.erase(0, _typed.size() - SimulatedPeer::kTypedKept);
}

void SimulatedSession::applyPointer(const std::string& message) {
    const std::string key = SimulatedPeer::touchKey(message);
    {
        // A gesture's stream of updates shows once, not once per step.
        std::lock_guard lock(_mutex);
        if (key.empty() || _typed.ends_with(key)) return;
    }
    // Called after the block above has released _mutex, because applyTyped() locks it again.
    applyTyped(key);
}

Json SimulatedSession::state() const {
    std::lock_guard lock(_mutex);
    // Indexed by the numeric value of the phase, so the names must follow the order of the Phase
    // enumerators.
    static constexpr const char* kPhases[] = {"connecting", "password", "two_factor", "accept",
                                              "offline",    "live",     "restarting"};
    return Json{{"phase", kPhases[int(_phase)]},
                {"displays", Json::parse(SimulatedPeer::displaysText(_displays))},
                {"shown", _shown},
                {"pointer", {{"x", _pointer.x}, {"y", _pointer.y}, {"pressed", _pointer.pressed}}},
                {"typed", _typed},
                {"privacy_mode", _privacyImpl},
                {"block_input", _blockInput},
                {"recording", _recording},
                {"locked", _locked},
                {"refreshes", _refreshes},
                {"switched_sides", _switchedSides},
                {"voice_call", _voiceCall == VoiceCall::None      ? "none"
                               : _voiceCall == VoiceCall::Waiting ? "waiting"
                                                                  : "started"}};
}

void SimulatedSession::setAuditGuid(const std::string& guid) {
    std::lock_guard lock(_mutex);
    _auditGuid = guid;
}

std::string SimulatedSession::auditGuid() const {
    std::lock_guard lock(_mutex);
    return _auditGuid;
}

void SimulatedSession::setLastNote(const std::string& note) {
    std::lock_guard lock(_mutex);
    _lastNote = note;
}

std::string SimulatedSession::lastNote() const {
    std::lock_guard lock(_mutex);
    return _lastNote;
}

// --- the registry ----------------------------------------------------------------------------------

std::shared_ptr<SimulatedSession> SessionRegistry::add(const std::string& sessionId, SimulatedPeer peer,
                                                       SessionSetup setup) {
    std::shared_ptr<SimulatedSession> previous;
    std::shared_ptr<SimulatedSession> session;
    {
        std::lock_guard lock(_mutex);
        // The counters belong to the session id, not to the session object: a session added again
        // under the same id continues with the same ones.
        auto& counters = _counters[sessionId];
        if (!counters) counters = std::make_shared<LoanCounters>();
        // Has to come before the peer is moved into the session on the next line.
        _peerIds[sessionId] = peer.id();
        session = std::make_shared<SimulatedSession>(sessionId, std::move(peer), std::move(setup), counters);
        if (auto it = _sessions.find(sessionId); it != _sessions.end()) previous = std::move(it->second);
        _sessions[sessionId] = session;
    }
    // Done outside the registry's lock, because close() waits for the session's thread and other
    // lookups must not wait with it.
    if (previous) previous->close(); // the same id added again: the old session ends
    return session;
}

// The caller shares ownership, so the session stays usable even if it leaves the registry
// meanwhile. Closed sessions are returned as well while they are registered.
std::shared_ptr<SimulatedSession> SessionRegistry::find(const std::string& sessionId) {
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(sessionId);
    return it == _sessions.end() ? nullptr : it->second;
}

// If a frame is still lent, release() leaves the session registered, and session_next_rgba
// releases it when the frame comes back.
void SessionRegistry::close(const std::string& sessionId) {
    if (auto session = find(sessionId)) {
        session->close();
        release(sessionId);
    }
}

void SessionRegistry::release(const std::string& sessionId) {
    std::shared_ptr<SimulatedSession> done; // destroyed outside the lock: it joins its thread
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(sessionId);
    // Not before close() ended: until the thread stopped it can still lend a frame.
    if (it == _sessions.end() || !it->second->hasEnded() || it->second->hasLoansOut()) return;
    done = std::move(it->second);
    _sessions.erase(it);
    // The peer id and the counters outlive the session for the last kClosedKept released ids. With
    // a limit of 2, releasing A, B and C drops the records of A.
    _gone.push_back(sessionId);
    while (_gone.size() > kClosedKept) {
        const std::string oldest = std::move(_gone.front());
        _gone.pop_front();
        // An id added again, or released again since, keeps its record.
        if (_sessions.contains(oldest) || std::find(_gone.begin(), _gone.end(), oldest) != _gone.end()) continue;
        _counters.erase(oldest);
        _peerIds.erase(oldest);
    }
}

std::shared_ptr<LoanCounters> SessionRegistry::counters(const std::string& sessionId) {
    std::lock_guard lock(_mutex);
    const auto it = _counters.find(sessionId);
    return it == _counters.end() ? nullptr : it->second;
}

// Also answers for a released session while its record is kept, which the session options rely on.
std::optional<std::string> SessionRegistry::peerOf(const std::string& sessionId) {
    std::lock_guard lock(_mutex);
    const auto it = _peerIds.find(sessionId);
    return it == _peerIds.end() ? std::nullopt : std::optional(it->second);
}

std::size_t SessionRegistry::countOpen(const std::string& peerId, ConnType connType) {
    std::lock_guard lock(_mutex);
    return std::size_t(
        std::count_if(_sessions.begin(), _sessions.end(), [&peerId, connType](const auto& entry) {
            const auto& session = entry.second;
            return session->peer().id() == peerId && session->connType() == connType && !session->isClosed();
        }));
}

// Takes references first and asks afterwards. With several matches, the first in the registry's
// own order is returned.
std::shared_ptr<SimulatedSession> SessionRegistry::findLive(const std::string& peerId, ConnType connType) {
    std::vector<std::shared_ptr<SimulatedSession>> all;
    {
        std::lock_guard lock(_mutex);
        for (const auto& entry : _sessions) all.push_back(entry.second);
    }
    // Asked outside the registry's lock: a session's own lock is never taken under it.
    for (const auto& session : all)
        if (session->peer().id() == peerId && session->connType() == connType && !session->isClosed() &&
            session->phase() == SimulatedSession::Phase::Live)
            return session;
    return nullptr;
}

void SessionRegistry::haltAll() {
    std::vector<std::shared_ptr<SimulatedSession>> all;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [id, session] : _sessions)
            all.push_back(session);
    }
    // The registry's lock is released by now, since each halt() waits for a thread to finish.
    for (const auto& session : all)
        session->halt();
}

SessionRegistry& sessions() {
    // Never destroyed: the core's threads may still use it while the process exits. The sessions'
    // own threads are stopped first, when the library's statics go.
    static auto* instance = new SessionRegistry;
    // A static object's destructor runs at exit, which stops the session threads while the
    // registry itself stays allocated.
    static struct StopAtExit {
        ~StopAtExit() { instance->haltAll(); }
    } stopAtExit;
    return *instance;
}

// --- operations --------------------------------------------------------------------------------------

void registerSessionOperations() {
    serveCall("session_add_sync", [](const Args& args) {
        const auto sessionId = sessionIdArg(args, 0);
        const auto peerId = argText(args, 1);
        if (peerId.empty()) throw CoreFailure("invalid_argument", "Empty peer id");
        SessionSetup setup{connTypeOf(args), argText(args, 9), std::nullopt};
        // The token stays unset unless argument 11 is present and is text, so shorter argument
        // lists are accepted.
        if (args.size() > 11 && args[11].is_string()) setup.connToken = args[11].get<std::string>();
        sessions().add(sessionId, SimulatedPeer(peerId, kindOf(args)), std::move(setup));
        // Rules that fail to start do not fail this call; goLive() collects the failures and
        // reports them once there is a stream to show them on.
        startSessionTunnels(sessionId, peerId, argBool(args, 4), argBool(args, 5));
        log("session " + sessionId + " added for " + peerId);
        return Json("");
    });
    // A moved tab keeps its session id; a display opened in a window of its own comes with a new one
    // and joins the live connection to that peer.
    serveCall("session_add_existed_sync", [](const Args& args) {
        // The order differs from session_add_sync: here the peer id is argument 0 and the session
        // id argument 1.
        const auto sessionId = sessionIdArg(args, 1);
        if (const auto session = sessions().find(sessionId)) return Json(session->isClosed() ? "No such session" : "");
        const auto peerId = argText(args, 0);
        const auto kind = argBool(args, 3) ? ConnType::ViewCamera : ConnType::Default;
        // The result is text: empty for success, otherwise the reason. There must be a live
        // connection of the same type to join.
        if (!sessions().findLive(peerId, kind)) return Json("No such session");
        SessionSetup setup{kind, "", std::nullopt, true};
        sessions().add(sessionId, SimulatedPeer(peerId, kind == ConnType::ViewCamera ? SessionKind::ViewCamera
                                                                                    : SessionKind::Desktop),
                       std::move(setup));
        log("session " + sessionId + " joins the connection to " + peerId);
        return Json("");
    });
    serveStream("session_start", [](const Args& args, std::shared_ptr<StreamSink> sink) {
        const auto session = liveSession(sessionIdArg(args, 0));
        std::vector<int> shown;
        // Starts with all displays of the peer; attach() drops those that are not present.
        for (std::size_t i = 0; i < session->peer().displays().size(); ++i)
            shown.push_back(int(i));
        session->attach(std::move(sink), std::move(shown));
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
        // The session ends first, then its terminals and tunnels. For an id that is not registered
        // the first step does nothing, so closing twice is harmless here.
        sessions().close(sessionId);
        closeSessionTerminals(sessionId);
        closeSessionTunnels(sessionId);
        log("session " + sessionId + " closed");
        return Json();
    });
    serveCall("session_get_rgba_size", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        auto* frames = session ? session->display(argInt(args, 1)) : nullptr;
        // A size of 0 says that there is no frame to read, whether the session, the display or the
        // loan is absent.
        return Json(std::uint64_t(frames ? frames->lentSize() : 0));
    });
    serveCall("session_next_rgba", [](const Args& args) {
        const auto sessionId = sessionIdArg(args, 0);
        const auto session = sessions().find(sessionId);
        if (auto* frames = session ? session->display(argInt(args, 1)) : nullptr) {
            frames->giveBack();
            // When the session was closed while this frame was out, close() could not release it.
            // The return of the last frame is the moment to do so.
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
        // The address arrives as an unsigned 64-bit number, and setPixelBufferSink throws for an
        // unknown display or for a new sink on a closed session.
        session->setPixelBufferSink(argInt(args, 1), pointer);
        return Json();
    });
    serveCall("session_register_gpu_texture", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        // An unknown session is passed over silently, for a new texture as well as for a
        // withdrawal.
        if (session) session->setGpuTexture(argInt(args, 1), std::uintptr_t(args.at(2).get<std::uint64_t>()));
        return Json();
    });
    serveCall("get_next_texture_key", [](const Args&) {
        // One counter for the whole process, starting at 1, so two sessions do not get the same
        // key. It is atomic because calls may come from several threads.
        static std::atomic<std::int32_t> next{1};
        return Json(next++);
    });
    serveCall("session_get_cursor_shape", [](const Args& args) {
        const auto session = sessions().find(sessionIdArg(args, 0));
        const auto cursor = session ? session->peer().cursor(argText(args, 1)) : std::nullopt;
        return cursor ? cursor->shape() : Json();
    });
    serveCall("peer_get_sessions_count", [](const Args& args) {
        // The number is cast to the connection type unchecked; a value that matches no type counts
        // no session and gives 0.
        return Json(sessions().countOpen(argText(args, 0), ConnType(argInt(args, 1))));
    });
}

} // namespace standin

// The frame export: read in place by the application, never through the call road.
extern "C" QUORVANE_API const std::uint8_t* session_get_rgba(const char* session_id, std::int32_t display) {
    if (!session_id) return nullptr;
    // The id is folded to lower case before the lookup, so an id written in capitals finds a
    // session that was added in lower case.
    const auto session = standin::sessions().find(standin::lowerCase(session_id));
    auto* frames = session ? session->display(display) : nullptr;
    // The pointer stays usable after the local reference is gone, because release() keeps a
    // session registered while a frame is lent. It is valid until session_next_rgba gives the
    // frame back.
    return frames ? frames->lentFrame() : nullptr;
}
