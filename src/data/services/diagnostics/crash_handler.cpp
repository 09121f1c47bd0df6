#include "data/services/diagnostics/crash_handler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "data/services/diagnostics/diagnostic_logger.h"
#include "domain/entities/diagnostic_log_entry.h"

namespace kelvra {

namespace {

std::terminate_handler previousHandler = nullptr;
std::atomic<bool> installed{false};
std::atomic<bool> terminating{false};

std::string demangle(const char* symbol) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(symbol);
}

// "binary(mangled+0x1f) [0x…]" with the mangled name made readable.
std::string readableFrame(const char* raw) {
    std::string frame(raw);
    std::size_t open = frame.find('(');
    std::size_t plus = frame.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return frame;
    std::string symbol = frame.substr(open + 1, plus - open - 1);
    if (symbol.rfind("_Z", 0) != 0) return frame;
    return frame.substr(0, open + 1) + demangle(symbol.c_str()) + frame.substr(plus);
}

// Fatal signals. Their records are encoded when the handler is installed, so the handler itself
// only formats digits and calls write(2): nothing in it allocates or takes a lock.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* kStackMarker = "@@STACK@@";
constexpr int kMaxFrames = 64;

// One record, cut where the handler puts the time and the stack frames.
struct SignalRecord {
    int signal = 0;
    std::string beforeTime;
    std::string beforeStack;
    std::string afterStack;
};

// Built once at install and only read afterwards.
std::vector<SignalRecord>* signalRecords = nullptr;
std::string* signalCrashFile = nullptr;
alignas(16) char alternateStack[64 * 1024];

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

std::optional<SignalRecord> encodeSignalRecord(int signal) {
    DiagnosticLogEntry entry;
    entry.id = Uuid::random();
    entry.timestamp = fromReferenceSeconds(0);
    entry.level = LogLevel::error;
    entry.category = LogCategory::app;
    entry.message = std::string("Fatal signal: ") + signalName(signal);
    entry.details = kStackMarker;
    const std::optional<std::string> line = encodeLogLine(entry);
    if (!line) return std::nullopt;
    const std::string timeKey = "\"timestamp\":";
    const std::size_t timeAt = line->find(timeKey);
    const std::size_t stackAt = line->find(kStackMarker);
    if (timeAt == std::string::npos || stackAt == std::string::npos) return std::nullopt;
    const std::size_t numberAt = timeAt + timeKey.size();
    const std::size_t numberEnd = line->find(',', numberAt);
    if (numberEnd == std::string::npos || numberEnd > stackAt) return std::nullopt;
    return SignalRecord{signal, line->substr(0, numberAt), line->substr(numberEnd, stackAt - numberEnd),
                        line->substr(stackAt + std::strlen(kStackMarker))};
}

// A small fixed buffer the handler fills with text and digits.
struct SignalText {
    char data[4096];
    std::size_t size = 0;

    void add(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length && size < sizeof data; ++i) data[size++] = text[i];
    }
    void add(const std::string& text) { add(text.data(), text.size()); }
    void addNumber(unsigned long long value, int minDigits, int base = 10) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % static_cast<unsigned>(base)];
            value /= static_cast<unsigned>(base);
        } while (value > 0 && n < 32);
        while (n < minDigits && n < 32) digits[n++] = '0';
        while (n > 0 && size < sizeof data) data[size++] = digits[--n];
    }
};

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeSignalRecord(int signal) {
    if (!signalRecords || !signalCrashFile) return;
    const SignalRecord* record = nullptr;
    for (const SignalRecord& r : *signalRecords)
        if (r.signal == signal) record = &r;
    if (!record) return;

    SignalText text;
    // A line of its own, also after a torn write; the reader skips the empty line.
    text.add("\n", 1);
    text.add(record->beforeTime);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds since the start of 2001, as the log stores its times.
    constexpr long long kReferenceEpoch = 978307200;
    const long long seconds = static_cast<long long>(now.tv_sec) - kReferenceEpoch;
    if (seconds < 0) text.add("-", 1);
    text.addNumber(static_cast<unsigned long long>(seconds < 0 ? -seconds : seconds), 1);
    text.add(".", 1);
    text.addNumber(static_cast<unsigned long long>(now.tv_nsec / 1000), 6);
    text.add(record->beforeStack);
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // Frames 0 and 1 are this function and the handler.
    for (int i = 2; i < count; ++i) {
        if (i > 2) text.add("\\n", 2);
        text.add("0x", 2);
        text.addNumber(reinterpret_cast<std::uintptr_t>(frames[i]), 1, 16);
    }
    text.add(record->afterStack);
    text.add("\n", 1);

    const int fd =
        ::open(signalCrashFile->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, text.data, text.size);
    ::close(fd);
}

void onFatalSignal(int signal) {
    // An abort that the terminate handler raised is already on record.
    if (!terminating.exchange(true)) writeSignalRecord(signal);
    // The handler was installed to run once: the signal raised again ends the process as it would
    // have without us (and leaves a core where the system keeps them).
    ::raise(signal);
}

void installSignalHandlers() {
    const std::optional<std::filesystem::path> logFile = DiagnosticLogger::defaultFileURL();
    if (!logFile) return;
    auto* records = new std::vector<SignalRecord>();
    for (int signal : kFatalSignals)
        if (auto record = encodeSignalRecord(signal)) records->push_back(std::move(*record));
    signalRecords = records;
    signalCrashFile = new std::string((logFile->parent_path() / "crashes.jsonl").string());
    // The first backtrace loads the unwinder; after that it neither allocates nor locks.
    void* warm[2];
    ::backtrace(warm, 2);

    stack_t altStack{};
    altStack.ss_sp = alternateStack;
    altStack.ss_size = sizeof alternateStack;
    ::sigaltstack(&altStack, nullptr);  // without it a stack overflow dies unrecorded
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

[[noreturn]] void onTerminate() {
    // A second terminate while recording (or from another thread) goes straight on.
    if (!terminating.exchange(true)) {
        try {
            CrashHandler::recordCurrentException();
        } catch (...) {
            // the record is best effort: the process ends below whatever happened
        }
    }
    if (previousHandler) previousHandler();
    std::abort();
}

}  // namespace

void CrashHandler::install() {
    if (installed.exchange(true)) return;
    previousHandler = std::set_terminate(onTerminate);
    installSignalHandlers();
}

void CrashHandler::recordCurrentException() {
    std::exception_ptr current = std::current_exception();
    if (!current) return;
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string name = type ? demangle(type->name()) : std::string("unknown exception");
    std::string reason;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        // not a standard exception: the record keeps its type name without a reason
    }
    DiagnosticLogger::recordCrash(name, reason, currentStack());
}

void CrashHandler::recordCurrentExceptionAndAbort() {
    if (!terminating.exchange(true)) {
        try {
            recordCurrentException();
        } catch (...) {
            // the process ends here either way; a record that cannot be written is lost
        }
    }
    std::abort();
}

std::vector<std::string> CrashHandler::currentStack() {
    void* frames[128];
    int count = ::backtrace(frames, 128);
    std::vector<std::string> out;
    if (count <= 0) return out;
    std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
    if (!symbols) return out;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i) out.push_back(readableFrame(symbols.get()[i]));
    return out;
}

}  // namespace kelvra
