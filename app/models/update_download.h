#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// How the in-app update waits; tests shorten them.
struct UpdateTimings {
    std::chrono::milliseconds poll{300};       // download progress query
    std::chrono::milliseconds cancelPoll{300}; // after Cancel, until the downloader is gone
    int cancelPolls = 10;
    int confirmSeconds = 5; // the install box presses OK by itself after this
};

// The release page's address with every "tag" replaced by "download": the folder of the files.
QString updateDownloadFolder(const QString& updateUrl);
// The version named by the release page: the text after its last "/".
QString updateVersion(const QString& updateUrl);

// The progress of one download, read from the core's "download-data-" answers.
class UpdateDownloadState {
public:
    enum class Outcome { progress, complete, failed };
    struct Step {
        Outcome outcome = Outcome::progress;
        QString error;       // failed: the reason (only printed, never shown)
        QString readFailure; // an answer that could not be read (printed for each one)
    };
    // Failures to read the data that are only printed; the next one fails the download.
    static constexpr int kTolerableReadFailures = 3;

    Step take(const QString& answer);

    std::optional<std::int64_t> totalSize() const { return _totalSize; }
    std::int64_t downloadedSize() const { return _downloadedSize; }
    int failedReads() const { return _failedReads; }
    // 0 while the size is unknown, 1 for a size of 0, else the part downloaded.
    double fraction() const;

private:
    std::optional<std::int64_t> _totalSize;
    std::int64_t _downloadedSize = 0;
    int _failedReads = 0;
};
