#pragma once

#include "models/account_pages.h"

#include <QString>

#include <chrono>

// Names, keys and intervals of the address books, in one place so tests can shorten the intervals.
namespace ab {

inline const QString kPersonalName = QStringLiteral("My address book");
inline const QString kLegacyName = QStringLiteral("Legacy address book");
inline const QString kPlaceholderName = QStringLiteral("dummpy");
// In a tag selection it stands for the peers without tags; never stored in a book.
inline const QString kUntagged = QStringLiteral("Untagged");
inline constexpr quint32 kUntaggedColor = 0xFF0071FF;

inline const QString kOptionSyncWithRecent = QStringLiteral("sync-ab-with-recent-sessions");
inline const QString kOptionSortTags = QStringLiteral("sync-ab-tags");
inline const QString kOptionFilterByIntersection = QStringLiteral("filter-ab-by-intersection");
inline const QString kOptionCurrentAbName = QStringLiteral("current-ab-name");

inline constexpr int kPageSize = account_pages::kPageSize;
// Profiles, tags and peers taken from one reply (or one paged list) at most.
inline constexpr int kMaxItems = account_pages::kMaxItems;

struct Timings {
    std::chrono::milliseconds syncTick{500};
    int syncCheckEvery = 6; // ticks between two checks for a sync: every 3 s
    std::chrono::milliseconds readdCheckDelay{2000};
};

} // namespace ab
