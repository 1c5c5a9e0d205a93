/*
 * Reads a cursor delta from either argument shape, each part falling back to 0 by itself: a map
 * with only dx = 5 gives (5, 0).
 */
#include "host_channel.h"

CursorDelta bumpMouseDelta(const HostCallArguments& arguments) {
    if (arguments.isMap())
        return {arguments.int32AtKey("dx").value_or(0), arguments.int32AtKey("dy").value_or(0)};
    if (arguments.isList())
        return {arguments.int32AtIndex(0).value_or(0), arguments.int32AtIndex(1).value_or(0)};
    return {};
}
