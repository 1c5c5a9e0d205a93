/*
 * Splits, joins, compares and checks path strings in posix or Windows style, the style being
 * chosen by a flag on every call. Most of it rests on parse(): rootLength() measures the root
 * prefix, the rest is cut into components, and split, dirname and relativeComponents work on that
 * result. getOtherSidePath chains the pieces: it takes the relative components in one style and
 * appends them one by one through childPath in the other.
 */
#include "models/path_util.h"

namespace {

struct ParsedPath {
    QString root; // "" for a relative path
    // Never holds an empty component; "." and ".." stay in, since only normalised() resolves them.
    QStringList parts;
};

bool isSeparator(QChar c, bool isWindows) {
    return c == u'/' || (isWindows && c == u'\\');
}

QChar separator(bool isWindows) {
    return isWindows ? u'\\' : u'/';
}

// ASCII letters only, so "é:" is not taken for a drive.
bool isDriveLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Length of the root prefix of `path`: "/" (posix), "C:\", "C:", "\\server\share" or "\" (Windows).
qsizetype rootLength(const QString& path, bool isWindows) {
    if (path.isEmpty()) return 0;
    if (!isWindows) return path.front() == u'/' ? 1 : 0;
    if (path.size() >= 2 && isSeparator(path[0], true) && isSeparator(path[1], true)) {
        // Network prefix: two separators, a server name, a separator and a share name.
        qsizetype index = 2;
        while (index < path.size() && !isSeparator(path[index], true))
            ++index;
        // "\\srv" without a share is root as a whole, so the server name never turns into a
        // component.
        if (index >= path.size()) return path.size();
        ++index;
        while (index < path.size() && !isSeparator(path[index], true))
            ++index;
        return index;
    }
    // Must come after the two-separator test, or "\\srv\share" would be cut to a root of length 1.
    if (isSeparator(path[0], true)) return 1;
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == u':') {
        if (path.size() == 2) return 2;
        // "C:\x" has the root "C:\" (3), while "C:x" has none (0) and is parsed as the single
        // relative component "C:x".
        return isSeparator(path[2], true) ? 3 : 0;
    }
    return 0;
}

// A root written in the style's own separators: "C:/" -> "C:\", "//srv/share" -> "\\srv\share".
QString normalRoot(QString root, bool isWindows) {
    if (isWindows) root.replace(u'/', u'\\');
    return root;
}

ParsedPath parse(const QString& path, bool isWindows) {
    const auto length = rootLength(path, isWindows);
    ParsedPath parsed{normalRoot(path.left(length), isWindows), {}};
    QString part;
    for (qsizetype i = length; i < path.size(); ++i) {
        if (isSeparator(path[i], isWindows)) {
            // Repeated and trailing separators add nothing: "/a//b/" gives the root "/" and the
            // parts a, b.
            if (!part.isEmpty()) parsed.parts << part;
            part.clear();
        } else {
            part += path[i];
        }
    }
    if (!part.isEmpty()) parsed.parts << part;
    return parsed;
}

bool isFullyRooted(const QString& path, bool isWindows) {
    const auto length = rootLength(path, isWindows);
    return length > 0 && !(isWindows && length == 1); // "\x" keeps the current drive
}

QStringList normalised(const QStringList& parts) {
    QStringList out;
    for (const auto& part : parts) {
        if (part == u".") continue;
        // A ".." with nothing left to cancel is kept, so a/../../b becomes ../b. Callers can thus
        // still see that a path climbs above its start.
        if (part == u".." && !out.isEmpty() && out.last() != u"..") {
            out.removeLast();
            continue;
        }
        out << part;
    }
    return out;
}

} // namespace

QString PathUtil::join(const QString& path1, const QString& path2, bool isWindows) {
    if (path2.isEmpty()) return path1;
    if (path1.isEmpty() || isFullyRooted(path2, isWindows)) return path2;
    if (isWindows && rootLength(path2, true) == 1) {
        // Relative to the current root: keep the drive or share of path1.
        const auto root = parse(path1, true).root;
        // A path1 whose root is "" or "\" has no drive or share to lend.
        if (root.size() < 2) return path2;
        // path2 brings its own leading separator, so the one ending a drive root is dropped:
        // "C:\a" and "\x" give "C:\x", "\\srv\share\a" and "\x" give "\\srv\share\x".
        return (root.endsWith(u'\\') ? root.chopped(1) : root) + path2;
    }
    // One allocation: a listing joins every one of its names.
    const bool needsSeparator = !isSeparator(path1.back(), isWindows);
    QString joined;
    joined.reserve(path1.size() + qsizetype(needsSeparator) + path2.size());
    joined.append(path1);
    if (needsSeparator) joined.append(separator(isWindows));
    joined.append(path2);
    return joined;
}

QStringList PathUtil::split(const QString& path, bool isWindows) {
    const auto parsed = parse(path, isWindows);
    QStringList out;
    if (!parsed.root.isEmpty()) out << parsed.root;
    out << parsed.parts;
    return out;
}

QString PathUtil::dirname(const QString& path, bool isWindows) {
    auto parsed = parse(path, isWindows);
    if (parsed.parts.isEmpty()) return parsed.root.isEmpty() ? u"."_qs : parsed.root;
    parsed.parts.removeLast();
    // The only component is gone: "/a" gives "/", "a" gives ".".
    if (parsed.parts.isEmpty()) return parsed.root.isEmpty() ? u"."_qs : parsed.root;
    QString out = parsed.root;
    for (qsizetype i = 0; i < parsed.parts.size(); ++i) {
        // "/" and "C:\" already end in a separator, but a share root does not: "\\srv\share\a\b"
        // needs one before "a".
        if (i > 0 || (!out.isEmpty() && !isSeparator(out.back(), isWindows))) {
            // "C:" alone carries no separator: "C:a" is relative to that drive's folder.
            if (!(i == 0 && isWindows && out.size() == 2 && out[1] == u':')) out += separator(isWindows);
        }
        out += parsed.parts[i];
    }
    return out;
}

bool PathUtil::validName(const QString& name, bool isWindows) {
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    // Counts encoded bytes, not characters: 128 letters of two bytes each make 256 and are
    // refused.
    if (name.toUtf8().size() > kMaxNameBytes) return false;
    static const QString kWindowsForbidden = u"<>:\"/\\|?*"_qs;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        if (isWindows ? kWindowsForbidden.contains(c) : c == u'/') return false;
    }
    return true;
}

std::optional<QString> PathUtil::childPath(const QString& folder, const QString& name, bool isWindows) {
    if (!validName(name, isWindows)) return std::nullopt;
    return join(folder, name, isWindows);
}

QStringList PathUtil::relativeComponents(const QString& from, const QString& path, bool isWindows) {
    const auto base = parse(from, isWindows);
    const auto item = parse(path, isWindows);
    const auto cs = isWindows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const auto baseParts = normalised(base.parts);
    const auto itemParts = normalised(item.parts);
    // Components under different roots have no common start, so no ".." is produced here; a caller
    // that must tell this case apart has to compare the roots itself.
    if (base.root.compare(item.root, cs) != 0) return itemParts;
    qsizetype common = 0;
    while (common < baseParts.size() && common < itemParts.size() &&
           baseParts[common].compare(itemParts[common], cs) == 0)
        ++common;
    QStringList out;
    // One step up for each component of `from` past the common start: from /a/b to /a/c/d gives
    // .., c, d.
    for (qsizetype i = common; i < baseParts.size(); ++i)
        out << u".."_qs;
    out << itemParts.mid(common);
    return out;
}

std::optional<QString> PathUtil::getOtherSidePath(const QString& mainRootPath, const QString& itemPath,
                                                  bool isWindows, const QString& otherRootPath,
                                                  bool otherIsWindows) {
    const auto base = parse(mainRootPath, isWindows);
    const auto item = parse(itemPath, isWindows);
    // Checked here because relativeComponents returns plain components for differing roots, which
    // would pass for an item below the root.
    if (base.root.compare(item.root, isWindows ? Qt::CaseInsensitive : Qt::CaseSensitive) != 0)
        return std::nullopt;
    QString out = otherRootPath;
    // An item outside the root yields a leading "..", which childPath refuses, so the whole result
    // is none. An item equal to the root yields no components and gives otherRootPath unchanged.
    for (const auto& part : relativeComponents(mainRootPath, itemPath, isWindows)) {
        const auto next = childPath(out, part, otherIsWindows);
        // The name must hold on both sides: "a:b" is valid in posix style but is refused when
        // either side is Windows.
        if (!next || !validName(part, isWindows)) return std::nullopt;
        out = *next;
    }
    return out;
}
