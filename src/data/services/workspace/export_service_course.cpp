// The course side of ExportService: the course walk, the course document and the poster's style
// phrase.

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "data/services/workspace/export_service.h"
#include "domain/entities/board_config.h"
#include "domain/media/sora_prompt_builder.h"

namespace kelvra {

struct ExportService::CourseSelection {
    std::vector<const NodeInfo*> kept;  // the root first, then in the order the walk found them
    std::unordered_set<Uuid> ids;       // of `kept`
};

namespace {

// Resolves nodes[p] for every p of `positions` and writes each result back where it came from,
// at most ExportService::kResolverWidth at a time (the calling thread is one of them). The first
// exception a resolution throws is thrown once all have stopped.
void resolveAt(std::vector<NodeInfo>& nodes, const std::vector<std::size_t>& positions,
               const ExportService::MediaResolver& resolve) {
    if (positions.empty()) return;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&] {
        while (!failed.load()) {
            const std::size_t k = next.fetch_add(1);
            if (k >= positions.size()) return;
            NodeInfo& slot = nodes[positions[k]];
            try {
                NodeInfo resolved = resolve(slot);
                slot = std::move(resolved);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                failed = true;
            }
        }
    };
    const std::size_t width = std::min<std::size_t>(ExportService::kResolverWidth, positions.size());
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(width - 1);
        for (std::size_t i = 1; i < width; ++i) helpers.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);
}

void clearMedia(NodeInfo& node) {
    node.videoTutorialURL.reset();
    node.audioNarrationURL.reset();
}

}  // namespace

ExportService::CourseSelection ExportService::selectCourse(const MapSnapshot& snapshot) const {
    // Each parent's children in snapshot order.
    std::unordered_map<Uuid, std::vector<const NodeInfo*>> children;
    for (const NodeInfo& n : snapshot.nodes) {
        if (n.parentId) children[*n.parentId].push_back(&n);
    }

    CourseSelection course;
    course.kept.push_back(&snapshot.root);
    course.ids.insert(snapshot.root.id);
    std::vector<Uuid> toVisit{snapshot.root.id};
    while (!toVisit.empty()) {
        const Uuid parent = toVisit.back();
        toVisit.pop_back();
        auto list = children.find(parent);
        if (list == children.end()) continue;
        for (const NodeInfo* child : list->second) {
            if (!child->includeInCourse) continue;  // nothing below it is visited
            if (!course.ids.insert(child->id).second) continue;
            course.kept.push_back(child);
            toVisit.push_back(child->id);
        }
    }

    // A board made before concepts carried the flag reads every flag as cleared: its course is
    // the whole tree. A board where a concept below the root has its flag stored is one whose
    // user chose: its course is what the walk kept, even when that is the root alone.
    const bool onlyRoot = course.kept.size() == 1;
    std::vector<Uuid> belowRoot;
    bool anyFlagBelowRoot = false;
    for (const NodeInfo& n : snapshot.nodes) {
        if (n.id == snapshot.root.id) continue;
        belowRoot.push_back(n.id);
        anyFlagBelowRoot = anyFlagBelowRoot || n.includeInCourse;
    }
    if (onlyRoot && !snapshot.nodes.empty() && !anyFlagBelowRoot &&
        !nodeRepository_->anyKeepsCourseFlag(belowRoot)) {
        trace("🔀 [EXPORT] includeInCourse pruned ALL children — legacy board, including full tree (" +
              std::to_string(snapshot.nodes.size()) + " nodes)");
        for (const NodeInfo& n : snapshot.nodes) {
            if (course.ids.insert(n.id).second) course.kept.push_back(&n);
        }
    }
    return course;
}

std::vector<NodeInfo> ExportService::includedCourseNodes(const Uuid& graphId) const {
    const MapSnapshot snapshot = fetchMap(graphId);
    const CourseSelection course = selectCourse(snapshot);
    std::vector<NodeInfo> out;
    out.reserve(course.kept.size());
    for (const NodeInfo* n : course.kept) out.push_back(*n);
    return out;
}

std::string ExportService::exportCourseJSON(const Uuid& graphId, bool includeMedia,
                                            const MediaResolver& resolveMedia) const {
    MapSnapshot snapshot = fetchMap(graphId);
    const std::unordered_set<Uuid> kept = selectCourse(snapshot).ids;  // decided before any resolution
    const Uuid rootId = snapshot.root.id;

    NodeInfo root = snapshot.root;
    std::vector<NodeInfo> nodes = std::move(snapshot.nodes);
    if (resolveMedia) {
        root = resolveMedia(root);
        // Only concepts of the course: the resolver uploads their media.
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].id != rootId && kept.contains(nodes[i].id)) positions.push_back(i);
        }
        resolveAt(nodes, positions, resolveMedia);
    }

    ExportedMap map;
    if (!includeMedia) clearMedia(root);
    map.root = ExportedNode::from(root);
    std::unordered_set<Uuid> written{rootId};
    for (NodeInfo& n : nodes) {
        if (!kept.contains(n.id) || !written.insert(n.id).second) continue;  // each concept once
        if (!includeMedia) clearMedia(n);
        map.nodes.push_back(ExportedNode::from(n));
    }
    for (const ChatMessage& m : snapshot.chatMessages) {
        if (kept.contains(m.nodeId)) map.chatMessages.push_back(ExportedChatMessage::from(m));
    }
    // A course is uploaded and sold; the notes are the user's own and stay behind.
    std::vector<ExportedMap> maps;
    maps.push_back(std::move(map));
    return encode(std::move(maps));
}

std::string ExportService::resolvedVideoStyleTokens(const std::optional<Uuid>& graphId) const {
    std::optional<BoardConfig> boardConfig;
    if (graphId) {
        try {
            if (auto graph = graphRepository_->fetchGraph(*graphId)) boardConfig = graph->boardConfig;
        } catch (const std::exception&) {
            // An unreadable board counts as one that follows the global settings.
        }
    }
    AppSettings settings = AppSettings::defaults();
    if (options_.loadSettings) {
        try {
            settings = options_.loadSettings();
        } catch (const std::exception&) {
            // Unreadable settings count as the defaults, as a failed settings load does.
        }
    }
    const VideoComposeOptions options = ResolvedBoardConfig::resolve(boardConfig, settings).videoCompose;

    std::string out;
    for (std::string_view part : {promptTokens(options.style), SoraPromptBuilder::moodPhrase(options.mood),
                                  std::string_view(options.customPrompt)}) {
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

}  // namespace kelvra
