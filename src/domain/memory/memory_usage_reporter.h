#pragma once

#include <cstdint>

namespace kelvra {

// Where the memory manager's figures come from. Each reading is a byte count taken now, 0 when
// the figure cannot be read; none throws.
class MemoryUsageReporter {
public:
    virtual ~MemoryUsageReporter() = default;
    // Resident memory of this process.
    virtual std::uint64_t residentBytes() = 0;
    // Memory this process holds that the system cannot drop without writing it somewhere.
    virtual std::uint64_t footprintBytes() = 0;
    // Physical memory of the machine.
    virtual std::uint64_t systemRAMBytes() = 0;
    // Memory the machine has available for new use.
    virtual std::uint64_t availableBytes() = 0;
};

}  // namespace kelvra
