/*
 * Copies stored concepts, chat turns and notes into the plain records of the document, turning
 * enum values into their case names on the way. The from functions convert one record each and
 * share no state; make then takes the finished maps and puts version, time and counts around them.
 */
#include "data/services/workspace/workspace_export.h"

#include <utility>

namespace kelvra {

ExportedNode ExportedNode::from(const NodeInfo& node) {
    ExportedNode out;
    out.id = node.id;
    out.parentId = node.parentId;
    out.title = node.title;
    out.content = node.content;
    out.previewHint = node.previewHint;
    out.state = std::string(toString(node.state));
    out.depth = node.depth;
    if (node.generationLevel) out.generationLevel = std::string(toString(*node.generationLevel));
    out.icon = node.iconName;
    out.links = node.links;
    out.videoTutorialURL = node.videoTutorialURL;
    out.audioNarrationURL = node.audioNarrationURL;
    out.createdAt = node.createdAt;
    out.updatedAt = node.updatedAt;
    return out;
}

ExportedChatMessage ExportedChatMessage::from(const ChatMessage& message) {
    return {message.id, message.nodeId, std::string(toString(message.role)), message.content,
            message.createdAt};
}

ExportedNote ExportedNote::from(const NoteRecord& note, const Uuid& id) {
    return {id, note.nodeId, note.content, note.updatedAt};
}

WorkspaceExport WorkspaceExport::make(std::vector<ExportedMap> maps, TimePoint now, std::string appVersion) {
    WorkspaceExport doc;
    doc.version = std::string(kFormatVersion);
    doc.exportedAt = now;
    doc.appVersion = std::move(appVersion);
    // Both counts are taken before the move below empties `maps`. A map with 3 entries in `nodes`
    // adds 4, the extra one being its root.
    doc.metadata.totalMaps = static_cast<std::int64_t>(maps.size());
    for (const auto& map : maps) doc.metadata.totalNodes += 1 + static_cast<std::int64_t>(map.nodes.size());
    doc.maps = std::move(maps);
    return doc;
}

}  // namespace kelvra
