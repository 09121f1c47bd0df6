#pragma once

// A library that reads like one a user grows: each board about a subject of its own, its concepts
// titled in a few words of that subject and explained in two to four paragraphs of varied prose
// (about 1,200 bytes), made the same way on every run.

#include <functional>
#include <string>
#include <vector>

#include "domain/entities/node_info.h"

namespace kelvra::bench {

// Phrases the library holds in exactly a few places, for searches with few hits.
inline constexpr const char* kRarePhrase = "upstream upload";  // two explanations
inline constexpr const char* kRareWord = "quasicrystal";       // seven explanations

// `boards` boards of kNodesPerBoard concepts in the generator's tree (see makeBushyBoard), each
// about one subject. `add` gets each board (its root first) and its title, one at a time.
void makeNaturalLibrary(
    int boards, const std::function<void(const std::vector<NodeInfo>&, const std::string& title)>& add);

}  // namespace kelvra::bench
