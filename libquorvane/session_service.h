#pragma once

// Simulated sessions: session_add_sync creates one for a peer ID (simulated_peer.h), session_start
// attaches the window's stream, which receives "peer_info", the cursor images, then frames of
// every shown display from a producer thread (at most kFramesPerSecond, and for each display only
// after its previous loan came back), and "close" as its last item after session_close.

#include "frame_store.h"
#include "operation_registry.h"
#include "simulated_peer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class SimulatedSession {
public:
    static constexpr int kFramesPerSecond = 30;

    SimulatedSession(SimulatedPeer peer, std::shared_ptr<LoanCounters> counters);
    ~SimulatedSession();
    SimulatedSession(const SimulatedSession&) = delete;
    SimulatedSession& operator=(const SimulatedSession&) = delete;

    const SimulatedPeer& peer() const { return _peer; }

    // Attaches the stream of the window that shows `shown` (display indexes) and starts producing.
    // A stream attached before is dropped, and loans made to it end without coming back.
    void attach(std::shared_ptr<StreamSink> sink, std::vector<int> shown);
    // Stops producing, sends "close" as the last item and ends the stream. Idempotent.
    void close();
    // True from the start of close(): no new stream, no new texture.
    bool isClosed() const;
    // True once close() finished: the producer stopped, so no loan can be made any more.
    bool hasEnded() const;
    // Sends a session event (a JSON object) on the attached stream; dropped before attach and after close.
    void sendEvent(const Json& event);
    bool hasLoansOut() const;

    // Null for an index that is not one of the peer's displays.
    DisplayFrames* display(std::int64_t index);
    // Registers or withdraws (0) a display's pixel-buffer sink; a barrier for the old sink.
    void setPixelBufferSink(std::int64_t display, std::uintptr_t pointer);
    void setGpuTexture(std::int64_t display, std::uintptr_t pointer);

private:
    void produce();
    void produceFrame(int display);
    // False when the item reached nobody.
    bool send(const Json& item);

    const SimulatedPeer _peer;
    std::vector<std::unique_ptr<DisplayFrames>> _frames;
    std::vector<std::uint64_t> _frameNumbers;             // the producer's alone
    std::unique_ptr<std::atomic<bool>[]> _textureNotices; // a sink was registered: tell the stream

    mutable std::mutex _mutex; // what the producer reads: the shown displays, stopping
    std::condition_variable _wake;
    std::vector<int> _shown;
    bool _stopping = false;
    bool _ended = false; // the producer was joined
    std::thread _producer;
    std::mutex _closeMutex; // two closes (a re-added id, session_close) must not both join

    std::mutex _streamMutex; // every item goes out under it, so nothing follows "close"
    std::shared_ptr<StreamSink> _sink;
    bool _streamEnded = false;

    std::vector<std::uintptr_t> _gpuTextures; // recorded only: no GPU renders here
};

// The sessions of this process by their id (UUID text form, lower case). A closed session stays
// until it ended and its last loan came back, so a lent frame is never freed while the application
// reads it, and every loan's return is counted.
class SessionRegistry {
public:
    std::shared_ptr<SimulatedSession> add(const std::string& sessionId, SimulatedPeer peer);
    std::shared_ptr<SimulatedSession> find(const std::string& sessionId);
    void close(const std::string& sessionId);
    // Forgets a session once it ended and has no loans out.
    void release(const std::string& sessionId);
    // Null for a session id that was never added.
    std::shared_ptr<LoanCounters> counters(const std::string& sessionId);

private:
    std::mutex _mutex;
    std::map<std::string, std::shared_ptr<SimulatedSession>, std::less<>> _sessions;
    std::map<std::string, std::shared_ptr<LoanCounters>, std::less<>> _counters;
};

SessionRegistry& sessions();

void registerSessionOperations();

} // namespace standin
