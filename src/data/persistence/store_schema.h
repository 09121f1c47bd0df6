#pragma once

// The store's tables. The schema version is kept in `PRAGMA user_version`; migration step i
// takes a store from version i to version i + 1 and only ever adds tables, columns or indexes.

#include <string_view>
#include <vector>

namespace kelvra::store_schema {

// The migration steps, oldest first; their count is the current schema version.
const std::vector<std::string_view>& migrations();

// One query per table that names every column the repositories read; each prepares only
// against a store of the expected shape.
const std::vector<std::string_view>& shapeProbes();

}  // namespace kelvra::store_schema
