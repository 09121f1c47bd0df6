#pragma once

#include <optional>
#include <string>

#include "domain/entities/enums.h"

namespace kelvra {

// The application's record of failures and notable events, as the domain writes to it (the data
// layer's DiagnosticLogger keeps it in a file). Safe from any thread.
class DiagnosticLog {
public:
    virtual ~DiagnosticLog() = default;

    // Records one entry; secrets in the texts are scrubbed before anything is kept. A failure to
    // keep it is never reported to the caller.
    virtual void log(LogLevel level, LogCategory category, const std::string& message,
                     const std::optional<std::string>& details) = 0;
};

}  // namespace kelvra
