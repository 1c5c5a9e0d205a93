/*
 * Finds the native cursor for a cursor shape at a given scale, registering the shape the first
 * time its key is seen. CursorModel holds the known keys and the last one shown. When the wanted
 * shape cannot be used yet, the last shown cursor is returned in its place.
 */
#include "native/custom_cursor.h"

#include "custom_cursors.h"
#include "models/cursor_model.h"
#include "qv_log.h"

#include <cmath>

namespace {
NativeCursor shownCursor(const CursorModel& model) {
    const auto& key = model.lastShownKey();
    auto* cursors = model.customCursors();
    // Before a first cursor was shown there is no key, and the result is empty.
    if (!key || !cursors) return {};
    return {*key, cursors->cursor(*key)};
}
} // namespace

NativeCursor buildCursorOfCache(CursorModel& model, CursorData* data, double scale) {
    if (!data) return shownCursor(model);
    const QString key = model.nativeKey(*data, scale);
    auto* cursors = model.customCursors();
    if (!model.hasKey(key)) {
        if (!data->hasPixels()) {
            // The pixels are needed only to register. The model is asked to restore them, and the
            // present cursor stays meanwhile.
            model.restorePixels(data->id);
            return shownCursor(model);
        }
        qvLog(u"Register custom cursor with key "_qs + logText(key) + u" ("_qs + QString::number(data->hotx) + u","_qs +
              QString::number(data->hoty) + u")"_qs);
        // Rounds down to whole pixels: 7.9 becomes 7.
        const QPoint hotSpot(int(std::floor(data->hotx)), int(std::floor(data->hoty)));
        // A shape the plugin refuses (it logs why) is not remembered, so it is not shown either.
        if (!cursors || !cursors->registerCursor(key, *data->data, data->width, data->height, hotSpot))
            return shownCursor(model);
        model.addKey(key);
        model.registered(*data);
    }
    // Recorded for new and known keys alike, as shownCursor() falls back on it in later calls.
    model.shown(*data, key);
    return {key, cursors ? cursors->cursor(key) : std::nullopt};
}
