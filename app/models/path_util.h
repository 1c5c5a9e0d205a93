#pragma once

#include <QString>
#include <QStringList>

// Paths of one side of a file transfer, in posix style ("/", rooted by a leading "/") or Windows
// style ("\" written, "/" and "\" read; rooted by "C:\" or "\\server\share"; a single leading
// separator is relative to the current root). Pure functions: nothing here touches a disk.
class PathUtil {
public:
    // path2 when it is rooted, else the two joined by one separator; an empty part is skipped.
    static QString join(const QString& path1, const QString& path2, bool isWindows);
    // The root (when there is one) then each component; empty path -> empty list.
    static QStringList split(const QString& path, bool isWindows);
    // The folder holding `path`: a root alone stays itself, a single relative component gives ".".
    static QString dirname(const QString& path, bool isWindows);
    // A name the side can hold in one folder (posix: no "/" or NUL; Windows: none of <>:"/\|?*).
    static bool validName(const QString& name, bool isWindows);
    // The place of `itemPath` under `mainRootPath`, moved under `otherRootPath` in the other style.
    static QString getOtherSidePath(const QString& mainRootPath, const QString& itemPath, bool isWindows,
                                    const QString& otherRootPath, bool otherIsWindows);

    // `path` relative to `from`, as components ("." dropped, ".." resolved, Windows case-blind).
    // When the two have different roots the components of `path` below its root are given.
    static QStringList relativeComponents(const QString& from, const QString& path, bool isWindows);
};
