/*
 * Derives the download folder and version from a release address, and turns the polled answers
 * about a download into a state. Each answer goes through take(), which updates the sizes and
 * reports progress, completion or failure; fraction() then reads the same sizes for display. Sizes
 * and the count of failed reads carry over from one answer to the next, so one object serves one
 * download.
 */
#include "models/update_download.h"

#include <nlohmann/json.hpp>

#include <algorithm>

QString updateDownloadFolder(const QString& updateUrl) {
    return QString(updateUrl).replace(u"tag"_qs, u"download"_qs);
}

QString updateVersion(const QString& updateUrl) {
    // Without a "/" lastIndexOf() gives -1, so the text is taken from 0 and returned whole.
    return updateUrl.mid(updateUrl.lastIndexOf(u'/') + 1);
}

UpdateDownloadState::Step UpdateDownloadState::take(const QString& answer) {
    Step step;
    QString error;
    if (answer.startsWith(u"error:"_qs)) {
        error = answer.mid(6);
    } else {
        QString failure;
        // With exceptions switched off, unparsable text gives a discarded value, which is not an
        // object and so lands in the failure branch below.
        const auto data = nlohmann::ordered_json::parse(answer.toStdString(), nullptr, false);
        if (!data.is_object()) {
            failure = u"not a JSON object: "_qs + answer.left(200);
        } else {
            for (const auto& [key, value] : data.items()) {
                if (key == "total_size") {
                    // Any other type leaves the size as it was; while it is unknown the download
                    // cannot count as complete.
                    if (value.is_number_integer()) _totalSize = value.get<std::int64_t>();
                } else if (key == "downloaded_size") {
                    if (value.is_number_integer())
                        _downloadedSize = value.get<std::int64_t>();
                    else
                        failure = u"downloaded_size is no integer: "_qs + QString::fromStdString(value.dump());
                } else if (key == "error" && !value.is_null()) {
                    error = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                              : QString::fromStdString(value.dump());
                }
            }
        }
        if (!failure.isEmpty()) {
            step.readFailure = failure;
            // The count is not reset by a good answer: failures 1 to 3 are only reported, and the
            // fourth ends the download even if good answers came between them.
            if (++_failedReads > kTolerableReadFailures) error = failure;
        }
    }
    if (!error.isEmpty()) {
        step.outcome = Outcome::failed;
        step.error = error;
        return step;
    }
    // An answer with a read failure cannot complete the download, because the downloaded size may
    // be left from an earlier answer.
    if (step.readFailure.isEmpty() && _totalSize && _downloadedSize >= *_totalSize) {
        if (*_totalSize == 0) {
            step.outcome = Outcome::failed;
            step.error = u"The download file size is 0."_qs;
        } else {
            step.outcome = Outcome::complete;
        }
    }
    return step;
}

double UpdateDownloadState::fraction() const {
    if (!_totalSize) return 0.0;
    if (*_totalSize == 0) return 1.0;
    // The clamp keeps the result at 1 when more bytes are reported than the total: 250 of 1000
    // gives 0.25, 1200 of 1000 gives 1.
    return std::clamp(double(_downloadedSize) / double(*_totalSize), 0.0, 1.0);
}
