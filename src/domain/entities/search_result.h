#pragma once

// One hit of the concept search and where the query matched.

#include <compare>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/enum_names.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

// Where the query matched; the declaration order is the rank of a hit (enum order compares it).
// JSON: an object whose only key is the case name, holding an empty object.
enum class SearchMatchType { exactTitle, titleContains, contentContains };

// The error text of a match-type object without exactly one case key.
inline constexpr const char* kInvalidMatchTypeKeysMessage = "Invalid number of keys found, expected one.";

Json matchTypeToJson(SearchMatchType type);
// Exactly one key that names a case counts; any other count throws JsonDecodeError with
// kInvalidMatchTypeKeysMessage.
SearchMatchType matchTypeFromJson(const Json& value);

struct SearchResult {
    Uuid id;  // the node that matched
    std::string title;
    std::string breadcrumb;  // titles joined by " > "
    Uuid graphId;
    SearchMatchType matchType = SearchMatchType::exactTitle;

    friend bool operator==(const SearchResult&, const SearchResult&) = default;

    // "id", "title", "breadcrumb", "graphId", "matchType"; all required on decoding.
    Json toJson() const;
    static SearchResult fromJson(const Json& object);
};

// Orders hits by rank: by match type in declaration order, then by title under the user's
// locale, ignoring letter case; hits that compare equal keep their order.
void sortByRank(std::vector<SearchResult>& hits);

// The keys sortByRank() orders titles by: byte strings that compare (as unsigned bytes) as the
// titles rank under the user's locale at the time the maker was made, ignoring letter case.
class TitleRankKeys {
public:
    TitleRankKeys();
    ~TitleRankKeys();
    TitleRankKeys(const TitleRankKeys&) = delete;
    TitleRankKeys& operator=(const TitleRankKeys&) = delete;

    std::string keyOf(std::string_view title) const;
    // The locale the keys are made for.
    const std::string& localeName() const { return localeName_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string localeName_;
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::SearchMatchType, "exactTitle", "titleContains", "contentContains");
