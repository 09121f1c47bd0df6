#pragma once

#include "domain/memory/memory_manager.h"

namespace kelvra {

// The system's memory pressure, read when asked (the monitor polls it). Never throws: a level
// that cannot be read is nominal.
class MemoryPressureSource {
public:
    virtual ~MemoryPressureSource() = default;
    virtual MemoryManager::Pressure currentLevel() = 0;
};

}  // namespace kelvra
