#include "data/services/diagnostics/crash_handler.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "data/services/diagnostics/diagnostic_logger.h"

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

[[noreturn]] void onTerminate() {
    // A second terminate while recording (or from another thread) goes straight on.
    if (!terminating.exchange(true)) {
        try {
            CrashHandler::recordCurrentException();
        } catch (...) {
        }
    }
    if (previousHandler) previousHandler();
    std::abort();
}

}  // namespace

void CrashHandler::install() {
    if (installed.exchange(true)) return;
    previousHandler = std::set_terminate(onTerminate);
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
    }
    DiagnosticLogger::recordCrash(name, reason, currentStack());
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
