/*
 * Builds trees of concepts in memory and, separately, a temporary store to hold them. One loop
 * makes the tree for both kinds of board: the search library calls the board maker with a callback
 * that swaps in its own text and two of the titles, then hands the finished board to the caller's
 * function before building the next. The store fixture writes no boards itself.
 */
#include "support/bench_store.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>

namespace kelvra::bench {

TimePoint boardStart() {
    return fromReferenceSeconds(800000000.0);
}

std::vector<NodeInfo> makeBushyBoard(int board, TimePoint start,
                                     const std::function<void(NodeInfo&, int i)>& decorate) {
    std::vector<NodeInfo> nodes;
    nodes.reserve(kNodesPerBoard);
    const std::string content(600, 'x');
    for (int i = 0; i < kNodesPerBoard; ++i) {
        std::optional<Uuid> parent;
        std::int64_t depth = 0;
        if (i > 0) {
            // Nodes are made level by level, so the parent is already in the vector: nodes 1 to 6
            // give index 0, and node 7 gives (7 - 1) / 6 = 1.
            const NodeInfo& p = nodes[static_cast<std::size_t>((i - 1) / kChildrenPerNode)];
            parent = p.id;
            depth = p.depth + 1;
        }
        NodeInfo n = NodeInfo::makeNew("Concept " + std::to_string(board) + "." + std::to_string(i), parent,
                                       depth, start + std::chrono::seconds(i));
        n.content = content;
        n.state = i % 3 == 0 ? NodeState::expanded : NodeState::preview;
        if (decorate) decorate(n, i);
        nodes.push_back(std::move(n));
    }
    return nodes;
}

void makeSearchLibrary(
    int boards, const std::function<void(const std::vector<NodeInfo>&, const std::string& title)>& add) {
    const std::string paragraph =
        "A concept explained in a few paragraphs, with an example or two and a summary at the end. "
        "It mentions cells, light, energy and the ways plants grow. ";
    for (int b = 0; b < boards; ++b) {
        auto board = makeBushyBoard(b, boardStart(), [&](NodeInfo& n, int i) {
            if (i == 700 || i == 1500)
                n.title = "Photosynthesis stage " + std::to_string(b) + "." + std::to_string(i);
            n.content = paragraph + paragraph + paragraph + paragraph;
        });
        add(board, "Board " + std::to_string(b));
    }
}

TempStore::TempStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvra-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    file = folder / "Kelvra.sqlite";
    controller = std::make_shared<PersistenceController>(file);
}

TempStore::~TempStore() {
    // Lets go of the store before its folder is deleted; the error code keeps a failed removal
    // from throwing out of the destructor.
    controller.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace kelvra::bench
