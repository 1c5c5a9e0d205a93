#pragma once

#include <QLibrary>
#include <QString>

#include <mutex>

// A shared library the program does not link: it is opened the first time one of its functions is
// called for, so that a start which never needs it (the main window's first paint) spends nothing on
// mapping it and binding its symbols. A library or function that is missing gives null: a missing
// library is logged once, a missing function each time it is asked for.
class OnDemandLibrary {
public:
    // `name` in its major version, looked for where the system keeps libraries.
    OnDemandLibrary(QString name, int majorVersion);
    // The library at `filePath` and nowhere else: one of the program's own.
    explicit OnDemandLibrary(QString filePath);

    template <typename Function> Function* function(const char* symbol) {
        return reinterpret_cast<Function*>(resolve(symbol));
    }

private:
    QFunctionPointer resolve(const char* symbol);

    QLibrary _library;
    std::once_flag _opened;
    bool _isOpen = false;
};
