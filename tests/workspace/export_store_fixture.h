#pragma once

// The export service over the same private in-memory store as the import service, its store
// calls counted by the same spies; its traces and settings loads are caught. Boards are built in
// the store with concepts made whole seconds apart.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/services/workspace/export_service.h"
#include "import_store_fixture.h"

namespace kelvra::test {

struct ExportStore : ImportStore {
    std::vector<std::string> traces;
    AppSettings settings = AppSettings::defaults();
    int settingsLoads = 0;

    std::shared_ptr<NodeRepositoryDouble> spyNodes = kelvra::test::spyNodes(nodes, hook);
    ExportService exporter{std::make_shared<SpyGraphs>(graphs, hook), spyNodes,
                           std::make_shared<SpyChats>(chats, hook), std::make_shared<SpyNotes>(notes, hook),
                           ExportService::Options{
                               .loadSettings =
                                   [this] {
                                       ++settingsLoads;
                                       return settings;
                                   },
                               .clock = clock,
                               .trace = [this](std::string_view line) { traces.emplace_back(line); },
                           }};

    // A concept made `second` seconds after the board's start, stored under `parent` (none: a
    // root) one level below it. `edit` may change anything before it is stored.
    NodeInfo add(std::string title, const NodeInfo* parent, int second,
                 const std::function<void(NodeInfo&)>& edit = {}) {
        NodeInfo n =
            NodeInfo::makeNew(std::move(title), parent ? std::optional<Uuid>(parent->id) : std::nullopt,
                              parent ? parent->depth + 1 : 0, start + std::chrono::seconds(second));
        if (edit) edit(n);
        nodes->create(n);
        return n;
    }
    // A board rooted at `root`, changed `second` seconds after the start (later is listed first).
    KnowledgeGraphInfo board(const NodeInfo& root, int second = 0) {
        KnowledgeGraphInfo g =
            KnowledgeGraphInfo::makeNew(root.id, root.title, start + std::chrono::seconds(second));
        graphs->createGraph(g);
        return g;
    }
    void say(const NodeInfo& about, ChatRole role, std::string text, int second) {
        chats->create(
            {Uuid::random(), about.id, role, std::move(text), start + std::chrono::seconds(second), {}});
    }
    void raw(const std::string& sql) {
        controller->runUnitOfWork([&](StoreContext& ctx) { ctx.execute(sql); });
    }

    const TimePoint start = utc("2025-03-01T10:00:00Z");
};

// The titles of the concepts, in order.
inline std::vector<std::string> titlesOf(const std::vector<NodeInfo>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.title);
    return out;
}

}  // namespace kelvra::test
