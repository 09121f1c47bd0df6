#pragma once

class QThreadPool;

namespace kelvra {

// Gives a thread pool room for work that waits. The view models' tasks wait on the network and
// the disk as much as they compute, and Qt sizes a pool by the number of processors: on a
// two-core machine two slow answers would hold up every other task (a store read, a second
// request) until they came.
void widenForWaitingWork(QThreadPool& pool);

// The same for the application's shared pool, where the view models run their tasks. Call once,
// after the application object is made.
void widenSharedPool();

}  // namespace kelvra
