#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

// The paged lists of the account server (device groups, users, devices, shared books, book peers):
// asked 100 items a page until the reported total is covered, and never turned against the
// program: a page gives at most the items asked for, an empty page ends the list, and a server that
// keeps announcing more is read this far and no further.
namespace account_pages {

inline constexpr int kPageSize = 100;
inline constexpr int kMaxPages = 200;
// Items of one list at most.
inline constexpr int kMaxItems = kPageSize * kMaxPages;
// A page of 100 items is refused beyond this size before it is decoded: decoding a page many
// times larger would hold up the UI thread.
inline constexpr qint64 kMaxPageBytes = 1 << 20;

// Throws when a page's body of `bytes` is over kMaxPageBytes.
void checkPageBytes(qint64 bytes);

// One page of a reply {"total", "data"}: "total" read from the first page (while `total` is 0, an
// integer), at most kPageSize items of "data" handed to `take`. Whether to ask for the next page;
// a stop short of the total is logged after `what`.
bool readPage(const nlohmann::ordered_json& object, int page, qint64& total,
              const std::function<void(const nlohmann::ordered_json&)>& take, const QString& what);

} // namespace account_pages
