/*
 * Converts search hits to and from JSON and puts them in display order. Sorting ranks by match
 * type first and by title second, with titles compared through keys that TitleRankKeys makes for
 * the default locale. The keys are plain byte strings, so the collator is needed only while they
 * are made, not during the comparisons.
 */
#include "domain/entities/search_result.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "domain/entities/json_coding.h"

namespace kelvra {

// The case name becomes the only key, with an empty object as its value, which is the shape
// matchTypeFromJson looks for.
Json matchTypeToJson(SearchMatchType type) {
    Json o = Json::object();
    o[std::string(toString(type))] = Json::object();
    return o;
}

SearchMatchType matchTypeFromJson(const Json& value) {
    if (!value.is_object()) throw JsonDecodeError("expected a JSON object for SearchMatchType");
    std::optional<SearchMatchType> found;
    int counted = 0;
    // Only keys are looked at. Unknown ones are passed over, but exactly one must name a case: {}
    // and an object naming two cases both throw.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (auto e = enumFromString<SearchMatchType>(it.key())) {
            found = e;
            ++counted;
        }
    }
    if (counted != 1) throw JsonDecodeError(kInvalidMatchTypeKeysMessage);
    return *found;
}

Json SearchResult::toJson() const {
    Json o = Json::object();
    o["id"] = id.toString();
    o["title"] = title;
    o["breadcrumb"] = breadcrumb;
    o["graphId"] = graphId.toString();
    o["matchType"] = matchTypeToJson(matchType);
    return o;
}

SearchResult SearchResult::fromJson(const Json& object) {
    coding::requireObject(object, "SearchResult");
    SearchResult r;
    r.id = json::required<Uuid>(object, "id");
    r.title = json::required<std::string>(object, "title");
    r.breadcrumb = json::required<std::string>(object, "breadcrumb");
    r.graphId = json::required<Uuid>(object, "graphId");
    const Json* m = json::member(object, "matchType");
    if (!m || m->is_null()) throw JsonDecodeError("missing value for key \"matchType\"");
    r.matchType = matchTypeFromJson(*m);
    return r;
}

struct TitleRankKeys::Impl {
    std::unique_ptr<icu::Collator> collator;
};

TitleRankKeys::TitleRankKeys() : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    localeName_ = locale.getName();
    impl_->collator.reset(icu::Collator::createInstance(locale, status));
    // A collator counts only if it was created without an error. Otherwise it is dropped, and
    // keyOf takes the null pointer as the sign to use its fallback.
    if (impl_->collator && U_SUCCESS(status)) {
        impl_->collator->setStrength(icu::Collator::SECONDARY);  // letter case does not count; accents do
    } else {
        impl_->collator.reset();
    }
}

// Defined after Impl because destroying the owning pointer needs the complete type.
TitleRankKeys::~TitleRankKeys() = default;

std::string TitleRankKeys::keyOf(std::string_view title) const {
    // Made from the case-folded title (some locales, such as POSIX, order capitals apart from
    // small letters even at this strength).
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
    folded.foldCase();
    std::string key;
    if (impl_->collator) {
        // The first call has no buffer and only measures the key; the second fills a string of
        // exactly that size.
        int32_t n = impl_->collator->getSortKey(folded, nullptr, 0);
        key.resize(static_cast<std::size_t>(std::max<int32_t>(n, 0)));
        if (n > 0) impl_->collator->getSortKey(folded, reinterpret_cast<uint8_t*>(key.data()), n);
    } else {
        // Without a collator the folded text itself is the key, so titles sort by code point and
        // accents follow no language's rules.
        folded.toUTF8String(key);
    }
    return key;
}

void sortByRank(std::vector<SearchResult>& hits) {
    const TitleRankKeys maker;
    std::vector<std::string> keys;
    keys.reserve(hits.size());
    // Each key is made once here, since the sort may compare the same title many times.
    for (const SearchResult& hit : hits) keys.push_back(maker.keyOf(hit.title));
    // Positions are sorted instead of the hits, so hits[i] and keys[i] stay paired throughout.
    std::vector<std::size_t> order(hits.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so hits with equal type and equal key, such as "Atom" and "atom", keep their
    // incoming order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (hits[a].matchType != hits[b].matchType) return hits[a].matchType < hits[b].matchType;
        return keys[a] < keys[b];  // sort keys compare as unsigned bytes
    });
    std::vector<SearchResult> sorted;
    sorted.reserve(hits.size());
    // Each position occurs once in the order, so no hit is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(hits[i]));
    hits = std::move(sorted);
}

}  // namespace kelvra
