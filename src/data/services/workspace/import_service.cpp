#include "data/services/workspace/import_service.h"

#include <utility>

#include "data/services/workspace/workspace_export_schema.h"
#include "data/services/workspace/workspace_json.h"
#include "domain/entities/import_error.h"
#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr std::string_view kImportedSuffix = " (Imported)";

// A media address is kept only when players and uploads may follow it: an absolute address
// whose scheme is file, http or https (in any letter case).
std::optional<std::string> mediaAddress(const std::optional<std::string>& text) {
    if (!text || !isValidUrlText(*text)) return std::nullopt;
    const std::string scheme = strings::asciiLowercased(std::string_view(*text).substr(0, text->find(':')));
    if (scheme != "file" && scheme != "http" && scheme != "https") return std::nullopt;
    return text;
}

// Cuts every parent link that closes a loop, so each walk from a concept towards its ancestors
// ends. nodes[0] is the board's root, which is stored without a parent. A loop is cut at the
// concept whose parent link, followed in document order, first returns to the walk.
void cutParentLoops(std::vector<NodeInfo>& nodes) {
    if (nodes.empty()) return;
    nodes[0].parentId.reset();
    std::unordered_map<Uuid, std::size_t> position;
    position.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) position.emplace(nodes[i].id, i);

    enum class Mark : unsigned char { unseen, onWalk, done };
    std::vector<Mark> mark(nodes.size(), Mark::unseen);
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < nodes.size(); ++start) {
        walk.clear();
        std::size_t i = start;
        while (mark[i] == Mark::unseen) {
            mark[i] = Mark::onWalk;
            walk.push_back(i);
            if (!nodes[i].parentId) break;
            auto parent = position.find(*nodes[i].parentId);
            if (parent == position.end()) break;
            if (mark[parent->second] == Mark::onWalk) {
                nodes[i].parentId.reset();
                break;
            }
            i = parent->second;
        }
        for (std::size_t w : walk) mark[w] = Mark::done;
    }
}

}  // namespace

ImportService::ImportService(std::shared_ptr<GraphRepository> graphRepository,
                             std::shared_ptr<NodeRepository> nodeRepository,
                             std::shared_ptr<ChatRepository> chatRepository,
                             std::shared_ptr<NoteRepository> noteRepository, std::shared_ptr<UnitOfWork> unitOfWork,
                             std::shared_ptr<const TimeSource> clock)
    : graphRepository_(std::move(graphRepository)),
      nodeRepository_(std::move(nodeRepository)),
      chatRepository_(std::move(chatRepository)),
      noteRepository_(std::move(noteRepository)),
      unitOfWork_(std::move(unitOfWork)),
      clock_(clock ? std::move(clock)
                   : std::shared_ptr<const TimeSource>(std::shared_ptr<const TimeSource>{},
                                                       &SystemTimeSource::shared())) {}

void ImportService::validateVersion(const std::string& version) {
    const std::string supported(WorkspaceExport::kFormatVersion);
    const auto found = WorkspaceExportSchema::parse(version);
    const auto current = WorkspaceExportSchema::parse(supported);
    if (!found || *found > *current) throw ImportError::newerVersion(version, supported);
}

ImportResult ImportService::importWorkspace(std::string_view bytes) const {
    const WorkspaceExport document = WorkspaceJSON::decode(bytes);
    validateVersion(document.version);

    // Every identifier map is made before anything is stored: a map whose identifiers repeat is
    // malformed as a whole document.
    std::vector<IdMap> idMaps;
    idMaps.reserve(document.maps.size());
    for (const auto& map : document.maps) idMaps.push_back(makeIdMap(map));

    ImportResult result;
    if (document.maps.empty()) return result;
    unitOfWork_->perform([&] {
        std::unordered_set<std::string> usedTitles;
        for (const auto& graph : graphRepository_->fetchAllGraphs()) usedTitles.insert(text::lowercased(graph.title));
        for (std::size_t i = 0; i < document.maps.size(); ++i) {
            MapCounts counts = importMap(document.maps[i], idMaps[i], usedTitles);
            result.importedGraphIds.push_back(counts.graphId);
            result.nodesImported += counts.nodeCount;
            result.messagesImported += counts.messageCount;
            result.notesImported += counts.noteCount;
        }
    });
    result.mapsImported = static_cast<std::int64_t>(document.maps.size());
    return result;
}

ImportService::IdMap ImportService::makeIdMap(const ExportedMap& map) {
    IdMap ids;
    ids.reserve(map.nodes.size() + 1);
    ids.emplace(map.root.id, Uuid::random());
    for (const auto& node : map.nodes) {
        if (!ids.emplace(node.id, Uuid::random()).second) throw ImportError::malformed();
    }
    return ids;
}

ImportService::MapCounts ImportService::importMap(const ExportedMap& map, const IdMap& idMap,
                                                  std::unordered_set<std::string>& usedTitles) const {
    std::string title = map.root.title;
    if (usedTitles.contains(text::lowercased(title))) title += kImportedSuffix;
    usedTitles.insert(text::lowercased(title));

    const TimePoint now = clock_->now();
    const Uuid rootId = idMap.at(map.root.id);
    KnowledgeGraphInfo board{Uuid::random(), rootId, std::move(title), now, now, std::nullopt, false};
    graphRepository_->createGraph(board);

    std::vector<NodeInfo> nodes;
    nodes.reserve(map.nodes.size() + 1);
    nodes.push_back(remap(map.root, rootId, idMap));
    for (const auto& node : map.nodes) nodes.push_back(remap(node, idMap.at(node.id), idMap));
    cutParentLoops(nodes);
    nodeRepository_->bulkCreateNodes(nodes);

    std::vector<ChatMessage> messages;
    messages.reserve(map.chatMessages.size());
    for (const auto& m : map.chatMessages) {
        auto node = idMap.find(m.nodeId);
        if (node == idMap.end()) continue;  // a turn of no concept of this map
        ChatRole role = enumFromString<ChatRole>(m.role).value_or(ChatRole::assistant);
        messages.push_back({Uuid::random(), node->second, role, m.content, m.createdAt, {}});
    }
    chatRepository_->bulkCreate(messages);

    std::vector<std::pair<Uuid, std::string>> notes;
    notes.reserve(map.notes.size());
    for (const auto& n : map.notes) {
        auto node = idMap.find(n.nodeId);
        if (node == idMap.end()) continue;  // a note of no concept of this map
        notes.emplace_back(node->second, n.content);
    }
    noteRepository_->upsertAll(notes);

    return {board.id, static_cast<std::int64_t>(nodes.size()), static_cast<std::int64_t>(map.chatMessages.size()),
            static_cast<std::int64_t>(map.notes.size())};
}

NodeInfo ImportService::remap(const ExportedNode& node, const Uuid& id, const IdMap& idMap) {
    NodeInfo out;
    out.id = id;
    if (node.parentId) {
        auto parent = idMap.find(*node.parentId);
        if (parent != idMap.end()) out.parentId = parent->second;
    }
    out.title = node.title;
    out.content = node.content;
    out.previewHint = node.previewHint;
    out.state = enumFromString<NodeState>(node.state).value_or(node.content ? NodeState::expanded
                                                                            : NodeState::preview);
    out.depth = node.depth;
    if (node.generationLevel) out.generationLevel = enumFromString<ExpansionLevel>(*node.generationLevel);
    out.iconName = node.icon;
    out.links = node.links.value_or(std::vector<ConceptLink>{});
    out.videoTutorialURL = mediaAddress(node.videoTutorialURL);
    out.videoStatus = out.videoTutorialURL ? MediaStatus::ready : MediaStatus::none;
    out.audioNarrationURL = mediaAddress(node.audioNarrationURL);
    out.audioStatus = out.audioNarrationURL ? MediaStatus::ready : MediaStatus::none;
    out.includeInCourse = true;
    out.wantVideo = false;
    out.wantAudio = false;
    out.isLocked = false;
    out.createdAt = node.createdAt;
    out.updatedAt = node.updatedAt;
    return out;
}

}  // namespace kelvra
