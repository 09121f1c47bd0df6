#include "support/heap_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> gCurrent{0};
std::atomic<std::size_t> gPeak{0};
constexpr std::size_t kHeader = 16;  // keeps the block's size; keeps malloc's alignment

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size + kHeader);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    const std::size_t now = gCurrent.fetch_add(size) + size;
    std::size_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + kHeader;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - kHeader;
    gCurrent.fetch_sub(*reinterpret_cast<std::size_t*>(base));
    std::free(base);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace kelvra::bench {

std::size_t heapInUse() {
    return gCurrent.load();
}

std::size_t heapPeak() {
    return gPeak.load();
}

void resetHeapPeak() {
    gPeak.store(gCurrent.load());
}

}  // namespace kelvra::bench
