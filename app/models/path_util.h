#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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
    // A single name the side can hold in one folder: not "." or "..", no control character, at most
    // kMaxNameBytes in UTF-8; posix: no "/"; Windows: none of <>:"/\|?*.
    static bool validName(const QString& name, bool isWindows);
    // `name` inside `folder`; none when the name is not one valid component (a peer's name never
    // leads out of the folder it is put in).
    static std::optional<QString> childPath(const QString& folder, const QString& name, bool isWindows);
    // The place of `itemPath` under `mainRootPath`, moved under `otherRootPath` in the other style;
    // none when the item is not below the root or a component is no valid name on either side.
    static std::optional<QString> getOtherSidePath(const QString& mainRootPath, const QString& itemPath,
                                                   bool isWindows, const QString& otherRootPath,
                                                   bool otherIsWindows);

    static constexpr qsizetype kMaxNameBytes = 255;

    // `path` relative to `from`, as components ("." dropped, ".." resolved, Windows case-blind).
    // When the two have different roots the components of `path` below its root are given.
    static QStringList relativeComponents(const QString& from, const QString& path, bool isWindows);
};
