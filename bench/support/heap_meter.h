#pragma once

// The heap a benchmark holds through operator new, for peak-memory figures. A program that calls
// these functions gets this library's global operator new and delete, which count every block.

#include <cstddef>

namespace kelvra::bench {

// Bytes held now.
std::size_t heapInUse();
// The most bytes held at once since the last resetHeapPeak() (or the start).
std::size_t heapPeak();
// Starts a new peak from what is held now.
void resetHeapPeak();

}  // namespace kelvra::bench
