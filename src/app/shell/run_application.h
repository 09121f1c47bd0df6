#pragma once

// The application's run once the process has its QApplication: one copy per store, then the
// container, the main window and the event loop.

#include <QStringList>

#include "app/container/di_container.h"

namespace kelvra {

// Runs the application with its launch `arguments` (the program's name first) over the store they
// choose, and returns the exit status. A launch over a store that a copy of this user's already
// runs hands the arguments to it and returns 0. A launch that finds the copy over the store
// ending (its window gone, its work letting go of the store) waits for it and then runs as the
// next copy; one that cannot own the store (another process holds its lock, or the ending copy
// did not go within a few seconds) and finds no copy to hand over to says so and returns 1, and
// no later launch hands over to it meanwhile. Either way it builds no container, opens no window
// of the library and sends nothing. Once the window has gone, the run returns when the work it
// started has ended.
int runApplication(const QStringList& arguments, DIContainer::Environment environment);

}  // namespace kelvra
