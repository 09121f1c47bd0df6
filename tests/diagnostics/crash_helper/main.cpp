// Usage: kelvra_diagnostics_crash_helper MODE
//   runtime  - an uncaught std::runtime_error (its message holds a bearer credential)
//   int      - an uncaught int (no reason text)
//   custom   - an uncaught exception of a namespaced class of our own
//   slot     - a std::logic_error escaping a slot run by the event loop
//   segv     - a segmentation fault
//   abort    - abort() without an exception (as a failed assertion or a fatal Qt message)
#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/crash_reporting_application.h"
#include "data/services/diagnostics/crash_handler.h"

namespace helper {
struct ParseFailure : std::exception {
    const char* what() const noexcept override { return "could not parse the board"; }
};
}  // namespace helper

int main(int argc, char** argv) {
    // The crash is expected: no core file.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    kelvra::CrashHandler::install();
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "runtime") == 0) throw std::runtime_error("boom: Bearer abcdefghijklmnopqrst");
    if (std::strcmp(mode, "int") == 0) throw 42;
    if (std::strcmp(mode, "custom") == 0) throw helper::ParseFailure();
    if (std::strcmp(mode, "segv") == 0) std::raise(SIGSEGV);
    if (std::strcmp(mode, "abort") == 0) std::abort();
    if (std::strcmp(mode, "slot") == 0) {
        kelvra::CrashReportingApplication<QCoreApplication> app(argc, argv);
        QTimer::singleShot(0, &app, [] { throw std::logic_error("slot failed"); });
        return app.exec();
    }
    return 0;
}
