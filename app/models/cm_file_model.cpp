/*
 * Keeps a list of file-operation rows per connection and fills it from events that carry JSON. The
 * key present in the event picks the handler: transfer jobs update their row in place, while
 * removals, folder creations and renames append finished rows. A report for a connection without a
 * table is logged and dropped, so updateCurrentClientId, which creates the table, has to run for
 * that connection first. Rows that arrive while the user is not looking at them raise the client's
 * unread count. The current table is a copy of the selected one, renewed after reports and on its
 * change signal.
 */
#include "models/cm_file_model.h"

#include "detach.h"
#include "models/chat_model.h"
#include "models/desktop_tab_controller.h"
#include "models/model.h"
#include "models/server_model.h"
#include "qv_log.h"

#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <type_traits>

using Json = nlohmann::ordered_json;

namespace {

const QString kNoTable = u"jobTable should not be null"_qs;

// A file-operation record: the type of a present key must match, absent keys take defaults.
template <typename T> T field(const Json& json, const char* key, T fallback) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return fallback;
    if constexpr (std::is_same_v<T, QString>) {
        if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not text");
        return QString::fromStdString(it->get<std::string>());
    } else {
        // JSON types are not converted into each other: true is refused for a number, and 1 is
        // refused for a bool.
        const bool fits = std::is_same_v<T, bool> ? it->is_boolean() : it->is_number_integer();
        if (!fits) throw std::invalid_argument(std::string("\"") + key + "\" has the wrong type");
        return it->get<T>();
    }
}

Json parseObject(const std::string& text) {
    auto json = Json::parse(text);
    if (!json.is_object()) throw std::invalid_argument("the record is not an object");
    return json;
}

// Whether `name` lies inside the folder `path`.
bool liesInside(const QString& name, const QString& path) {
    // The separator after the prefix tells a child from a sibling: for "/a/b", "/a/b/c" lies
    // inside, while "/a/bc" and "/a/b" itself do not.
    if (!name.startsWith(path) || name.size() <= path.size()) return false;
    const QChar next = name.at(path.size());
    return next == u'/' || next == u'\\';
}

std::shared_ptr<Client> clientWithId(FFI* ffi, int connId) {
    if (!ffi) return nullptr;
    for (const auto& client : ffi->serverModel().clients())
        if (client->id == connId) return client;
    return nullptr;
}

} // namespace

QString CmFileLog::display(const Translator& translator) const {
    // A skipped job is stored as done plus this marker text, so it must be caught before the
    // general text for done.
    if (state == JobState::done && err == u"skipped") return translate(translator, u"Skipped"_qs);
    return JobStateDisplay::display(state, translator);
}

// Owned by its session object, which outlives it.
CmFileModel::CmFileModel(FFI* parent) : _parent(parent) {}

const CmFileLogTable* CmFileModel::jobTable(int connId) const {
    const auto it = _jobTables.constFind(connId);
    return it == _jobTables.constEnd() ? nullptr : it->get();
}

// Looks up without inserting, unlike operator[], so a report for an unknown connection leaves no
// empty table behind.
CmFileLogTable* CmFileModel::table(int connId) {
    const auto it = _jobTables.constFind(connId);
    return it == _jobTables.constEnd() ? nullptr : it->get();
}

std::int64_t CmFileModel::readElapsed() {
    if (elapsedMs) return elapsedMs();
    return _speedStopwatch.elapsed();
}

void CmFileModel::onFileTransferLog(const GlobalEvent& event) {
    const auto text = [&event](const char* key) {
        // A value that arrives as JSON instead of text is written back to text, so the handlers
        // have a single form to parse.
        const auto& value = event.at(key);
        return value.is_string() ? value.get<std::string>() : value.dump();
    };
    if (event.contains("transfer")) {
        onFileTransfer(text("transfer"));
        return;
    }
    // A malformed record is logged here and dropped, so it does not disturb whoever delivered the
    // event. onFileTransfer has its own catch with its own log prefix.
    try {
        if (event.contains("remove"))
            onFileRemove(text("remove"));
        else if (event.contains("create_dir"))
            onDirCreate(text("create_dir"));
        else if (event.contains("rename"))
            onRename(text("rename"));
    } catch (const std::exception&) {
        qvLog(currentExceptionLogText());
    }
}

void CmFileModel::onFileTransfer(const std::string& text) {
    try {
        const auto json = Json::parse(text);
        if (!_stopwatchStarted) {
            _stopwatchStarted = true;
            _speedStopwatch.start();
        }
        const std::int64_t now = readElapsed();
        // True from a full interval on: with the last sample at 0, 999 ms is too early and 1000 ms
        // samples. The decision is made once for the whole report, since otherwise the first job
        // would use up the interval and the others would keep an old speed.
        const bool sample = now - _lastSampleMs > kSpeedSampleMs - 1;
        if (sample) _lastSampleMs = now;
        if (json.is_array()) {
            for (const auto& job : json) dealOneJob(job, sample);
        } else {
            dealOneJob(json, sample);
        }
        refreshCurrent();
    } catch (const std::exception&) {
        qvLog(u"onFileTransferLog: "_qs + currentExceptionLogText());
    }
}

void CmFileModel::dealOneJob(const Json& job, bool sample) {
    const auto data = TransferJobSerdeData::fromJson(job);
    auto* rows = table(int(data.connId));
    if (!rows) {
        qvLog(kNoTable);
        return;
    }
    // Works on a copy and sets it back at the end, so the table changes once per job however many
    // fields differ.
    auto items = rows->value();
    qsizetype index = -1;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].id == data.id) index = i;
    if (index < 0) {
        items.append(CmFileLog{});
        index = items.size() - 1;
        // A new row alone counts as unread; progress on a known job does not.
        addUnread(int(data.connId));
    }
    auto& row = items[index];
    row.id = data.id;
    row.action = data.isRemote ? CmFileAction::remoteToLocal : CmFileAction::localToRemote;
    row.fileName = data.dataSource;
    row.totalSize = data.totalSize;
    row.finishedSize = std::min(data.finishedSize, data.totalSize);
    // With no bytes finished the row keeps its state. The explicit flags below come later so that
    // they override this guess: 50 of 100 bytes with an error ends as error, not as in progress.
    if (row.finishedSize > 0) row.state = row.finishedSize < row.totalSize ? JobState::inProgress : JobState::done;
    if (data.done) {
        row.state = JobState::done;
    } else if (data.cancel || data.error == u"skipped") {
        // A cancelled job ends like a skipped one, and display() recognises both by the text set
        // here.
        row.state = JobState::done;
        row.err = u"skipped"_qs;
    } else if (!data.error.isEmpty()) {
        row.state = JobState::error;
        row.err = data.error;
    }
    if (sample) {
        // The bytes moved since the last sample: 5000 now and 2000 then give 3000. Both fields
        // change together and just on samples, so the difference spans a whole interval; in
        // between, the row keeps its last speed.
        row.speed = double(data.transferred - row.lastTransferredSize);
        row.lastTransferredSize = data.transferred;
    }
    rows->set(std::move(items));
}

bool CmFileModel::isShownNow(int connId) const {
    if (!_parent || !_parent->chatModel().isShowCMSidePage()) return false;
    const auto& tabs = _parent->serverModel().tabController().state();
    // The tab's key is the connection id as text. The bounds are checked first because there may
    // be no selected tab.
    return tabs.selected >= 0 && tabs.selected < tabs.tabs.size() &&
           tabs.tabs[tabs.selected].key == QString::number(connId);
}

void CmFileModel::addUnread(int connId) {
    if (isShownNow(connId)) return;
    if (const auto client = clientWithId(_parent, connId)) client->unreadCount.set(client->unreadCount.value() + 1);
}

void CmFileModel::onFileRemove(const std::string& text) {
    const auto json = parseObject(text);
    const int connId = field<int>(json, "connId", 0);
    const auto id = field<std::int64_t>(json, "id", 0);
    const QString path = field<QString>(json, "path", QString());
    const bool dir = field<bool>(json, "dir", false);
    // May be null when the connection is no longer listed; the row is still logged and the unread
    // count is left out.
    const auto client = clientWithId(_parent, connId);
    auto* rows = table(connId);
    if (!rows) {
        qvLog(kNoTable);
        return;
    }
    auto items = rows->value();
    // Removing a folder folds the rows for items removed inside it into the folder's single row.
    // Rows with other actions stay, even under the same path.
    qsizetype folded = 0;
    if (dir) {
        folded = items.removeIf([&path](const CmFileLog& row) {
            return row.action == CmFileAction::remove && liesInside(row.fileName, path);
        });
    }
    CmFileLog row;
    row.id = id;
    row.fileName = path;
    row.action = CmFileAction::remove;
    row.state = JobState::done;
    items.append(std::move(row));
    if (!isShownNow(connId) && client) {
        int unread = client->unreadCount.value();
        // The folded rows give way to one: 5 unread with 3 folded becomes 5 - 3 + 1 = 3. When
        // fewer are unread than were folded, nothing is subtracted, which keeps the count from
        // going negative.
        if (unread >= folded) unread -= int(folded);
        client->unreadCount.set(unread + 1);
    }
    rows->set(std::move(items));
    refreshCurrent();
}

void CmFileModel::onDirCreate(const std::string& text) {
    const auto json = parseObject(text);
    const int connId = field<int>(json, "connId", 0);
    auto* rows = table(connId);
    if (!rows) {
        qvLog(kNoTable);
        return;
    }
    CmFileLog row;
    row.id = field<std::int64_t>(json, "id", 0);
    row.fileName = field<QString>(json, "path", QString());
    row.action = CmFileAction::createDir;
    row.state = JobState::done;
    rows->append(std::move(row));
    addUnread(connId);
    refreshCurrent();
}

void CmFileModel::onRename(const std::string& text) {
    const auto json = parseObject(text);
    const int connId = field<int>(json, "connId", 0);
    auto* rows = table(connId);
    if (!rows) {
        qvLog(kNoTable);
        return;
    }
    CmFileLog row;
    // Both names share the fileName column as "old -> new"; the row's id stays 0.
    row.fileName = field<QString>(json, "path", QString()) + u" -> "_qs + field<QString>(json, "newName", QString());
    row.action = CmFileAction::rename;
    row.state = JobState::done;
    rows->append(std::move(row));
    addUnread(connId);
    refreshCurrent();
}

void CmFileModel::updateCurrentClientId(int connId) {
    auto& slot = _jobTables[connId];
    // Created at once, not in the deferred step below, so reports that arrive in between already
    // find a table.
    if (!slot) slot = std::make_shared<CmFileLogTable>();
    // Shown from the next turn of the event loop; later changes of the table show through.
    QTimer::singleShot(0, this, [this, shown = std::weak_ptr<CmFileLogTable>(slot)] {
        const auto rows = shown.lock();
        if (!rows) return;
        // The previous table's signal must be cut first, or changes of a client no longer selected
        // would keep causing refreshes.
        QObject::disconnect(_shownConnection);
        _shown = rows;
        _shownConnection = connect(rows.get(), &ObservableBase::changed, this, [this] { refreshCurrent(); });
        refreshCurrent();
    });
}

void CmFileModel::refreshCurrent() {
    // Before the first selection takes effect the shown table is empty.
    _currentJobTable.set(_shown ? _shown->value() : QList<CmFileLog>{});
}
