#pragma once

// Giving memory back to the system after long work: the C library keeps the blocks a program
// freed for its own later use, so a process that once held much stays that large until it ends.

namespace kelvra::memory {

// Returns the heap's free memory to the system as far as the C library allows (glibc: every
// arena trimmed); nothing elsewhere. Costs a walk over the free blocks: call it once work ends.
void returnFreedMemory();

}  // namespace kelvra::memory
