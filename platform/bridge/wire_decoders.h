#pragma once

#include "bridge_value.h"
#include "core_types.h"
#include "platform_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The decoders of the value words: each checks the payload's type and throws DecodeError when it
// does not match. The optional words read null as absent.
namespace bridge {

KESTRUNE_PLATFORM_EXPORT void _wire2api_unit(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT QString _wire2api_String(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT std::optional<QString> _wire2api_opt_String(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT bool _wire2api_bool(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT std::optional<bool> _wire2api_opt_box_autoadd_bool(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT std::int32_t _wire2api_i32(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT std::optional<std::int32_t> _wire2api_opt_box_autoadd_i32(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT std::int64_t _wire2api_i64(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT std::uint64_t _wire2api_usize(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT double _wire2api_f64(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT QStringList _wire2api_StringList(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT std::optional<QList<std::int32_t>> _wire2api_opt_int_32_list(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT CursorShape _wire2api_cursor_shape(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT std::optional<CursorShape>
_wire2api_opt_box_autoadd_cursor_shape(const BridgeValue& raw);
KESTRUNE_PLATFORM_EXPORT EventToUI _wire2api_event_to_ui(const BridgeValue& raw);

// The payload of a kind-0 reply or stream message; throws the bridge error a reply of another
// kind stands for (core failure, stream closed, or a decode error naming the kind).
KESTRUNE_PLATFORM_EXPORT const BridgeValue& replyPayload(const BridgeValue& reply);

} // namespace bridge
