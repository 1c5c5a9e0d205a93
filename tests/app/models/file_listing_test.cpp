// Listings, sorting, paths and the pane selection: plain data, no core.
#include "models/file_directory.h"
#include "models/path_util.h"
#include "models/selected_items.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// In these tests type 4 is a file, 0 and 1 sort as folders and 3 is a drive. The path is left
// unset, so tests that depend on it fill it in themselves.
EntryPtr entry(int type, const QString& name, std::int64_t size = 0, std::int64_t modified = 0) {
    auto e = std::make_shared<Entry>();
    e->entryType = type;
    e->name = name;
    e->size = size;
    e->modifiedTime = modified;
    return e;
}

// The order of the list is kept, because the sort tests compare positions.
QStringList names(const QList<EntryPtr>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out << e->name;
    return out;
}

TEST(PathUtil, JoinSplitDirnameInBothStyles) {
    struct Case {
        const char* a;
        const char* b;
        bool windows;
        const char* joined;
    };
    // An absolute second part replaces the first, while an empty part adds nothing. "\top" is only
    // half absolute on Windows: it drops the folder but keeps the drive, giving C:\top. The
    // separator already used in the first part is carried on, so "C:/work/" gives C:/work/a.
    for (const auto& c : std::vector<Case>{
             {"/home/u", "a", false, "/home/u/a"},
             {"/home/u/", "a", false, "/home/u/a"},
             {"/home/u", "/etc", false, "/etc"},
             {"", "a", false, "a"},
             {"/x", "", false, "/x"},
             {"C:\\work", "a", true, "C:\\work\\a"},
             {"C:/work/", "a", true, "C:/work/a"},
             {"C:\\work", "D:\\x", true, "D:\\x"},
             {"C:\\work", "\\\\srv\\share\\f", true, "\\\\srv\\share\\f"},
             {"C:\\work", "\\top", true, "C:\\top"},
             {"a", "b\\c", true, "a\\b\\c"},
         }) {
        EXPECT_EQ(PathUtil::join(c.a, c.b, c.windows), QString(c.joined)) << c.a << " + " << c.b;
    }

    // Doubled and trailing separators produce no empty parts, and the root is a part of its own.
    EXPECT_EQ(PathUtil::split("/home//u/", false), QStringList({"/", "home", "u"}));
    EXPECT_EQ(PathUtil::split("", false), QStringList());
    EXPECT_EQ(PathUtil::split("a:b/c", false), QStringList({"a:b", "c"}));
    // The drive root comes out as "C:\" even when written with a slash. In the next case server
    // and share together form one root, since neither can be entered alone.
    EXPECT_EQ(PathUtil::split("C:/work\\a", true), QStringList({"C:\\", "work", "a"}));
    EXPECT_EQ(PathUtil::split("\\\\srv\\share\\a", true), QStringList({"\\\\srv\\share", "a"}));

    struct Dir {
        const char* path;
        bool windows;
        const char* dirname;
    };
    // A root is its own parent, and a bare name has the parent ".". A trailing separator is
    // ignored first, so "/home/u/" gives /home and not /home/u.
    for (const auto& c : std::vector<Dir>{{"/home/u/a", false, "/home/u"},
                                          {"/home/u/", false, "/home"},
                                          {"/", false, "/"},
                                          {"/a", false, "/"},
                                          {"a", false, "."},
                                          {"C:\\work\\a", true, "C:\\work"},
                                          {"C:\\", true, "C:\\"},
                                          {"C:\\a", true, "C:\\"},
                                          {"a\\b\\", true, "a"},
                                          {"x", true, "."}}) {
        EXPECT_EQ(PathUtil::dirname(c.path, c.windows), QString(c.dirname)) << c.path;
    }
}

TEST(PathUtil, ValidNameFollowsEachStyle) {
    EXPECT_TRUE(PathUtil::validName("a:b", false));
    EXPECT_FALSE(PathUtil::validName("a:b", true));
    EXPECT_FALSE(PathUtil::validName("", false));
    EXPECT_FALSE(PathUtil::validName("", true));
    EXPECT_FALSE(PathUtil::validName("a/b", false));
    // The NUL is appended as a QChar because a plain string literal would end at it and test only
    // "a".
    EXPECT_FALSE(PathUtil::validName(QString("a") + QChar(0), false));
    EXPECT_TRUE(PathUtil::validName(" lead and trail ", true));
    for (const char* bad : {"<", ">", ":", "\"", "/", "\\", "|", "?", "*"})
        EXPECT_FALSE(PathUtil::validName(QString("x") + bad, true)) << bad;
    EXPECT_TRUE(PathUtil::validName("a\\b", false));
    // Names that would leave their folder or that no side can hold.
    for (const bool windows : {false, true}) {
        // The length limit counts UTF-8 bytes, not characters: U+00E9 takes two bytes, so 128 of
        // them make 256 and fail just like 256 plain letters. The 255 letters below still fit.
        for (const QString& bad : {u"."_qs, u".."_qs, u"a\nb"_qs, u"tab\there"_qs, u"del\x7f"_qs,
                                   QString(256, u'a'), QString(128, QChar(0xE9))})
            EXPECT_FALSE(PathUtil::validName(bad, windows)) << bad.toStdString() << windows;
        EXPECT_TRUE(PathUtil::validName(QString(255, u'a'), windows));
        // Only "." and ".." are special; three dots are an ordinary name.
        EXPECT_TRUE(PathUtil::validName(u"..."_qs, windows));
    }
}

TEST(PathUtil, ChildPathKeepsAPeerNameInsideItsFolder) {
    EXPECT_EQ(PathUtil::childPath("/home/u/dl", "a.txt", false), "/home/u/dl/a.txt");
    EXPECT_EQ(PathUtil::childPath("C:\\dl", "a.txt", true), "C:\\dl\\a.txt");
    EXPECT_EQ(PathUtil::childPath("/home/u/dl", "a\\..\\b", false), "/home/u/dl/a\\..\\b"); // one posix name
    // join() would accept an absolute second part and leave the folder. childPath takes a single
    // name only and returns no value for anything else.
    for (const char* bad : {"/etc/passwd", "..", ".", "", "a/b"})
        EXPECT_FALSE(PathUtil::childPath("/home/u/dl", bad, false)) << bad;
    // "D:" has no separator at all and still fails, because it names a drive.
    for (const char* bad : {"C:\\x", "\\x", "..\\x", "\\\\srv\\share", "a/b", "D:"})
        EXPECT_FALSE(PathUtil::childPath("C:\\dl", bad, true)) << bad;
}

TEST(PathUtil, OtherSidePathMapsAcrossStyles) {
    // The root is cut off the item's path and the remaining parts are joined to the other root in
    // its own style: C:\work\a\b less C:\work leaves a and b, which gives /home/u/a/b.
    EXPECT_EQ(PathUtil::getOtherSidePath("C:\\work", "C:\\work\\a\\b", true, "/home/u", false),
              "/home/u/a/b");
    // Windows roots are compared without regard to case.
    EXPECT_EQ(PathUtil::getOtherSidePath("c:\\Work", "C:\\work\\a", true, "/home/u", false), "/home/u/a");
    EXPECT_EQ(PathUtil::getOtherSidePath("/home/u", "/home/u/x/y.txt", false, "D:\\in", true),
              "D:\\in\\x\\y.txt");
    // An item that is the root itself maps to the other root, with or without a trailing
    // separator.
    EXPECT_EQ(PathUtil::getOtherSidePath("C:\\work", "C:\\work", true, "/home/u", false), "/home/u");
    EXPECT_EQ(PathUtil::getOtherSidePath("/home/u", "/home/u/", false, "C:\\", true), "C:\\");
    // Dot-dot parts are resolved before the root is compared. Here a\..\b becomes b and stays
    // inside, while C:\work\..\x below becomes C:\x and is refused.
    EXPECT_EQ(PathUtil::getOtherSidePath("C:\\work", "C:\\work\\a\\..\\b", true, "/home/u", false), "/home/u/b");
    // An item outside the root, on another root, or with a name the other side cannot hold.
    EXPECT_FALSE(PathUtil::getOtherSidePath("C:\\target", "C:\\other\\x", true, "/home/u", false));
    EXPECT_FALSE(PathUtil::getOtherSidePath("C:\\work", "C:\\work\\..\\x", true, "/home/u", false));
    EXPECT_FALSE(PathUtil::getOtherSidePath("C:\\work", "D:\\work\\x", true, "/home/u", false));
    // The colon is legal in a posix name but not in a Windows one, so the item has no counterpart
    // there.
    EXPECT_FALSE(PathUtil::getOtherSidePath("/home/u", "/home/u/a:b", false, "D:\\in", true));
}

TEST(FileDirectory, ParsesListingsAndRefusesMistypedOnes) {
    // The unknown key "other" must not make the listing fail.
    const Json good = Json::parse(R"({"id": 7, "path": "/p", "other": 1, "entries": [
        {"entry_type": 0, "modified_time": 10, "name": "d", "size": 0},
        {"entry_type": 4, "modified_time": 20, "name": "f.txt", "size": 5}]})");
    auto dir = FileDirectory::fromJson(good);
    EXPECT_EQ(dir.id, 7);
    ASSERT_EQ(dir.entries.size(), 2);
    EXPECT_TRUE(dir.entries[0]->isFolder());
    EXPECT_TRUE(dir.entries[1]->isFile());
    EXPECT_EQ(dir.entries[1]->lastModified().toSecsSinceEpoch(), 20);
    // The entries carry only names in the JSON. format() builds each path from the folder's path,
    // so the path is checked only after this call.
    dir.format(false, SortBy::name);
    EXPECT_EQ(dir.entries[1]->path, "/p/f.txt");

    // In order: a missing id, an id given as text, a numeric path, entries as an object, an entry
    // without a size, a fractional type, and a list in place of the object.
    const std::vector<const char*> bad{
        R"({"path": "/p", "entries": []})",
        R"({"id": "1", "path": "/p", "entries": []})",
        R"({"id": 1, "path": 3, "entries": []})",
        R"({"id": 1, "path": "/p", "entries": {}})",
        R"({"id": 1, "path": "/p", "entries": [{"entry_type": 4, "modified_time": 1, "name": "x"}]})",
        R"({"id": 1, "path": "/p", "entries": [{"entry_type": 4.5, "modified_time": 1, "name": "x", "size": 1}]})",
        R"([1])",
    };
    for (const char* text : bad)
        EXPECT_THROW(FileDirectory::fromJson(Json::parse(text)), std::invalid_argument) << text;
    // Text that is not JSON fails in the parser, so the type of the exception is left open here.
    EXPECT_ANY_THROW(FileDirectory::fromJsonText("{not json"));
}

TEST(FileDirectory, SortsFoldersFirstByEveryKey) {
    FileDirectory dir;
    dir.entries = {entry(4, "b.TXT", 10, 300), entry(0, "Zeta", 0, 100),  entry(4, "c", 5, 50),
                   entry(4, "a.txt", 7, 400),  entry(1, "alpha", 0, 200), entry(4, "e.", 1, 10)};
    struct Case {
        SortBy sort;
        bool ascending;
        QStringList order;
    };
    // Ascending puts the largest size and the newest time first. Folders lead for name and size,
    // in both directions, and by size they are ordered by name among themselves. By time folders
    // and files are mixed: 400, 300, 200, 100, 50, 10 puts alpha and Zeta in the middle.
    for (const auto& c : std::vector<Case>{
             {SortBy::name, true, {"alpha", "Zeta", "a.txt", "b.TXT", "c", "e."}},
             {SortBy::name, false, {"Zeta", "alpha", "e.", "c", "b.TXT", "a.txt"}},
             {SortBy::size, true, {"alpha", "Zeta", "b.TXT", "a.txt", "c", "e."}},
             {SortBy::size, false, {"Zeta", "alpha", "e.", "c", "a.txt", "b.TXT"}},
             {SortBy::modified, true, {"a.txt", "b.TXT", "alpha", "Zeta", "c", "e."}},
             {SortBy::modified, false, {"e.", "c", "Zeta", "alpha", "b.TXT", "a.txt"}},
         }) {
        dir.changeSortStyle(c.sort, c.ascending);
        EXPECT_EQ(names(dir.entries), c.order) << sortByDisplayText(c.sort).toStdString() << c.ascending;
    }
    // By type: "e." has the empty extension, "c" the whole name; the two txt files in any order.
    dir.changeSortStyle(SortBy::type);
    const auto order = names(dir.entries);
    EXPECT_EQ(order.mid(0, 4), QStringList({"alpha", "Zeta", "e.", "c"}));
    // Both extensions are "txt" once lower-cased, so the pair is compared as a set.
    EXPECT_EQ(QSet<QString>(order.begin() + 4, order.end()), QSet<QString>({"a.txt", "b.TXT"}));

    FileDirectory empty;
    for (auto sort : {SortBy::name, SortBy::type, SortBy::modified, SortBy::size}) {
        empty.changeSortStyle(sort, false);
        EXPECT_TRUE(empty.entries.isEmpty());
    }
    FileDirectory drives;
    drives.entries = {entry(3, "D:"), entry(3, "c:"), entry(3, "E:")};
    // Drives have no useful size or extension here, so they fall back to their names without
    // regard to case; descending just turns that order round.
    drives.changeSortStyle(SortBy::size);
    EXPECT_EQ(names(drives.entries), QStringList({"c:", "D:", "E:"}));
    drives.changeSortStyle(SortBy::type, false);
    EXPECT_EQ(names(drives.entries), QStringList({"E:", "D:", "c:"}));
}

// A capital letter whose lower case is two characters ("İ" to "i" and a combining dot) must not
// shift the sort keys of the names after it.
TEST(FileDirectory, SortsNamesThatGrowWhenLowerCased) {
    FileDirectory dir;
    dir.entries = {entry(4, "\u0130b.Z"), entry(4, "ia.y"), entry(4, "Ic.x")};
    dir.changeSortStyle(SortBy::name);
    // The lower-cased names start with "ia", "ic" and "i" plus the combining dot U+0307, which is
    // above both letters, so that name comes last.
    EXPECT_EQ(names(dir.entries), QStringList({"ia.y", "Ic.x", "\u0130b.Z"}));
    dir.changeSortStyle(SortBy::type);
    // The key here is the text after the dot: x, y, z. A dot position taken from the original name
    // would be one off in the longer lower-cased text.
    EXPECT_EQ(names(dir.entries), QStringList({"Ic.x", "ia.y", "\u0130b.Z"}));
}

// Names sort as their lower-cased texts compare, unit by unit: no natural number order, no locale;
// a name that starts another comes first, equal names keep their listing order. The cases are the
// ones a sort on a few units at a time could get wrong: shared prefixes longer than four units,
// names ending inside a prefix, NUL, units above the surrogates, names that grow when lower-cased.
TEST(FileDirectory, SortsNamesAsTheirLowerCasedTextsCompare) {
    // Some orders that may surprise: file10 comes before file2 because "1" is below "2", and the
    // emoji comes before U+FFFD because its first UTF-16 unit is 0xD83D, although its code point
    // is higher.
    const QStringList names{u"file10"_qs, u"file2"_qs, u"File1"_qs, u"FILE1"_qs, u"file1"_qs, u""_qs, u""_qs,
                            u"\u00e9t\u00e9"_qs, u"ete"_qs, u"\u00c9t\u00e9"_qs, u"Ete"_qs, u"zeta"_qs,
                            u"report_2024_a"_qs, u"report_2024_"_qs, u"report_2024"_qs, u"report_2024_b"_qs,
                            u"report_2024_a.TXT"_qs, u"abcd"_qs, u"abc"_qs, u"abcde"_qs, u"abc"_qs + QChar(0),
                            u"abcd"_qs + QChar(0) + u"x"_qs, u"abcd"_qs, u"\U0001F600.png"_qs, u"\uFFFD.png"_qs,
                            u"\u0130x.y"_qs, u"iz.y"_qs, u"a.tar.gz"_qs, u"b.GZ"_qs, u".hidden"_qs, u"noext"_qs};
    // The order the listing promises, from the plain comparison.
    const auto expected = [](QList<EntryPtr> files, auto keyOf, bool ascending) {
        std::stable_sort(files.begin(), files.end(),
                         [&keyOf](const EntryPtr& a, const EntryPtr& b) { return keyOf(a) < keyOf(b); });
        // The whole list is reversed after the stable sort, so equal names turn round too: File1,
        // FILE1, file1 become file1, FILE1, File1 when descending. Sorting with a reversed
        // comparison would keep them in listing order and not match.
        if (!ascending) std::reverse(files.begin(), files.end());
        return files;
    };
    const auto lowerName = [](const EntryPtr& e) { return e->name.toLower(); };
    const auto extension = [&lowerName](const EntryPtr& e) {
        const auto name = lowerName(e);
        return name.mid(name.lastIndexOf(u'.') + 1); // the whole name when there is no dot
    };
    QList<EntryPtr> files;
    for (const auto& name : names)
        files << entry(4, name);
    for (const bool ascending : {true, false}) {
        FileDirectory dir;
        dir.entries = files;
        dir.changeSortStyle(SortBy::name, ascending);
        EXPECT_EQ(dir.entries, expected(files, lowerName, ascending)) << ascending; // same objects, same places
        // The list is reset so that ties are again settled by the listing order and not by the
        // sort before.
        dir.entries = files;
        dir.changeSortStyle(SortBy::type, ascending);
        EXPECT_EQ(dir.entries, expected(files, extension, ascending)) << ascending;
    }
    // Many names sharing a long prefix, in a shuffled order, with duplicates.
    QList<EntryPtr> many;
    // 7919 and 1500 share no factor, so the first 1500 steps give each number once in scattered
    // order and the last 500 repeat the first 500. The duplicates check stability, and the 15
    // shared leading units force the comparison deep into the name.
    for (int i = 0; i < 2000; ++i)
        many << entry(4, u"IMG_2024-06-01_%1.jpg"_qs.arg((i * 7919) % 1500));
    FileDirectory dir;
    dir.entries = many;
    dir.changeSortStyle(SortBy::name);
    EXPECT_EQ(dir.entries, expected(many, lowerName, true));
}

TEST(SelectedItems, AddsOnceSkipsDrivesAndReconcilesByPath) {
    SelectedItems selection(true);
    int changes = 0;
    QObject::connect(&selection.items(), &ObservableBase::changed, [&changes] { ++changes; });
    auto file = entry(4, "f");
    file->path = "/p/f";
    auto folder = entry(0, "d");
    folder->path = "/p/d";
    auto drive = entry(3, "C:");
    selection.add(file);
    selection.add(file);
    selection.add(drive);
    selection.add(folder);
    EXPECT_EQ(selection.items().value(), QList<EntryPtr>({file, folder}));
    // Four calls to add give two changes: the repeated file and the drive are refused without a
    // signal.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(selection.valid());

    auto sameFile = entry(4, "f");
    sameFile->path = "/p/f";
    auto folderNowFile = entry(4, "d");
    folderNowFile->path = "/p/d";
    // Entries are matched by path, but the type must agree as well. /p/d was selected as a folder
    // and is now a file, so it drops out, while /p/f is kept through its new object.
    selection.reconcile({folderNowFile, sameFile});
    ASSERT_EQ(selection.items().size(), 1);
    EXPECT_EQ(selection.items().at(0), sameFile); // the new object holds the place

    selection.remove(sameFile);
    // An empty selection is not valid.
    EXPECT_FALSE(selection.valid());
    // Unlike add, selectAll takes the drive in, but a selection holding one is not valid.
    selection.selectAll({drive});
    EXPECT_EQ(selection.items().size(), 1);
    EXPECT_FALSE(selection.valid());
    selection.clear();
    EXPECT_TRUE(selection.items().isEmpty());
}

} // namespace

#include "await_task.h"
#include "completer.h"

#include <QTimer>

namespace {

TEST(Completer, EveryWaiterGetsTheValueOrTheFailure) {
    Completer<QList<int>> values;
    auto a = values.future();
    auto b = values.future();
    // The lambda holds a copy of the completer, and completing that copy reaches the futures taken
    // from the original, so copies share one state. The short delay lets the first wait begin
    // before the value exists.
    QTimer::singleShot(10, [values]() mutable { values.complete({1, 2}); });
    EXPECT_EQ(awaitTask(std::move(a)), QList<int>({1, 2}));
    // The value is already there by now, so this wait covers a future that was taken early but
    // awaited late.
    EXPECT_EQ(awaitTask(std::move(b)), QList<int>({1, 2}));
    // The first result stands, and a second attempt is turned down with false.
    EXPECT_FALSE(values.complete({3}));

    Completer<QList<int>> failing;
    auto c = failing.future();
    QTimer::singleShot(10, [failing]() mutable { failing.fail(std::runtime_error("late")); });
    EXPECT_THROW(awaitTask(std::move(c)), std::runtime_error);
    // A future taken only after the failure must throw as well, not wait for something that has
    // already happened.
    EXPECT_THROW(awaitTask(failing.future()), std::runtime_error);
}

} // namespace
