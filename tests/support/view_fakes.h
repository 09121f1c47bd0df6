#pragma once

#include <QString>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "presentation/design/dialogs.h"
#include "support/memory_event_repository.h"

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

}  // namespace kelvra::test
