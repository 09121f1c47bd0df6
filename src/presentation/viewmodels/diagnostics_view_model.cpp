/*
 * Keeps the shown entries in step with the log: setFilter and clear both end in refresh, which
 * re-reads the log under the current filter and leaves it to setEntries to signal a real change.
 */
#include "presentation/viewmodels/diagnostics_view_model.h"

#include "domain/repositories/diagnostic_history.h"

namespace kelvra {

DiagnosticsViewModel::DiagnosticsViewModel(std::shared_ptr<DiagnosticHistory> logger, QObject* parent)
    : QObject(parent), logger_(std::move(logger)) {}

DiagnosticsViewModel::~DiagnosticsViewModel() = default;

void DiagnosticsViewModel::setFilter(std::optional<LogCategory> category) {
    if (categoryFilter_ != category) {
        categoryFilter_ = category;
        emit categoryFilterChanged();
    }
    refresh();
}

void DiagnosticsViewModel::refresh() {
    // Without a logger the entries stay as they are.
    if (!logger_) return;
    setEntries(logger_->entries(categoryFilter_));
}

void DiagnosticsViewModel::clear() {
    if (logger_) logger_->clear();
    refresh();
}

std::string DiagnosticsViewModel::exportText() {
    return logger_ ? logger_->exportText() : std::string();
}

void DiagnosticsViewModel::setEntries(std::vector<DiagnosticLogEntry> entries) {
    // Compared by value, so re-reading an unchanged log stays silent.
    if (entries == entries_) return;
    entries_ = std::move(entries);
    emit entriesChanged();
}

}  // namespace kelvra
