#include "models/job_progress.h"

#include "utils/text_formats.h"

#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

QString tr(const Translator& translator, const QString& text) {
    return translate(translator, text);
}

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

} // namespace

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
        break;
    }
    return {};
}

QString JobProgress::display(const Translator& translator) const {
    if (type == JobType::transfer && state == JobState::done) {
        if (err == u"cancel") return tr(translator, u"Cancel"_qs);
        if (err == u"skipped") return tr(translator, u"Skipped"_qs);
    }
    if (type == JobType::deleteFile && isCancelled()) return tr(translator, u"Cancel"_qs);
    return JobStateDisplay::display(state, translator);
}

QString JobProgress::percentText() const {
    const double percent = totalSize < 1 ? 0 : double(shownFinishedSize()) / double(totalSize) * 100;
    return QString::number(std::llround(percent)) + u'%';
}

QString JobProgress::getStatus(const Translator& translator) const {
    const bool isDone = state == JobState::done;
    const std::int64_t finished = shownFinishedSize();
    const int shown = isDone ? fileCount : std::min(progressReceived ? fileNum + 1 : fileNum, fileCount);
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
        if (isDone || state == JobState::error) head = display(translator) + u' ' + count;
        parts << head << size;
        break;
    }
    case JobType::transfer: {
        const bool running = state == JobState::inProgress;
        if (!running && state != JobState::none) parts << display(translator);
        parts << count;
        if (!running) parts << size;
        if (running) parts << progress;
        break;
    }
    }
    parts.removeAll(QString());
    return parts.join(u", "_qs);
}

QString JobProgress::speedText() const {
    return progressReceived ? u' ' + readableFileSize(speed) + u"/s"_qs : QString();
}

TransferJobSerdeData TransferJobSerdeData::fromJson(const Json& map) {
    if (!map.is_object()) throw std::invalid_argument("a transfer record is not an object");
    TransferJobSerdeData data;
    data.connId = read<std::int64_t>(map, "connId", 0);
    // The id may arrive as a number or as its text; anything else that is no integer reads as 0.
    if (const auto it = map.find("id"); it != map.end() && !it->is_null()) {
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
