#pragma once

#include "bridge_error.h"
#include "platform_export.h"
#include "quorvane_wire.h"

#include <QString>

#include <functional>
#include <memory>

class QLibrary;

// Finds an exported symbol of the opened core; null when missing, with the reason in `error`.
using SymbolLookup = std::function<void*(const char* symbol, QString& error)>;

// A lookup over a library the caller opened; the lookup keeps the library loaded.
KESTRUNE_PLATFORM_EXPORT SymbolLookup libraryLookup(std::shared_ptr<QLibrary> library);

// One native entry: looked up on first use and kept once found; a failed lookup keeps nothing, so
// the next use tries again.
template <typename Fn> class WireEntry {
public:
    explicit constexpr WireEntry(const char* symbol) : _symbol(symbol) {}

    Fn get(const SymbolLookup& lookup) {
        if (_function) return _function;
        QString error;
        void* address = lookup(_symbol, error);
        if (!address)
            throw SymbolLookupError(QString::fromLatin1(_symbol),
                                    error.isEmpty() ? QStringLiteral("not exported") : error);
        _function = reinterpret_cast<Fn>(address);
        return _function;
    }
    bool isLookedUp() const { return _function != nullptr; }
    const char* symbol() const { return _symbol; }

private:
    const char* _symbol;
    Fn _function = nullptr;
};

// The native entry table: the support entries here, one entry per operation in the generated
// QuorvaneWire. Creating it looks nothing up.
class KESTRUNE_PLATFORM_EXPORT WireTable {
public:
    explicit WireTable(SymbolLookup lookup) : _lookup(std::move(lookup)) {}
    virtual ~WireTable() = default;
    WireTable(const WireTable&) = delete;
    WireTable& operator=(const WireTable&) = delete;

    template <typename Fn> Fn resolve(WireEntry<Fn>& entry) { return entry.get(_lookup); }

    WireEntry<decltype(&::new_uint_8_list_0)> newUint8List{"new_uint_8_list_0"};
    WireEntry<decltype(&::new_StringList_0)> newStringList{"new_StringList_0"};
    WireEntry<decltype(&::new_int_32_list_0)> newInt32List{"new_int_32_list_0"};
    WireEntry<decltype(&::free_WireSyncReturn)> freeWireSyncReturn{"free_WireSyncReturn"};
    WireEntry<decltype(&::store_app_post_cobject)> storeAppPostCObject{"store_app_post_cobject"};
    WireEntry<decltype(&::store_app_port_backlog)> storeAppPortBacklog{"store_app_port_backlog"};

private:
    SymbolLookup _lookup;
};
