#pragma once

// A store of 20,000 nodes in 10 boards of 2,000 for the benchmarks: the boards and a fresh store
// folder that goes away with the fixture.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "domain/entities/node_info.h"
#include "shared/date_time.h"

namespace kelvra::bench {

inline constexpr int kBoards = 10;
inline constexpr int kNodesPerBoard = 2000;
inline constexpr int kChildrenPerNode = 6;

// When the first node of every board was made.
TimePoint boardStart();

// A board as the generator makes it: a root and a tree of kNodesPerBoard concepts, six children
// per node, titled "Concept <board>.<i>", each with 600 bytes of content, every third expanded,
// made a second apart from `start`. `decorate` (when given) adds more to node `i`.
std::vector<NodeInfo> makeBushyBoard(int board, TimePoint start,
                                     const std::function<void(NodeInfo&, int i)>& decorate = {});

// A library for the search: `boards` boards of kNodesPerBoard concepts in the generator's tree,
// titled "Concept <board>.<i>" but for two per board titled "Photosynthesis stage <board>.<i>",
// each explained in four paragraphs of about 150 bytes that mention "paragraphs". `add` gets each
// board (its root first) and its title, one at a time.
void makeSearchLibrary(
    int boards, const std::function<void(const std::vector<NodeInfo>&, const std::string& title)>& add);

// A store opened in a fresh temporary folder; the folder is removed with it.
struct TempStore {
    TempStore();
    ~TempStore();
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    std::filesystem::path folder;
    std::filesystem::path file;  // the store's database file
    std::shared_ptr<PersistenceController> controller;
};

}  // namespace kelvra::bench
