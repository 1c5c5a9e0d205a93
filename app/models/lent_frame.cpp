#include "models/lent_frame.h"

#include "detach.h"
#include "qv_log.h"

#include <exception>
#include <utility>

LentFrame::LentFrame(int display, QImage view, GiveBack giveBack)
    : _display(display), _view(std::move(view)), _giveBack(std::move(giveBack)) {}

LentFrame::LentFrame(LentFrame&& loan, QImage view)
    : _display(loan._display), _view(std::move(view)), _giveBack(std::exchange(loan._giveBack, {})) {}

LentFrame::~LentFrame() {
    giveBack();
}

LentFrame::LentFrame(LentFrame&& other) noexcept
    : _display(other._display), _view(std::move(other._view)), _giveBack(std::exchange(other._giveBack, {})) {}

LentFrame& LentFrame::operator=(LentFrame&& other) noexcept {
    if (this != &other) {
        giveBack();
        _display = other._display;
        _view = std::move(other._view);
        _giveBack = std::exchange(other._giveBack, {});
    }
    return *this;
}

QImage LentFrame::copy() const {
    return _view.copy();
}

void LentFrame::giveBack() {
    _view = {}; // the memory is the core's again
    if (!_giveBack) return;
    const auto giveBack = std::exchange(_giveBack, {});
    try {
        giveBack();
    } catch (const std::exception&) {
        qvLog(u"nextRgba failed: "_qs + currentExceptionLogText());
    } catch (...) {
        qvLog(u"nextRgba failed"_qs);
    }
}
