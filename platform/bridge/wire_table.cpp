/*
 * Adapts QLibrary::resolve to a SymbolLookup, setting the error text only when a symbol does not
 * resolve.
 */
#include "wire_table.h"

#include <QLibrary>

SymbolLookup libraryLookup(std::shared_ptr<QLibrary> library) {
    return [library = std::move(library)](const char* symbol, QString& error) -> void* {
        auto address = reinterpret_cast<void*>(library->resolve(symbol));
        if (!address) error = library->errorString();
        return address;
    };
}
