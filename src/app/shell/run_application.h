#pragma once

// The application's run once the process has its QApplication: one copy per store, then the
// container, the main window and the event loop.

#include <QStringList>

#include "app/container/di_container.h"

namespace kelvra {

// Runs the application with its launch `arguments` (the program's name first) over the store they
// choose, and returns the exit status. A launch over a store that a copy of this user's already
// runs hands the arguments to it and returns 0. A launch that cannot own the store (another
// process holds its lock) and finds no copy to hand over to says so with the store's own text and
// returns 1. Either way it builds no container, opens no window of the library and sends nothing.
int runApplication(const QStringList& arguments, DIContainer::Environment environment);

}  // namespace kelvra
