#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/entities/diagnostic_log_entry.h"
#include "domain/entities/enums.h"

namespace kelvra {

// The entries the diagnostic log keeps, as the diagnostics window reads them. Safe from any
// thread; nothing here reports a failure (an unreadable log gives no entries).
class DiagnosticHistory {
public:
    virtual ~DiagnosticHistory() = default;

    // The entries of `category` (all when none), newest first, loading the log first when it
    // has not been loaded in this run.
    virtual std::vector<DiagnosticLogEntry> entries(std::optional<LogCategory> category = std::nullopt) = 0;
    // Forgets every entry and deletes the log's files.
    virtual void clear() = 0;
    // Every entry as readable text, oldest first, one line per entry.
    virtual std::string exportText() = 0;
};

}  // namespace kelvra
