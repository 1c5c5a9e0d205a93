#include "desktop/screen/session_placeholder_screen.h"

#include "detach.h"
#include "engine.h"
#include "multi_window.h"
#include "qv_log.h"
#include "utils/main_window_call_handler.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"

#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace {
using Json = nlohmann::ordered_json;

QString textOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
} // namespace

SessionPlaceholderScreen::SessionPlaceholderScreen(WindowContext* context, WindowType type, Json params,
                                                   QWidget* parent)
    : QWidget(parent), _context(context), _type(type), _list(new QListWidget(this)) {
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list);
    if (const auto id = params.find("windowId"); id != params.end() && id->is_number_integer())
        _windowId = id->get<int>();
    if (!textOf(params, "id").isEmpty()) addOrSelect(params);

    if (const auto controller = MultiWindowController::of(context->engine())) {
        QPointer<SessionPlaceholderScreen> self = this;
        controller->setMethodHandler(
            [self](QString method, QVariant arguments, int) -> QCoro::Task<QVariant> {
                return self ? self->handleCall(std::move(method), std::move(arguments))
                            : []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
            });
    }
}

SessionPlaceholderScreen::~SessionPlaceholderScreen() {
    if (const auto controller = MultiWindowController::of(_context->engine()))
        controller->setMethodHandler({});
}

QStringList SessionPlaceholderScreen::peers() const {
    QStringList ids;
    for (const auto& tab : _tabs)
        ids.append(tab.peerId);
    return ids;
}

QString SessionPlaceholderScreen::selectedPeer() const {
    return _selected >= 0 && _selected < static_cast<int>(_tabs.size()) ? _tabs[_selected].peerId : QString();
}

QString SessionPlaceholderScreen::newSessionCall() const {
    switch (_type) {
    case WindowType::RemoteDesktop:
        return u"new_remote_desktop"_qs;
    case WindowType::FileTransfer:
        return u"new_file_transfer"_qs;
    case WindowType::ViewCamera:
        return u"new_view_camera"_qs;
    case WindowType::PortForward:
        return u"new_port_forward"_qs;
    case WindowType::Main:
    case WindowType::Terminal:
    case WindowType::Unknown:
        break;
    }
    return {};
}

void SessionPlaceholderScreen::addOrSelect(const Json& arguments) {
    const auto peerId = textOf(arguments, "id");
    std::optional<int> display;
    if (const auto it = arguments.find("display"); it != arguments.end() && it->is_number_integer())
        display = it->get<int>();
    for (int i = 0; i < static_cast<int>(_tabs.size()); ++i) {
        if (_tabs[i].peerId == peerId) {
            if (display) _tabs[i].display = display;
            select(i);
            return;
        }
    }
    _tabs.push_back({peerId, display});
    _list->addItem(peerId); // list items are plain text
    select(static_cast<int>(_tabs.size()) - 1);
}

void SessionPlaceholderScreen::select(int index) {
    _selected = index;
    _list->setCurrentRow(index);
}

void SessionPlaceholderScreen::bringToFront() {
    detach(windowOnTop(_context, _windowId), u"windowOnTop: "_qs);
}

QCoro::Task<QVariant> SessionPlaceholderScreen::handleCall(QString method, QVariant arguments) {
    if (!_context) co_return QVariant();
    if (!newSessionCall().isEmpty() && method == newSessionCall()) {
        addOrSelect(decodeCallArgument(arguments));
        if (answersDisplays()) bringToFront();
    } else if (method == u"active_session"_qs && (answersDisplays() || _type == WindowType::Terminal)) {
        const auto peerId = arguments.toString();
        // A terminal window answers for its selected tab only.
        const auto found = _type == WindowType::Terminal ? (selectedPeer() == peerId ? _selected : -1)
                                                         : static_cast<int>(peers().indexOf(peerId));
        if (found < 0 || peerId.isEmpty()) co_return false;
        select(found);
        bringToFront();
        co_return true;
    } else if (method == u"active_display_session"_qs && answersDisplays()) {
        const auto question = decodeCallArgument(arguments);
        const auto peerId = textOf(question, "id");
        const int display = question.value("display", -2);
        for (int i = 0; i < static_cast<int>(_tabs.size()); ++i) {
            if (_tabs[i].peerId == peerId && _tabs[i].display == display) {
                select(i);
                bringToFront();
                co_return true;
            }
        }
        co_return false;
    } else if (method == u"get_remote_list"_qs && answersDisplays()) {
        co_return peers().join(u',');
    } else if (method == u"set_fullscreen"_qs && answersDisplays()) {
        _context->stateGlobal().setFullscreen(arguments.toString() == u"true"_qs);
    } else if (method == u"rebuild"_qs) {
        reloadCurrentWindow(_context);
    } else if (method == u"onDestroy"_qs) {
        _tabs.clear();
        _selected = -1;
        _list->clear();
    }
    // "remote_window_coords" and anything else: no reply, as a window without a canvas gives.
    co_return QVariant();
}
