/*
 * Simulates a software update with a local file, from the update check to the final digest test.
 * The check stores a release page and its digest; start() picks the digest for a URL below that
 * page and hands the copying to a detached thread, while data() lets the application poll its
 * progress. A finished copy whose digest matches is entered in _verified, the one place updateMe()
 * looks. One mutex guards the maps and the announcement, another each download's error text, and
 * the two are not held together; progress and stopping go through atomics.
 */
#include "update_service.h"

#include "crypto.h"
#include "global_streams.h"
#include "json_document.h"
#include "service_support.h"
#include "standin_config.h"
#include "standin_home.h"
#include "standin_log.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace standin {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 64 * 1024;

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A file name from outside: one path component of plain characters, never "." or "..".
std::string safeFileName(const std::string& url) {
    // With no slash, find_last_of gives npos, and npos + 1 is 0, so the whole text is the name.
    std::string name = url.substr(url.find_last_of('/') + 1);
    const bool plain = std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_';
    });
    // A URL ending in a slash leaves an empty name, for which all_of is true, hence the separate
    // test.
    if (!plain || name.empty() || name == "." || name == ".." || name.size() > 200) return "update.bin";
    return name;
}

std::optional<crypto::Bytes> digestOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    crypto::Sha256Stream hash;
    std::vector<std::uint8_t> buffer(kChunk);
    // The last read usually comes up short and fails, yet gcount() still holds its bytes: a 100
    // KiB file gives 64 KiB, then 36 KiB with the stream failed, then 0.
    while (in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(buffer.size())) || in.gcount() > 0)
        hash.update(buffer.data(), std::size_t(in.gcount()));
    if (in.bad()) return std::nullopt;
    return hash.finish();
}

struct Download {
    std::string url;
    fs::path file;
    std::optional<crypto::Bytes> digest; // announced for this download's release
    // -1 until the source has been opened and measured; data() gives null for it.
    std::atomic<std::int64_t> total{-1};
    std::atomic<std::int64_t> shown{0}; // bytes reported: the last byte only once the digest matched
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::string error;
};

class Updates {
public:
    void announce(const std::string& url, const std::string& sha256) {
        std::lock_guard lock(_mutex);
        _announcedUrl = url;
        // Without a digest of exactly 32 bytes none is kept, and run() then refuses the release's
        // files.
        _announcedDigest = crypto::fromHex(sha256);
        if (_announcedDigest && _announcedDigest->size() != 32) _announcedDigest.reset();
    }

    std::string start(const std::string& url) {
        auto download = std::make_shared<Download>();
        download->url = url;
        std::string id;
        {
            std::lock_guard lock(_mutex);
            id = std::to_string(++_next);
            // Only a file of the announced release has a digest to be checked against.
            const std::string prefix = replaceAll(_announcedUrl, "tag", "download") + "/";
            // For the page releases/tag/1.4 the prefix is releases/download/1.4/, and something
            // must follow it. Any other URL still gets an id and fails in run(), so the caller
            // learns of it through data().
            if (!_announcedUrl.empty() && url.starts_with(prefix) && url.size() > prefix.size())
                download->digest = _announcedDigest;
            // The id in front keeps two downloads of the same URL from writing one file.
            download->file = standinHome() / "downloads" / (id + "-" + safeFileName(url));
            _active[id] = download;
        }
        // The thread shares ownership, so remove() can drop the map's entry while the copying goes
        // on.
        std::thread([this, download] { run(*download); }).detach();
        return id;
    }

    std::string data(const std::string& id) {
        std::shared_ptr<Download> download;
        {
            std::lock_guard lock(_mutex);
            const auto it = _active.find(id);
            if (it == _active.end()) return "error:Downloader not found";
            download = it->second;
        }
        std::lock_guard lock(download->mutex);
        const std::int64_t total = download->total;
        return Json{{"total_size", total < 0 ? Json() : Json(total)},
                    {"downloaded_size", download->shown.load()},
                    {"error", download->error.empty() ? Json() : Json(download->error)}}
            .dump();
    }

    void remove(const std::string& id) {
        std::shared_ptr<Download> download;
        {
            std::lock_guard lock(_mutex);
            const auto it = _active.find(id);
            if (it == _active.end()) return;
            download = it->second;
            _active.erase(it);
        }
        // run() sees this before its next chunk and deletes the partial file. A download already
        // verified keeps its file and its entry in _verified.
        download->stopped = true;
    }

    // "update-me": the file downloaded from `url`, checked again right before it would run.
    void updateMe(const std::string& url) {
        fs::path file;
        std::optional<crypto::Bytes> digest;
        {
            std::lock_guard lock(_mutex);
            const auto it = _verified.find(url);
            if (it == _verified.end())
                throw CoreFailure("not_found", "No verified download of this address; nothing is run");
            file = it->second.first;
            digest = it->second.second;
        }
        const auto now = digestOf(file);
        if (!now || !digest || !crypto::constantTimeEqual(*now, *digest))
            throw CoreFailure("digest_mismatch", "The downloaded file changed since it was checked; nothing is run");
        saveJsonObject(standinHome() / "downloads" / "applied.json",
                       Json{{"url", url}, {"file", file.string()}, {"sha256", crypto::toHex(*now)}});
        log("update verified: " + file.filename().string() + "; the stand-in runs nothing");
    }

private:
    static void fail(Download& download, const std::string& error) {
        std::lock_guard lock(download.mutex);
        download.error = error;
    }

    void run(Download& download) {
        if (!download.digest) return fail(download, "The update check announced no digest for this file");
        const std::string source = config::text("update_file", "");
        std::ifstream in(source, std::ios::binary);
        std::error_code error;
        const auto size = source.empty() ? 0 : fs::file_size(source, error);
        if (source.empty() || !in || error) return fail(download, "The update file cannot be read");
        download.total = std::int64_t(size);
        fs::create_directories(download.file.parent_path(), error);
        std::ofstream out(download.file, std::ios::binary | std::ios::trunc);
        if (!out) return fail(download, "The download cannot be stored");
        const double rate = config::value("download_rate").is_number() ? config::value("download_rate").get<double>() : 0;
        crypto::Sha256Stream hash;
        std::vector<std::uint8_t> buffer(kChunk);
        std::int64_t done = 0;
        const auto started = std::chrono::steady_clock::now();
        while (!download.stopped) {
            in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(buffer.size()));
            const auto count = in.gcount();
            if (count <= 0) break;
            out.write(reinterpret_cast<const char*>(buffer.data()), count);
            hash.update(buffer.data(), std::size_t(count));
            done += count;
            // One byte short until the digest is checked: of 1000 bytes copied, 999 are shown, so
            // a reader cannot take the download for complete too early.
            download.shown = std::min(done, download.total.load() - 1);
            // The due time counts from the start, so slow reads and writes do not add up: at 65536
            // bytes per second the second full chunk is due at 2 s.
            if (rate > 0) std::this_thread::sleep_until(started + std::chrono::duration<double>(double(done) / rate));
        }
        // Closing flushes the last bytes, so a write error may show only now; `out` is tested
        // after it.
        out.close();
        if (download.stopped) {
            fs::remove(download.file, error);
            return;
        }
        // A source that grew or shrank during the copying also ends here, as done then differs
        // from total.
        if (!out || in.bad() || done != download.total) {
            fs::remove(download.file, error);
            return fail(download, "The download was interrupted");
        }
        if (!crypto::constantTimeEqual(hash.finish(), *download.digest)) {
            fs::remove(download.file, error);
            log("download of " + download.url + " does not match its announced digest; removed");
            return fail(download, "The downloaded file does not match its announced SHA-256 digest");
        }
        {
            // Entered before shown reaches the total below, so a caller who sees the download
            // complete can send update-me at once.
            std::lock_guard lock(_mutex);
            _verified[download.url] = {download.file, download.digest};
        }
        download.shown = done;
    }

    std::mutex _mutex;
    int _next = 0;
    std::string _announcedUrl;
    std::optional<crypto::Bytes> _announcedDigest;
    std::map<std::string, std::shared_ptr<Download>> _active;
    std::map<std::string, std::pair<fs::path, std::optional<crypto::Bytes>>> _verified;
};

Updates& updates() {
    // Never destroyed: the downloaders' threads may still use it while the process exits.
    static auto* instance = new Updates;
    return *instance;
}

} // namespace

std::optional<std::string> updateCommon(const std::string& key) {
    if (key.starts_with("download-data-")) return updates().data(key.substr(std::string_view("download-data-").size()));
    if (key.starts_with("download-file-")) {
        return config::text("download_file_name",
                            "kestrune-" + key.substr(std::string_view("download-file-").size()) + "-x86_64.msi");
    }
    return std::nullopt;
}

bool setUpdateCommon(const std::string& key, const std::string& value) {
    if (key == "download-new-version") {
        // start() returns the id while the copying may still be running; the application needs it
        // for download-data- and for cancelling.
        globalStreams().sendTo("main", Json{{"name", "download-new-version"}, {"id", updates().start(value)}});
    } else if (key == "cancel-downloader" || key == "remove-downloader") {
        updates().remove(value);
    } else if (key == "update-me") {
        updates().updateMe(value);
    } else {
        return false;
    }
    return true;
}

void registerUpdateOperations() {
    serveCall("main_get_software_update_url", [](const Args&) {
        const std::string url = config::text("update_url", "");
        // Announced before the event goes out, so a download started in answer to it finds its
        // digest.
        updates().announce(url, config::text("update_sha256", ""));
        globalStreams().sendTo("main", Json{{"name", "check_software_update_finish"}, {"url", url}});
        return Json();
    });
}

} // namespace standin
