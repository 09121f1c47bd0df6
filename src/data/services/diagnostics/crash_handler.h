#pragma once

// Writes uncaught C++ exceptions to the diagnostic crash file, synchronously, on the thread that
// reports them. Only exceptions are covered: no signal handlers are installed.

#include <string>
#include <vector>

namespace kelvra {

class CrashHandler {
public:
    CrashHandler() = delete;

    // Installs a terminate handler that records the exception being thrown (when there is one)
    // through DiagnosticLogger::recordCrash with no crash-file location, then hands over to the
    // handler that was installed before (the runtime's, which prints and aborts).
    static void install();

    // Records the exception currently being handled (inside a catch block or the terminate
    // handler): its demangled type name, what() for standard exceptions (else the empty text)
    // and the current call stack. Does nothing when no exception is being handled.
    static void recordCurrentException();

    // The current call stack, one text per frame, innermost first.
    static std::vector<std::string> currentStack();
};

}  // namespace kelvra
