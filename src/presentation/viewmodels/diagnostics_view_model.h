#pragma once

// The state behind the diagnostics window: the log entries on show (newest first) and the
// category that filters them. One model lives for the whole run, so the filter and the last
// list survive closing and reopening the window. Lives on the GUI thread.

#include <QMetaType>
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/diagnostic_log_entry.h"

namespace kelvra {

class DiagnosticHistory;

class DiagnosticsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<kelvra::DiagnosticLogEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(
        std::optional<kelvra::LogCategory> categoryFilter READ categoryFilter NOTIFY categoryFilterChanged)

public:
    // Reads nothing from the log: entries start empty, the filter absent (every category).
    explicit DiagnosticsViewModel(std::shared_ptr<DiagnosticHistory> logger, QObject* parent = nullptr);
    ~DiagnosticsViewModel() override;

    const std::vector<DiagnosticLogEntry>& entries() const { return entries_; }
    const std::optional<LogCategory>& categoryFilter() const { return categoryFilter_; }

    // Sets the filter (none: every category), then refreshes. The list is fetched again even
    // when the filter did not change.
    void setFilter(std::optional<LogCategory> category);
    // Replaces entries with the log's entries for the current filter, newest first (loading the
    // log first when it has not been loaded in this run).
    void refresh();
    // Deletes the whole log, then refreshes. The filter stays.
    void clear();
    // The whole log as text, oldest first, whatever the filter.
    std::string exportText();

signals:
    // Emitted only when the new value differs from the old one.
    void entriesChanged();
    void categoryFilterChanged();

private:
    void setEntries(std::vector<DiagnosticLogEntry> entries);

    std::shared_ptr<DiagnosticHistory> logger_;
    std::vector<DiagnosticLogEntry> entries_;
    std::optional<LogCategory> categoryFilter_;
};

}  // namespace kelvra

Q_DECLARE_METATYPE(kelvra::DiagnosticLogEntry)
Q_DECLARE_METATYPE(std::vector<kelvra::DiagnosticLogEntry>)
Q_DECLARE_METATYPE(std::optional<kelvra::LogCategory>)
