#include "domain/entities/search_result.h"

#include <optional>

#include "domain/entities/json_coding.h"

namespace kelvra {

Json matchTypeToJson(SearchMatchType type) {
    Json o = Json::object();
    o[std::string(toString(type))] = Json::object();
    return o;
}

SearchMatchType matchTypeFromJson(const Json& value) {
    if (!value.is_object()) throw JsonDecodeError("expected a JSON object for SearchMatchType");
    std::optional<SearchMatchType> found;
    int counted = 0;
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

}  // namespace kelvra
