/*
 * Replaces the global operator new and delete with versions over malloc and free that, while a
 * scope counter is above zero, add or subtract each block's size in a running total and raise its
 * peak. The counters are shared by all threads, hence the atomics.
 */
#include "support/heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> gScopes{0};
std::atomic<std::ptrdiff_t> gCurrent{0};
std::atomic<std::ptrdiff_t> gPeak{0};

void count(void* p, int sign) {
    const auto size = static_cast<std::ptrdiff_t>(::malloc_usable_size(p));
    const std::ptrdiff_t now = gCurrent.fetch_add(sign * size) + sign * size;
    std::ptrdiff_t peak = gPeak.load();
    // A failed exchange reloads `peak`, so the loop ends once this figure is stored or another
    // thread has stored one at least as high.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t size) {
    // malloc(0) may return null, which would look like a failure here.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (gScopes.load(std::memory_order_relaxed) > 0) count(p, 1);
    return p;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    // A block made before the counting began and freed within it lowers what is held.
    if (gScopes.load(std::memory_order_relaxed) > 0) count(p, -1);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace kelvra::bench {

HeapCounting::HeapCounting() {
    gScopes.fetch_add(1);
}

HeapCounting::~HeapCounting() {
    gScopes.fetch_sub(1);
}

std::ptrdiff_t heapInUse() {
    return gCurrent.load();
}

std::ptrdiff_t heapPeak() {
    return gPeak.load();
}

void resetHeapPeak() {
    gPeak.store(gCurrent.load());
}

}  // namespace kelvra::bench
