/*
 * Each query sends a request and blocks for its reply, while each change is only queued and
 * therefore flushed at once. The constructor connects, takes a root window and interns the atoms
 * that the title lookup and the close message need, so callers test isConnected() before using the
 * rest. A window found by its title is then handed by id to the other methods. Its owner may
 * destroy it at any moment, so a query without a reply gives false, an empty title or a zero
 * frame.
 */
#pragma once

// A client of an X display without a window manager, doing to the program's windows what a user
// does: find a window by its title, move and resize it, press its close button.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Coordinates are relative to the parent, which for a top-level window is the root; the size
// leaves out the border.
struct XFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const XFrame&) const = default;
};

// Size comes first, as in X geometry strings: x 10, y 20, width 300, height 200 prints
// 300x200+10+20.
inline std::ostream& operator<<(std::ostream& out, const XFrame& frame) {
    return out << frame.width << "x" << frame.height << "+" << frame.x << "+" << frame.y;
}

class XDisplay {
public:
    // xcb_connect returns an object even when it fails, so the error state is tested instead of
    // the pointer and the destructor disconnects in both cases.
    explicit XDisplay(const std::string& name) : _connection(xcb_connect(name.c_str(), nullptr)) {
        if (xcb_connection_has_error(_connection)) return;
        _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
        _protocols = atom("WM_PROTOCOLS");
        _deleteWindow = atom("WM_DELETE_WINDOW");
        _netName = atom("_NET_WM_NAME");
        _utf8 = atom("UTF8_STRING");
    }
    ~XDisplay() { xcb_disconnect(_connection); }
    // A copy would disconnect the same connection twice.
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(_connection); }

    // The shown top-level window with exactly this title.
    std::optional<xcb_window_t> findWindow(const std::string& title) {
        // X lists children from bottom to top, so of several shown windows with one title the
        // lowest is returned.
        for (const auto window : topLevels())
            if (isShown(window) && this->title(window) == title) return window;
        return std::nullopt;
    }

    bool isShown(xcb_window_t window) {
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(_connection, xcb_get_window_attributes(_connection, window),
                                            nullptr),
            &std::free);
        // Viewable also requires mapped ancestors; a mapped window inside an unmapped one doesn't
        // count.
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    XFrame frame(xcb_window_t window) {
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
            xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, window), nullptr), &std::free);
        return reply ? XFrame{reply->x, reply->y, reply->width, reply->height} : XFrame{};
    }

    // Without a window manager the request takes effect as asked.
    void setFrame(xcb_window_t window, const XFrame& frame) {
        // The values must follow the order of the mask bits, lowest first. A negative position
        // keeps its bits in the cast, and the server reads them as signed.
        const std::uint32_t values[] = {std::uint32_t(frame.x), std::uint32_t(frame.y),
                                        std::uint32_t(frame.width), std::uint32_t(frame.height)};
        xcb_configure_window(_connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(_connection);
    }

    // What a window manager sends when the user clicks the window's close button.
    void close(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = _protocols;
        event.data.data32[0] = _deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // An empty event mask delivers the event to the client that created the window, whatever
        // events it selected.
        xcb_send_event(_connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(_connection);
    }

private:
    xcb_atom_t atom(const char* name) {
        // The false argument creates a missing atom, so only a failed request gives none.
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(_connection,
                                  xcb_intern_atom(_connection, false, std::uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::vector<xcb_window_t> topLevels() {
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> reply(
            xcb_query_tree_reply(_connection, xcb_query_tree(_connection, _root), nullptr), &std::free);
        if (!reply) return {};
        const auto children = xcb_query_tree_children(reply.get());
        // The children lie inside the reply, so they are copied before it is freed.
        return {children, children + xcb_query_tree_children_length(reply.get())};
    }

    std::string title(xcb_window_t window) {
        // The length counts 32-bit units, so at most 4096 bytes are read. A missing property or
        // one of another type yields an empty title.
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                _connection, xcb_get_property(_connection, false, window, _netName, _utf8, 0, 1024), nullptr),
            &std::free);
        if (!reply) return {};
        return {static_cast<const char*>(xcb_get_property_value(reply.get())),
                std::size_t(xcb_get_property_value_length(reply.get()))};
    }

    xcb_connection_t* _connection;
    xcb_window_t _root = XCB_WINDOW_NONE;
    xcb_atom_t _protocols = XCB_ATOM_NONE;
    xcb_atom_t _deleteWindow = XCB_ATOM_NONE;
    xcb_atom_t _netName = XCB_ATOM_NONE;
    xcb_atom_t _utf8 = XCB_ATOM_NONE;
};
