/*
 * Creates new boards and carries boards and saved canvas views to and from JSON. The writers leave
 * out an unset optional field and the readers give it back as unset. Each reader checks for an
 * object first and then fills a local record key by key, so an exception on the way means the
 * caller gets no half-read record.
 */
#include "domain/entities/knowledge_graph_info.h"

#include "domain/entities/json_coding.h"

namespace kelvra {

KnowledgeGraphInfo KnowledgeGraphInfo::makeNew(const Uuid& rootNodeId, std::string title, TimePoint now) {
    KnowledgeGraphInfo g;
    // The identifier is random, so two calls with the same root, title and time still give boards
    // that compare unequal.
    g.id = Uuid::random();
    g.rootNodeId = rootNodeId;
    g.title = std::move(title);
    g.createdAt = now;
    g.updatedAt = now;
    return g;
}

Json KnowledgeGraphInfo::toJson() const {
    Json o = Json::object();
    o["id"] = id.toString();
    if (rootNodeId) o["rootNodeId"] = rootNodeId->toString();
    o["title"] = title;
    o["createdAt"] = coding::dateValue(createdAt);
    o["updatedAt"] = coding::dateValue(updatedAt);
    if (boardConfig) o["boardConfig"] = boardConfig->toJson();
    return o;
}

KnowledgeGraphInfo KnowledgeGraphInfo::fromJson(const Json& object) {
    coding::requireObject(object, "KnowledgeGraphInfo");
    KnowledgeGraphInfo g;
    g.id = json::required<Uuid>(object, "id");
    g.rootNodeId = json::optionalStrict<Uuid>(object, "rootNodeId");
    g.title = json::required<std::string>(object, "title");
    g.createdAt = json::required<TimePoint>(object, "createdAt");
    g.updatedAt = json::required<TimePoint>(object, "updatedAt");
    const Json* config = json::member(object, "boardConfig");
    // An explicit null counts as absent, and the board then has no settings of its own; any other
    // value goes to BoardConfig::fromJson.
    if (config && !config->is_null()) g.boardConfig = BoardConfig::fromJson(*config);
    // toJson() does not write this flag, so a board saved with true reads back as false and
    // compares unequal to the one saved.
    g.isPurchasedCourse = false;
    return g;
}

Json ViewportState::toJson() const {
    Json o = Json::object();
    if (id) o["id"] = id->toString();
    o["graphId"] = graphId.toString();
    o["offsetX"] = offsetX;
    o["offsetY"] = offsetY;
    o["detailPanelWidth"] = detailPanelWidth;
    return o;
}

ViewportState ViewportState::fromJson(const Json& object) {
    coding::requireObject(object, "ViewportState");
    ViewportState v;
    v.id = json::optionalStrict<Uuid>(object, "id");
    v.graphId = json::required<Uuid>(object, "graphId");
    v.offsetX = json::required<double>(object, "offsetX");
    v.offsetY = json::required<double>(object, "offsetY");
    v.detailPanelWidth = json::required<double>(object, "detailPanelWidth");
    return v;
}

}  // namespace kelvra
