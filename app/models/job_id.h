#pragma once

#include <cstdint>
#include <functional>

class QuorvaneImpl;

// The window's source of job and action ids: the core hands out ids unique across the process;
// when it cannot, a per-window counter stands in. One per window, shared by its file-transfer
// sessions and the pane actions that need an action id without a job row.
class JobID {
public:
    using Facade = std::function<QuorvaneImpl&()>; // throws while the core is not ready

    explicit JobID(Facade facade) : _facade(std::move(facade)) {}

    std::int64_t next();

private:
    Facade _facade;
    std::int64_t _fallback = 0;
};
