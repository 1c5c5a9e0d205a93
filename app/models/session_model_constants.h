#pragma once

#include <chrono>
#include <functional>

// How long the core may still write into a texture after its pointer was withdrawn (registered as
// 0); the texture is closed only after this.
inline constexpr std::chrono::milliseconds kTextureWithdrawDelay{100};

// The first automatic retry waits this long; each further one twice the previous delay.
inline constexpr int kReconnectFirstDelaySeconds = 1;
// After "restarting" the session reconnects once more this long later, unless the peer is back.
inline constexpr std::chrono::milliseconds kRestartReconnectDelay{5000};
// An offline peer of a connected session is retried automatically for this long.
inline constexpr std::chrono::seconds kOfflineRetryWindow{30};
// A reconnect restores the user's monitor at the first frame, or after this long without one.
inline constexpr std::chrono::milliseconds kMonitorRestoreDelay{1500};
// Without a frame this long after the waiting box appeared, an empty OS password wakes the logon.
inline constexpr std::chrono::milliseconds kWaitingForImageDelay{1500};
// The privacy-mode failure box appears this long after the message.
inline constexpr std::chrono::milliseconds kPrivacyFailedDelay{3000};
// The toolbar shows a screenshot as in progress for at most this long.
inline constexpr std::chrono::milliseconds kScreenshotPendingTimeout{30000};
// The canvas re-reads its scroll style this long after the display list changed.
inline constexpr std::chrono::milliseconds kScrollStyleRecheckDelay{300};
// The audit GUID query makes this many attempts, waiting these seconds before attempts 2 to 6.
inline constexpr int kAuditGuidAttempts = 6;
inline constexpr int kAuditGuidRetrySeconds[kAuditGuidAttempts] = {1, 1, 2, 2, 3, 3};
// The connection note waits at most this long for the account server.
inline constexpr std::chrono::milliseconds kAuditNoteTimeout{6000};

// The session model's timings in one place, so that tests can shorten them. `second` is the unit
// of the retry delays and audit waits, which the session counts in whole seconds.
struct SessionTimings {
    std::chrono::milliseconds second{1000};
    std::chrono::milliseconds restartReconnect = kRestartReconnectDelay;
    std::chrono::milliseconds monitorRestore = kMonitorRestoreDelay;
    std::chrono::milliseconds waitingForImage = kWaitingForImageDelay;
    std::chrono::milliseconds privacyFailed = kPrivacyFailedDelay;
    std::chrono::milliseconds screenshotPending = kScreenshotPendingTimeout;
    std::chrono::milliseconds scrollStyleRecheck = kScrollStyleRecheckDelay;
    std::chrono::milliseconds auditNoteTimeout = kAuditNoteTimeout;
    // The clock of the offline retry window.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};
