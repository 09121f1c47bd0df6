#include "data/services/secrets/sample_board_seeder.h"

#include <array>

namespace kelvra {

namespace {

struct Concept {
    const char* title;
    const char* content;
};

struct Branch {
    Concept child;
    std::array<Concept, 2> grandchildren;
};

constexpr Concept kRoot{"System Design",
                        "System design is the process of defining the architecture, components, and "
                        "interfaces of a system so it meets "
                        "its requirements and scales reliably under load."};

constexpr std::array<Branch, 4> kBranches{{
    {{"Scalability", "Scalability is a system's ability to handle growing load by adding resources."},
     {{{"Horizontal Scaling", "Adding more machines to spread the work across nodes."},
       {"Vertical Scaling", "Adding more CPU/RAM to an existing machine."}}}},
    {{"Reliability",
      "Reliability is the probability a system behaves correctly for a given time, even when components "
      "fail."},
     {{{"Fault Tolerance", "Continuing to operate despite individual component failures."},
       {"Redundancy", "Duplicating critical components to remove single points of failure."}}}},
    {{"Load Balancing",
      "Load balancing distributes incoming requests across multiple servers for availability and "
      "throughput."},
     {{{"Round Robin", "Cycling requests across servers in order."},
       {"Least Connections", "Routing to the server with the fewest active requests."}}}},
    {{"Caching",
      "Caching stores computed results closer to the caller to cut latency and reduce upstream load."},
     {{{"In-Memory Cache", "Keeping hot data in RAM, e.g. Redis or Memcached."},
       {"CDN", "Serving static assets from edge locations near users."}}}},
}};

NodeInfo makeNode(const Concept& c, std::optional<Uuid> parentId, std::int64_t depth, TimePoint now) {
    NodeInfo node = NodeInfo::makeNew(c.title, parentId, depth, now);
    node.content = std::string(c.content);
    node.state = NodeState::expanded;
    node.generationLevel = ExpansionLevel::beginner;
    node.includeInCourse = true;
    return node;
}

}  // namespace

SampleBoardSeeder::SampleBoardSeeder(std::shared_ptr<GraphRepository> graphRepository,
                                     std::shared_ptr<NodeRepository> nodeRepository,
                                     std::shared_ptr<PreferenceStore> preferences, std::string flagKey,
                                     std::shared_ptr<const TimeSource> clock)
    : graphRepository_(std::move(graphRepository)),
      nodeRepository_(std::move(nodeRepository)),
      preferences_(std::move(preferences)),
      flagKey_(std::move(flagKey)),
      clock_(clock ? std::move(clock)
                   : std::shared_ptr<const TimeSource>(std::shared_ptr<const TimeSource>{},
                                                       &SystemTimeSource::shared())) {}

std::optional<Uuid> SampleBoardSeeder::seedIfNeeded() {
    if (preferences_->string(flagKey_)) return std::nullopt;
    // From here on the check never runs again, whatever happens next: a user who has boards now
    // never gets the sample later, even after deleting them all.
    preferences_->setString(flagKey_, "1");

    bool hasBoards = false;
    try {
        hasBoards = !graphRepository_->fetchAllGraphs().empty();
    } catch (const std::exception&) {
        hasBoards = false;  // a failed fetch counts as no boards
    }
    if (hasBoards) return std::nullopt;
    return seed();
}

// One write after the other. A failed write is not retried and is not reported; the writes that
// depend on it (the nodes of a board that is not stored, the grandchildren of a child that is
// not stored) are skipped, and a board whose root could not be stored is removed again.
std::optional<Uuid> SampleBoardSeeder::seed() {
    const TimePoint start = clock_->now();
    NodeInfo root = makeNode(kRoot, std::nullopt, 0, start);

    const KnowledgeGraphInfo board = KnowledgeGraphInfo::makeNew(root.id, kRoot.title, start);

    auto write = [](auto&& action) {
        try {
            action();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };

    // Without its board row the nodes would be unreachable, and start-up would open a board
    // that does not exist.
    if (!write([&] { graphRepository_->createGraph(board); })) return std::nullopt;
    // A board row without its root would be an empty board on the shelf: it goes again, and no
    // board is returned.
    if (!write([&] { nodeRepository_->create(root); })) {
        write([&] { graphRepository_->deleteGraph(board.id); });  // a failure leaves nothing more to do
        return std::nullopt;
    }

    for (const Branch& branch : kBranches) {
        NodeInfo child = makeNode(branch.child, root.id, 1, clock_->now());
        if (!write([&] { nodeRepository_->create(child); })) continue;
        for (const Concept& leaf : branch.grandchildren) {
            NodeInfo grandchild = makeNode(leaf, child.id, 2, clock_->now());
            write([&] { nodeRepository_->create(grandchild); });
        }
    }
    return board.id;
}

}  // namespace kelvra
