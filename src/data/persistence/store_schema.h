#pragma once

// The store's tables. The schema version is kept in `PRAGMA user_version`; migration step i
// takes a store from version i to version i + 1 and only ever adds tables, columns or indexes.

#include <string_view>
#include <vector>

namespace kelvra::store_schema {

// The SQL function the store's triggers fold texts with for the search index: one argument, the
// text lower-cased as the concept search does (text::lowercased), NULL for NULL. Every connection
// that writes nodes registers it (registerSearchFold) before migrating.
inline constexpr const char* kSearchFoldFunction = "kelvra_search_fold";
// The SQL function the search finds its hits with: kelvra_search_holds(text, needle) is 1 when the
// text, folded as kelvra_search_fold folds it, contains the needle (already folded), else 0; 0 for
// a NULL text. Registered on every connection beside kelvra_search_fold.
inline constexpr const char* kSearchHoldsFunction = "kelvra_search_holds";

// The migration steps, oldest first; their count is the current schema version.
const std::vector<std::string_view>& migrations();

// One query per table that names every column the repositories read; each prepares only
// against a store of the expected shape.
const std::vector<std::string_view>& shapeProbes();

}  // namespace kelvra::store_schema
