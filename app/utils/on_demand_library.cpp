/*
 * Tries to open the library once, on the first symbol request. The outcome is kept, so after a
 * failed load each later request gets null without another attempt or log entry.
 */
#include "utils/on_demand_library.h"

#include "qv_log.h"

OnDemandLibrary::OnDemandLibrary(QString name, int majorVersion) : _library(name, majorVersion) {}

OnDemandLibrary::OnDemandLibrary(QString filePath) : _library(filePath) {}

QFunctionPointer OnDemandLibrary::resolve(const char* symbol) {
    // Concurrent first callers wait here until the load ends, so they read a settled _isOpen.
    std::call_once(_opened, [this] {
        _isOpen = _library.load();
        if (!_isOpen) qvLogError(u"Failed to load "_qs + _library.fileName() + u": "_qs + _library.errorString());
    });
    if (!_isOpen) return nullptr;
    const auto function = _library.resolve(symbol);
    if (!function)
        qvLogError(u"Missing "_qs + QString::fromLatin1(symbol) + u" in "_qs + _library.fileName());
    return function;
}
