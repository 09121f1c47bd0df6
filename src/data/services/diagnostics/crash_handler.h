#pragma once

// Writes uncaught C++ exceptions and fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) to the
// diagnostic crash file, synchronously, on the thread that reports them. A signal's record is
// written with async-signal-safe calls only; its details are the raw frame addresses.

#include <string>
#include <vector>

namespace kelvra {

class CrashHandler {
public:
    CrashHandler() = delete;

    // Installs a terminate handler that records the exception being thrown (when there is one)
    // through DiagnosticLogger::recordCrash with no crash-file location, then hands over to the
    // handler that was installed before (the runtime's, which prints and aborts). Also installs
    // one-shot handlers of the fatal signals that append "Fatal signal: SIGSEGV" (and so on) to
    // "crashes.jsonl" beside defaultFileURL(), as known at install time, then raise the signal
    // again. An abort raised by the terminate handler is recorded once, as the exception.
    static void install();

    // Records the exception currently being handled (inside a catch block or the terminate
    // handler): its demangled type name, what() for standard exceptions (else the empty text)
    // and the current call stack. Does nothing when no exception is being handled.
    static void recordCurrentException();

    // Records the exception being handled as the process's one crash record and aborts (the abort
    // itself is then not recorded again).
    [[noreturn]] static void recordCurrentExceptionAndAbort();

    // The current call stack, one text per frame, innermost first.
    static std::vector<std::string> currentStack();
};

}  // namespace kelvra
