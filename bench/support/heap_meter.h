#pragma once

// The heap a benchmark holds through operator new, for peak-memory figures. A program that calls
// these functions gets this library's global operator new and delete; they count blocks only
// while a HeapCounting is alive, so the other benchmarks of the program run uncounted.

#include <cstddef>

namespace kelvra::bench {

// Counts every block made or freed while it lives (counting scopes may nest).
class HeapCounting {
public:
    HeapCounting();
    ~HeapCounting();
    HeapCounting(const HeapCounting&) = delete;
    HeapCounting& operator=(const HeapCounting&) = delete;
};

// Bytes held now, counted from the first HeapCounting.
std::ptrdiff_t heapInUse();
// The most bytes held at once since the last resetHeapPeak() (or the start).
std::ptrdiff_t heapPeak();
// Starts a new peak from what is held now.
void resetHeapPeak();

}  // namespace kelvra::bench
