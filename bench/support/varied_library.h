#pragma once

// A library that reads like a user's, for the benchmarks of whole-library work (backups,
// restores, the launch's sweeps): boards of kNodesPerBoard concepts in the generator's tree, each
// concept titled in two to six words of a general vocabulary and three in four explained in one
// to three paragraphs of varied prose (sentences of different lengths, Markdown emphasis and
// lists, a few characters beyond ASCII), two chat turns on one concept in ten, a note on one in
// twenty and a video on one in a hundred: a workspace document of about 1 KB a concept. The
// same arguments always give the same library.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "domain/entities/chat_message.h"
#include "domain/entities/node_info.h"

namespace kelvra::bench {

struct VariedBoard {
    std::vector<NodeInfo> nodes;  // the root first
    std::vector<ChatMessage> turns;
    std::vector<std::pair<Uuid, std::string>> notes;
};

// Board `board` of `concepts` concepts (kNodesPerBoard when 0). `videoAddress` gives the address
// of the video of the `n`th concept that has one (counted over the library); none: a file under
// /nonexistent.
VariedBoard makeVariedBoard(int board, int concepts = 0,
                            const std::function<std::string(int n)>& videoAddress = {});

// Stores a library of `concepts` concepts (boards of kNodesPerBoard, the last one smaller) with
// its boards, turns and notes. Returns the number of videos the concepts refer to.
int fillVariedLibrary(const std::shared_ptr<PersistenceController>& store, int concepts,
                      const std::function<std::string(int n)>& videoAddress = {});

}  // namespace kelvra::bench
