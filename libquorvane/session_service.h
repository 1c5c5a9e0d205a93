#pragma once

// Simulated sessions: session_add_sync creates one for a peer ID (peer_presets.h), session_start
// attaches the window's stream, which then receives what a real peer sends, in this order:
// "connection_ready", "fingerprint", the login prompts of the preset ("input-password",
// "input-2fa", the wait for the other side to accept), then "peer_info" with displays, features,
// resolutions and platform additions, "permission", the cursor images, "cursor_id" and
// "cursor_position", frames of every shown display from the session's own thread (at most
// kFramesPerSecond, and for each display only after its previous loan came back) and
// "update_quality_status" every second; "close" is the last item after session_close.
// The session answers the control actions (session_actions.cpp) and records every input call.

#include "frame_store.h"
#include "gpu_outputs.h"
#include "operation_registry.h"
#include "simulated_peer.h"
#include "standin_export.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace standin {

// How long the simulated peer takes for what it does by itself.
namespace timing {
constexpr auto kFramePeriod = std::chrono::milliseconds(33);
constexpr auto kQualityPeriod = std::chrono::seconds(1);
constexpr auto kAcceptDelay = std::chrono::milliseconds(1500);
constexpr auto kRestartAfter = std::chrono::seconds(5);
constexpr auto kRestartDowntime = std::chrono::seconds(2);
constexpr auto kVoiceCallAnswer = std::chrono::seconds(1);
constexpr auto kChatAnswer = std::chrono::milliseconds(500);
constexpr auto kElevation = std::chrono::seconds(1);
} // namespace timing

// The index of a session's kind in the application's ConnType order.
enum class ConnType { Default = 0, FileTransfer, PortForward, Rdp, Terminal, ViewCamera };

struct SessionSetup {
    ConnType connType = ConnType::Default;
    std::string password; // given with session_add_sync ("" none)
    std::optional<std::string> connToken;
    // Another window of a live connection (a display in a window of its own): no login again.
    bool joinsLiveConnection = false;
};

class SimulatedSession {
public:
    static constexpr int kFramesPerSecond = 30;
    enum class Phase { Connecting, Password, TwoFactor, Accept, Offline, Live, Restarting };

    SimulatedSession(std::string sessionId, SimulatedPeer peer, SessionSetup setup,
                     std::shared_ptr<LoanCounters> counters);
    ~SimulatedSession();
    SimulatedSession(const SimulatedSession&) = delete;
    SimulatedSession& operator=(const SimulatedSession&) = delete;

    const std::string& id() const { return _id; }
    const SimulatedPeer& peer() const { return _peer; }
    ConnType connType() const { return _setup.connType; }
    const std::optional<std::string>& connToken() const { return _setup.connToken; }

    // Attaches the stream of the window that shows `shown` (display indexes). The first stream
    // starts the connection; a later one (a moved tab) gets the live state again. A stream
    // attached before is dropped, and loans made to it end without coming back.
    void attach(std::shared_ptr<StreamSink> sink, std::vector<int> shown);
    // Stops the session's thread, sends "close" as the last item and ends the stream. Idempotent.
    void close();
    // Stops the session's thread and sends nothing more: the process is ending.
    void halt();
    // True from the start of close(): no new stream, no new texture.
    bool isClosed() const;
    // True once close() finished: the thread stopped, so no loan can be made any more.
    bool hasEnded() const;
    // Sends a session event (a JSON object) on the attached stream; dropped before attach and after close.
    void sendEvent(const Json& event);
    // Bytes of events sent that the application has not handled yet.
    std::int64_t eventBacklog() const;
    bool hasLoansOut() const;
    Phase phase() const;

    // Null for an index beyond the most displays the peer can have.
    DisplayFrames* display(std::int64_t index);
    // Registers or withdraws (0) a display's pixel-buffer sink; a barrier for the old sink.
    void setPixelBufferSink(std::int64_t display, std::uintptr_t pointer);
    void setGpuTexture(std::int64_t display, std::uintptr_t pointer);

    // --- what the peer answers ---
    void reconnect();
    void login(const std::string& password, bool remember);
    void sendTwoFactor(const std::string& code, bool trustThisDevice);
    // The peer restarts: "restarting", and it is back after a reconnect once it is up again.
    void restartRemote();
    void switchDisplays(std::vector<int> shown);
    void changeResolution(int display, int width, int height);
    void toggleVirtualDisplay(int index, bool on);
    // A display is plugged out on the peer (test control): the last one goes.
    void unplugDisplay();
    void setPrivacyMode(const std::string& implKey, bool on);
    std::string privacyModeImpl() const; // "" while off
    void setBlockInput(bool on);
    bool blockInput() const;
    void setRecording(bool on);
    bool isRecording() const;
    void takeScreenshot(std::int64_t display);
    // "0:path" writes the PNG there ("" or the error text), "1" copy, "2" discard.
    std::string handleScreenshot(const std::string& action);
    void requestVoiceCall();
    void closeVoiceCall();
    void receiveChat(const std::string& text);
    void elevate(const std::optional<std::pair<std::string, std::string>>& logon);
    // Ctrl+Alt+Del and lock: the peer's frames show its lock screen until its OS password is typed.
    void lockScreen();
    // The OS password typed by the toolbar: the right one lifts the lock screen.
    void typeOsPassword(const std::string& password);
    // A full frame of the display goes out at once, off the frame schedule.
    void refresh(std::int64_t display);
    // The peer takes the controlling side: it answers, then waits for this side to close.
    void switchSides();
    // The answer to a "printer_request": a job the peer asked about is acknowledged with a toast.
    void answerPrinter(std::int64_t job, const std::string& path, const std::string& printer);
    // Test control: the peer asks to print, shows an elevation prompt, several Windows sessions...
    bool trigger(const std::string& what);
    // One-shot steps of the peer (accept, restart, voice answer, chat answer) run now.
    void advance();

    // Records an input call and lets the pointer follow mouse messages.
    void applyMouse(const std::string& message);
    // A key or text typed to the peer joins the text its frames show.
    void applyTyped(const std::string& typed);
    // A touch message shows in the typed text as its type in brackets ("[PAN_UPDATE]").
    void applyPointer(const std::string& message);
    Json state() const;

    void setAuditGuid(const std::string& guid);
    std::string auditGuid() const;
    void setLastNote(const std::string& note);
    std::string lastNote() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Pointer {
        int x = 0;
        int y = 0;
        bool pressed = false;
    };

    void run();
    void produceFrame(int display, const Pointer& pointer, const std::string& typed, bool locked);
    // False when the item reached nobody.
    bool send(const Json& item);
    void after(Clock::duration delay, std::function<void()> step);

    // Under _scriptMutex: the connection steps, from the first one not yet passed.
    void connect();
    void proceed();
    void goLive();
    void sendLiveState();
    void sendQualityStatus();
    void sendDisplaysChanged(bool additions);
    void setPhase(Phase phase);
    bool needsPassword() const;

    const std::string _id;
    const SimulatedPeer _peer;
    const SessionSetup _setup;
    std::vector<std::unique_ptr<DisplayFrames>> _frames;  // one per possible display, never resized
    std::vector<std::uint64_t> _frameNumbers;             // the session thread's alone
    std::vector<std::optional<PatternFrame>> _lastSinkFrames; // the last one written to a sink, the same
    std::unique_ptr<std::atomic<bool>[]> _textureNotices; // a sink was registered: tell the stream

    std::mutex _scriptMutex; // one sequence of peer messages at a time, in order

    mutable std::mutex _mutex; // the peer's state, read by the session thread
    std::condition_variable _wake;
    Phase _phase = Phase::Connecting;
    std::vector<PeerDisplay> _displays;
    std::vector<int> _virtualDisplays; // indexes 1..4 of the plugged-in virtual displays
    std::vector<int> _shown;
    int _currentDisplay = 0;
    bool _attachedOnce = false;
    bool _loggedIn = false;
    bool _passwordRefused = false; // the password given with session_add_sync was wrong
    bool _twoFactorPassed = false;
    bool _accepted = false;
    bool _restarted = false;
    bool _comebackPending = false;
    Clock::time_point _backAt{};
    Pointer _pointer;
    std::string _typed; // at most SimulatedPeer::kTypedKept characters, the newest
    std::string _privacyImpl;
    bool _blockInput = false;
    bool _recording = false;
    enum class VoiceCall { None, Waiting, Started } _voiceCall = VoiceCall::None;
    std::vector<std::uint8_t> _screenshot;
    int _screenshotWidth = 0;
    int _screenshotHeight = 0;
    std::int64_t _printJobs = 0;
    std::set<std::int64_t> _pendingPrintJobs; // asked about and not yet answered
    bool _locked = false;
    bool _switchedSides = false;
    std::set<int> _refreshDue;   // displays whose full frame goes out on the next pass
    std::int64_t _refreshes = 0; // full frames sent on request
    std::string _auditGuid;
    std::string _lastNote;
    std::multimap<Clock::time_point, std::function<void()>> _steps;
    bool _kicked = false;
    bool _stopping = false;
    bool _ended = false; // the session thread was joined
    std::thread _thread;
    std::mutex _closeMutex; // two closes (a re-added id, session_close) must not both join

    mutable std::mutex _streamMutex; // every item goes out under it, so nothing follows "close"
    std::shared_ptr<StreamSink> _sink;
    bool _streamEnded = false;

    GpuOutputs _gpuOutputs; // rendered into only while GPU rendering is reported
};

// The sessions of this process by their id (UUID text form, lower case). A closed session stays
// until it ended and its last loan came back, so a lent frame is never freed while the application
// reads it, and every loan's return is counted. The loan counters and the peer of a session stay
// after it went, for the last kClosedKept sessions: a process that opens sessions for days keeps a
// bounded record.
class SessionRegistry {
public:
    static constexpr std::size_t kClosedKept = 64;

    std::shared_ptr<SimulatedSession> add(const std::string& sessionId, SimulatedPeer peer,
                                          SessionSetup setup);
    std::shared_ptr<SimulatedSession> find(const std::string& sessionId);
    void close(const std::string& sessionId);
    // Forgets a session once it ended and has no loans out.
    void release(const std::string& sessionId);
    // Null for a session id that was never added.
    std::shared_ptr<LoanCounters> counters(const std::string& sessionId);
    // The peer of a session ever added, also after it closed (its pages may still store options).
    std::optional<std::string> peerOf(const std::string& sessionId);
    // Open sessions to a peer of one kind.
    std::size_t countOpen(const std::string& peerId, ConnType connType);
    // A live session to the peer of that kind, or null.
    std::shared_ptr<SimulatedSession> findLive(const std::string& peerId, ConnType connType);
    // Stops every session's thread: the process is ending.
    void haltAll();

private:
    std::mutex _mutex;
    std::map<std::string, std::shared_ptr<SimulatedSession>, std::less<>> _sessions;
    std::map<std::string, std::shared_ptr<LoanCounters>, std::less<>> _counters;
    std::map<std::string, std::string, std::less<>> _peerIds;
    std::deque<std::string> _gone; // ids of the sessions released, oldest first
};

SessionRegistry& sessions();

// The live session of an id; throws a core failure for an unknown or closed one.
std::shared_ptr<SimulatedSession> liveSession(const std::string& sessionId);
std::string sessionIdArg(const Args& args, std::size_t index);

void registerSessionOperations();
void registerSessionActionOperations(); // session_actions.cpp
void registerSessionOptionOperations(); // session_options.cpp

} // namespace standin

// Test control for simulated sessions. Each returns 0, or -1 when no live session has the id.
// Sends a session event (JSON object text) on the session's stream.
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_inject_session_event(const char* session_id,
                                                                           const char* event_json);

// Makes the peer do something by itself: "restart", "accept" or "advance" (its pending timed steps
// run now), "unplug_display", "printer_request", "uac", "foreground_elevated",
// "multiple_windows_sessions", "peer_chat", "voice_call_incoming". -1 also for an unknown word.
QUORVANE_STANDIN_EXPORT std::int32_t quorvane_standin_session_trigger(const char* session_id,
                                                                      const char* what);

// The session's simulated state as JSON text ({"phase", "displays", "shown", "pointer", ...}), or
// null; release it with quorvane_standin_free_text.
QUORVANE_STANDIN_EXPORT char* quorvane_standin_session_state(const char* session_id);
