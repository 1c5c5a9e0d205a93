/*
 * Builds the texts of a job row and reads the core's JSON about jobs. A job's end brings a result,
 * whose entry lists and counts are read leniently when missing and strictly when of the wrong
 * type. The row's status line then combines state, file count, result summary and sizes, leaving
 * out the parts that are empty. Wrong types are reported by exceptions, which the caller has to
 * catch.
 */
#include "models/job_progress.h"

#include "models/file_transfer_constants.h"
#include "utils/text_formats.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

QString tr(const Translator& translator, const QString& text) {
    return translate(translator, text);
}

// A missing or null value gives the fallback, and a value of another type throws. The branch is
// picked at compile time by T, and the integer test also refuses 3.0.
template <typename T> T read(const Json& map, const char* key, T fallback) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return fallback;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" is not a bool");
    } else if constexpr (std::is_integral_v<T>) {
        if (!it->is_number_integer())
            throw std::invalid_argument(std::string("\"") + key + "\" is not an int");
    } else {
        if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    }
    return it->template get<T>();
}

QList<JobEntryResult> readEntries(const Json& result, const char* key, const char* reasonKey) {
    QList<JobEntryResult> entries;
    const auto list = result.find(key);
    if (list == result.end()) return entries;
    if (!list->is_array()) throw std::invalid_argument(std::string("\"") + key + "\" is not a list");
    for (const auto& item : *list) {
        // Entries past the limit are neither kept nor checked; the separate count still tells how
        // many there were.
        if (std::size_t(entries.size()) == kJobResultListLimit) break;
        if (!item.is_object())
            throw std::invalid_argument(std::string("an entry of \"") + key + "\" is no object");
        entries.append({QString::fromStdString(read<std::string>(item, "path", {})),
                        QString::fromStdString(read<std::string>(item, reasonKey, {}))});
    }
    return entries;
}

// A count from the core: never negative, never below what is listed.
std::int64_t readCount(const Json& result, const char* key, qsizetype listed) {
    // With two entries listed, a missing count or one of -1 gives 2, while a count of 50 stays 50.
    return std::max<std::int64_t>(std::max<std::int64_t>(read<std::int64_t>(result, key, 0), 0), listed);
}

} // namespace

// Names only the counts above zero, as in "2 failed, 1 skipped". With none the text is empty, and
// getStatus drops it.
QString JobResult::summary(const Translator& translator) const {
    QStringList parts;
    if (failedCount > 0) parts << QString::number(failedCount) + u' ' + tr(translator, u"failed"_qs);
    if (skippedCount > 0) parts << QString::number(skippedCount) + u' ' + tr(translator, u"skipped"_qs);
    if (hiddenCount > 0)
        parts << QString::number(hiddenCount) + u' ' +
                     tr(translator, u"hidden entries left out (hidden files are not shown there)"_qs);
    return parts.join(u", "_qs);
}

JobResult JobResult::fromJsonText(const QString& text) {
    const auto json = Json::parse(text.toStdString(), nullptr, false);
    // Malformed text parses to a discarded value, which is no object either, so this one check
    // covers both cases.
    if (!json.is_object()) throw std::invalid_argument("a job result is not an object");
    JobResult result;
    result.failed = readEntries(json, "failed", "err");
    result.skipped = readEntries(json, "skipped", "why");
    // The lists must be read first, because their lengths are the lower bounds of the counts.
    result.failedCount = readCount(json, "failed_count", result.failed.size());
    result.skippedCount = readCount(json, "skipped_count", result.skipped.size());
    result.hiddenCount = readCount(json, "hidden", 0);
    return result;
}

QString JobStateDisplay::display(JobState state, const Translator& translator) {
    switch (state) {
    case JobState::none:
        return tr(translator, u"Waiting"_qs);
    case JobState::inProgress:
        return tr(translator, u"Transfer file"_qs);
    case JobState::done:
        return tr(translator, u"Finished"_qs);
    case JobState::error:
        return tr(translator, u"Error"_qs);
    case JobState::paused:
        // A paused job has no word of its own; the empty text disappears from the status line.
        break;
    }
    return {};
}

// A cancelled or skipped transfer is stored as done with a reason in err, so the reason is checked
// before the general state would say "Finished".
QString JobProgress::display(const Translator& translator) const {
    if (type == JobType::transfer && state == JobState::done) {
        if (err == u"cancel") return tr(translator, u"Cancel"_qs);
        if (err == u"skipped") return tr(translator, u"Skipped"_qs);
    }
    if (type == JobType::deleteFile && isCancelled()) return tr(translator, u"Cancel"_qs);
    return JobStateDisplay::display(state, translator);
}

QString JobProgress::percentText() const {
    // An unknown total is 0 and gives 0% instead of a division by zero. Otherwise the share is
    // rounded: 2 of 3 bytes give 67%.
    const double percent = totalSize < 1 ? 0 : double(shownFinishedSize()) / double(totalSize) * 100;
    return QString::number(std::llround(percent)) + u'%';
}

QString JobProgress::getStatus(const Translator& translator) const {
    const bool isDone = state == JobState::done;
    const std::int64_t finished = shownFinishedSize();
    // fileNum counts from 0, so once a report has come in one is added: number 2 of 5 files shows
    // as 3/5, while a job without a report shows 0/5. The cap keeps the figure from passing the
    // file count, and a finished job shows the full count.
    int shown = isDone ? fileCount : std::min(progressReceived ? fileNum + 1 : fileNum, fileCount);
    // A job that ended with failures counts only the files that arrived.
    if ((isDone || state == JobState::error) && result.failedCount > 0)
        shown = int(std::max<std::int64_t>(fileCount - result.failedCount, 0));
    const QString count = QString::number(shown) + u'/' + QString::number(fileCount) + u" files"_qs;
    const QString size = totalSize >= 1 ? readableFileSize(double(totalSize)) : QString();
    const QString progress =
        finished >= 1 && totalSize >= 1
            ? readableFileSize(double(finished)) + u" / "_qs + readableFileSize(double(totalSize))
            : QString();
    QStringList parts;
    switch (type) {
    case JobType::deleteFile:
        return display(translator);
    case JobType::deleteDir: {
        QString head = count;
        // An ended deletion puts its outcome before the count; a running one shows the count
        // alone.
        if (isDone || state == JobState::error) head = display(translator) + u' ' + count;
        parts << head << size;
        break;
    }
    case JobType::transfer: {
        const bool running = state == JobState::inProgress;
        // Running and waiting transfers carry no state word. A running one shows finished and
        // total size, the others only the total.
        if (!running && state != JobState::none) parts << display(translator);
        parts << count << result.summary(translator); // never a plain "Finished" for what arrived incomplete
        if (!running) parts << size;
        if (running) parts << progress;
        break;
    }
    }
    // Removes the empty parts, such as an unknown size or a clean result, which would otherwise
    // leave doubled commas.
    parts.removeAll(QString());
    return parts.join(u", "_qs);
}

// Empty until the first report, so a waiting job shows no made-up 0 speed. The leading space
// separates it from the text before it.
QString JobProgress::speedText() const {
    return progressReceived ? u' ' + readableFileSize(speed) + u"/s"_qs : QString();
}

TransferJobSerdeData TransferJobSerdeData::fromJson(const Json& map) {
    if (!map.is_object()) throw std::invalid_argument("a transfer record is not an object");
    TransferJobSerdeData data;
    data.connId = read<std::int64_t>(map, "connId", 0);
    // The id may arrive as a number or as its text; anything else that is no integer reads as 0.
    if (const auto it = map.find("id"); it != map.end() && !it->is_null()) {
        // Both 12 and "12" give 12, while 1.5 or "abc" fails the conversion and gives 0.
        const QString text = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                             : QString::fromStdString(it->dump());
        bool ok = false;
        const auto id = text.toLongLong(&ok);
        data.id = ok ? id : 0;
    }
    data.dataSource = QString::fromStdString(read<std::string>(map, "dataSource", {}));
    data.isRemote = read<bool>(map, "isRemote", false);
    data.totalSize = read<std::int64_t>(map, "totalSize", 0);
    data.finishedSize = read<std::int64_t>(map, "finishedSize", 0);
    data.transferred = read<std::int64_t>(map, "transferred", 0);
    data.done = read<bool>(map, "done", false);
    data.cancel = read<bool>(map, "cancel", false);
    data.error = QString::fromStdString(read<std::string>(map, "error", {}));
    return data;
}
