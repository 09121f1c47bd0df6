#pragma once

#include <QString>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "domain/repositories/analytics_event_repository.h"
#include "presentation/design/dialogs.h"

namespace kelvra::test {

// A save panel that answers what the test set, and remembers what it was asked.
class FakeFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(QWidget*, const SaveFileRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::optional<QString> answer;
    std::vector<SaveFileRequest> requests;
};

// A confirmation that answers what the test set, and remembers what it was asked.
class FakeConfirmations final : public Confirmations {
public:
    bool confirm(QWidget*, const ConfirmationRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    bool answer = false;
    std::vector<ConfirmationRequest> requests;
};

// Usage events in memory, newest first, with times the test chooses.
class MemoryEventRepository final : public AnalyticsEventRepository {
public:
    void record(const std::string& eventType, const std::map<std::string, std::string>& metadata) override {
        AnalyticsRecord r{Uuid::random(), eventType, metadata, clock};
        clock += std::chrono::seconds(1);
        rows.insert(rows.begin(), r);
    }
    std::vector<AnalyticsRecord> fetchAll() override { return rows; }
    void reset() override {
        if (failReset) throw std::runtime_error("store is read-only");
        rows.clear();
    }
    std::vector<AnalyticsRecord> rows;
    TimePoint clock = fromReferenceSeconds(800000000.0);
    bool failReset = false;
};

}  // namespace kelvra::test
