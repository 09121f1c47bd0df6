#include "data/services/workspace/import_service.h"

#include <utility>

#include "data/digest/sha256.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "data/services/workspace/workspace_export_schema.h"
#include "data/services/workspace/workspace_json.h"
#include "domain/entities/import_error.h"
#include "domain/generation/response_validator.h"
#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImportedSuffix = " (Imported)";

// The text cut to at most `bound` bytes, at the end of the last whole user-perceived character.
std::string bounded(std::string_view text, std::size_t bound) {
    if (text.size() <= bound) return std::string(text);
    std::size_t cut = bound;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    const std::string_view head = text.substr(0, cut);
    // The last character before the cut may have lost marks that belong to it.
    const std::size_t count = text::graphemeCount(head);
    return count == 0 ? std::string() : text::graphemePrefix(head, count - 1);
}

std::optional<std::string> boundedIfAny(const std::optional<std::string>& text, std::size_t bound) {
    if (!text) return std::nullopt;
    return bounded(*text, bound);
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder.lexically_normal());
    if (relative.empty() || relative == ".") return false;
    return *relative.begin() != "..";
}

// A media address is kept only when players and uploads may follow it: an absolute http or https
// address, or a "file:" address of a file inside one of the media folders.
std::optional<std::string> mediaAddress(const std::optional<std::string>& text,
                                        const std::vector<fs::path>& mediaFolders) {
    if (!text || text->size() > ImportService::Bounds::address || !isValidUrlText(*text)) return std::nullopt;
    const std::string scheme = strings::asciiLowercased(std::string_view(*text).substr(0, text->find(':')));
    if (scheme == "http" || scheme == "https") return text;
    if (scheme != "file") return std::nullopt;
    const auto local = FileMediaCleanupService::localPath(*text);
    if (!local || !local->is_absolute()) return std::nullopt;
    const fs::path path = local->lexically_normal();
    for (const fs::path& folder : mediaFolders)
        if (isInside(path, folder)) return text;
    return std::nullopt;
}

// The links a model could have proposed, with texts in bounds.
std::vector<ConceptLink> allowedLinks(const std::optional<std::vector<ConceptLink>>& links) {
    std::vector<ParsedLink> parsed;
    if (links) {
        for (const ConceptLink& link : *links) {
            if (link.url.size() > ImportService::Bounds::address) continue;
            parsed.push_back({link.url, boundedIfAny(link.title, ImportService::Bounds::shortText),
                              boundedIfAny(link.platform, ImportService::Bounds::shortText)});
        }
    }
    return ResponseValidator::sanitizeLinks(parsed);
}

// A reading of the document that adds every byte it gives to `digest`.
WorkspaceJSON::Source digesting(WorkspaceJSON::Source source, digest::Sha256& digest) {
    return [source = std::move(source), &digest](char* buffer, std::size_t capacity) {
        const std::size_t n = source(buffer, capacity);
        digest.update(std::string_view(buffer, n));
        return n;
    };
}

// Hangs every concept other than the root (nodes[0]) that has no parent from the root, then
// counts each concept's depth from the root. The parent links must be free of loops.
void attachToRootAndCountDepths(std::vector<NodeInfo>& nodes) {
    if (nodes.empty()) return;
    const Uuid rootId = nodes[0].id;
    std::unordered_map<Uuid, std::vector<std::size_t>> children;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (!nodes[i].parentId) nodes[i].parentId = rootId;
        children[*nodes[i].parentId].push_back(i);
    }
    nodes[0].depth = 0;
    std::vector<std::size_t> queue{0};
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const NodeInfo& parent = nodes[queue[at]];
        auto it = children.find(parent.id);
        if (it == children.end()) continue;
        for (std::size_t child : it->second) {
            nodes[child].depth = parent.depth + 1;
            queue.push_back(child);
        }
    }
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
                             std::shared_ptr<NoteRepository> noteRepository,
                             std::shared_ptr<UnitOfWork> unitOfWork, std::shared_ptr<const TimeSource> clock,
                             std::vector<fs::path> mediaFolders)
    : graphRepository_(std::move(graphRepository)),
      nodeRepository_(std::move(nodeRepository)),
      chatRepository_(std::move(chatRepository)),
      noteRepository_(std::move(noteRepository)),
      unitOfWork_(std::move(unitOfWork)),
      clock_(clock ? std::move(clock)
                   : std::shared_ptr<const TimeSource>(std::shared_ptr<const TimeSource>{},
                                                       &SystemTimeSource::shared())),
      mediaFolders_(std::move(mediaFolders)) {}

void ImportService::validateVersion(const std::string& version) {
    const std::string supported(WorkspaceExport::kFormatVersion);
    const auto found = WorkspaceExportSchema::parse(version);
    const auto current = WorkspaceExportSchema::parse(supported);
    if (!found || *found > *current) throw ImportError::newerVersion(version, supported);
}

ImportResult ImportService::importWorkspace(std::string_view bytes) const {
    if (bytes.size() > WorkspaceJSON::kMaxDocumentBytes) throw ImportError::malformed();
    return importWorkspace([bytes] { return WorkspaceJSON::sourceOf(bytes); }, {});
}

ImportResult ImportService::importWorkspace(const OpenSource& open, std::stop_token stop) const {
    // The whole document is checked before anything is stored; only its shape and the digest of
    // its bytes are kept.
    std::size_t mapCount = 0;
    digest::Sha256 digest;
    const WorkspaceJSON::Head head =
        WorkspaceJSON::decodeStreamed(digesting(open(), digest), [&](ExportedMap&& map) {
            throwIfCancelled(stop);
            makeIdMap(map);  // a map whose identifiers repeat is malformed as a whole document
            ++mapCount;
        });
    const std::string checked = digest.finishHex();
    validateVersion(head.version);

    ImportResult result;
    if (mapCount == 0) return result;
    unitOfWork_->perform([&] {
        std::unordered_set<std::string> usedTitles;
        for (const auto& graph : graphRepository_->fetchAllGraphs())
            usedTitles.insert(text::lowercased(graph.title));
        WorkspaceJSON::decodeStreamed(digesting(open(), digest), [&](ExportedMap&& map) {
            throwIfCancelled(stop);
            MapCounts counts = importMap(map, makeIdMap(map), usedTitles);
            result.importedGraphIds.push_back(counts.graphId);
            result.nodesImported += counts.nodeCount;
            result.messagesImported += counts.messageCount;
            result.notesImported += counts.noteCount;
        });
        // What was stored is not what was checked: the file changed between the readings.
        if (digest.finishHex() != checked) throw ImportError::malformed();
        throwIfCancelled(stop);
    });
    result.mapsImported = static_cast<std::int64_t>(result.importedGraphIds.size());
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
    std::string title = bounded(map.root.title, Bounds::title);
    if (usedTitles.contains(text::lowercased(title))) title += kImportedSuffix;
    usedTitles.insert(text::lowercased(title));

    const TimePoint now = clock_->now();
    const Uuid rootId = idMap.at(map.root.id);
    KnowledgeGraphInfo board{Uuid::random(), rootId, std::move(title), now, now, std::nullopt, false};
    graphRepository_->createGraph(board);

    std::vector<NodeInfo> nodes;
    nodes.reserve(map.nodes.size() + 1);
    nodes.push_back(remap(map.root, rootId, idMap, mediaFolders_));
    for (const auto& node : map.nodes) nodes.push_back(remap(node, idMap.at(node.id), idMap, mediaFolders_));
    cutParentLoops(nodes);
    attachToRootAndCountDepths(nodes);
    nodeRepository_->bulkCreateNodes(nodes);

    std::vector<ChatMessage> messages;
    messages.reserve(map.chatMessages.size());
    for (const auto& m : map.chatMessages) {
        auto node = idMap.find(m.nodeId);
        if (node == idMap.end()) continue;  // a turn of no concept of this map
        ChatRole role = enumFromString<ChatRole>(m.role).value_or(ChatRole::assistant);
        messages.push_back(
            {Uuid::random(), node->second, role, bounded(m.content, Bounds::longText), m.createdAt, {}});
    }
    chatRepository_->bulkCreate(messages);

    std::vector<std::pair<Uuid, std::string>> notes;
    notes.reserve(map.notes.size());
    for (const auto& n : map.notes) {
        auto node = idMap.find(n.nodeId);
        if (node == idMap.end()) continue;  // a note of no concept of this map
        notes.emplace_back(node->second, bounded(n.content, Bounds::longText));
    }
    noteRepository_->upsertAll(notes);

    return {board.id, static_cast<std::int64_t>(nodes.size()),
            static_cast<std::int64_t>(map.chatMessages.size()), static_cast<std::int64_t>(map.notes.size())};
}

NodeInfo ImportService::remap(const ExportedNode& node, const Uuid& id, const IdMap& idMap,
                              const std::vector<fs::path>& mediaFolders) {
    NodeInfo out;
    out.id = id;
    if (node.parentId) {
        auto parent = idMap.find(*node.parentId);
        if (parent != idMap.end()) out.parentId = parent->second;
    }
    out.title = bounded(node.title, Bounds::title);
    out.content = boundedIfAny(node.content, Bounds::longText);
    out.previewHint = boundedIfAny(node.previewHint, Bounds::shortText);
    out.state = enumFromString<NodeState>(node.state)
                    .value_or(node.content ? NodeState::expanded : NodeState::preview);
    out.depth = node.depth;
    if (node.generationLevel) out.generationLevel = enumFromString<ExpansionLevel>(*node.generationLevel);
    out.iconName = boundedIfAny(node.icon, Bounds::icon);
    out.links = allowedLinks(node.links);
    out.videoTutorialURL = mediaAddress(node.videoTutorialURL, mediaFolders);
    out.videoStatus = out.videoTutorialURL ? MediaStatus::ready : MediaStatus::none;
    out.audioNarrationURL = mediaAddress(node.audioNarrationURL, mediaFolders);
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
