#pragma once

#include "models/forwarding_sub_model.h"

#include <QPointer>

class FFI;

// The peer tabs of the main window: the current tab, and the calls routed to them.
class PeerTabModel : public ForwardingSubModel {
public:
    explicit PeerTabModel(FFI* parent) : _parent(parent) {}

    static constexpr int kAddressBookTab = 3;

    bool isShiftDown() const { return _isShiftDown; }
    // The index of the peer tab the lists show.
    int currentTab() const { return _currentTab; }
    void setCurrentTab(int index) {
        if (index == _currentTab) return;
        _currentTab = index;
        emit changed();
    }
    bool multiSelectionMode() const { return _multiSelectionMode; }

    // Whether Shift is held, for range selection; only a multi-selection cares to hear of it.
    void setShiftDown(bool down) {
        if (down == _isShiftDown) return;
        _isShiftDown = down;
        if (_multiSelectionMode) emit changed();
    }

private:
    QPointer<FFI> _parent;
    bool _isShiftDown = false;
    bool _multiSelectionMode = false;
    int _currentTab = 0;
};
