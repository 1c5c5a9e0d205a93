/*
 * Works out the network library's path from where this code was loaded, keeps one library object
 * for the process, and sends requests through the entry looked up in it.
 */
#include "utils/web_library.h"

#include "utils/on_demand_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// This code lives in <bundle>/data/app.so or in <bundle>/lib/libkestrune_app.so: the bundle is the
// folder above either.
QString bundledWebLibraryPath() {
    const QString name = u"lib/libkestrune_web.so"_qs;
    Dl_info info{};
    // The function's own address tells dladdr which module holds it: `<bundle>/data/app.so` leads
    // to `<bundle>/data/../lib`, cleaned to `<bundle>/lib`.
    if (dladdr(reinterpret_cast<void*>(&bundledWebLibraryPath), &info) && info.dli_fname) {
        const QDir moduleDir = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
        return QDir::cleanPath(moduleDir.filePath(u"../"_qs + name));
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

OnDemandLibrary& bundledWebLibrary() {
    static OnDemandLibrary library(bundledWebLibraryPath());
    return library;
}

std::unique_ptr<WebReply> sendWebRequest(OnDemandLibrary& library, const WebRequest& request) {
    const auto send = library.function<WebSendFunction>(kWebSendSymbol);
    if (!send) return nullptr;
    // The caller owns the reply.
    return std::unique_ptr<WebReply>(send(&request));
}
