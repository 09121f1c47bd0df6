#pragma once

#include <functional>
#include <string>
#include <vector>

#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/workspace/board_exports.h"
#include "presentation/viewmodels/workspace/guided_tour.h"

namespace kelvra::test::library {

// A tour of `tips` tips at a chosen state; resuming behaves as the onboarding model does.
class FakeGuidedTour final : public GuidedTour {
public:
    int index = 0;
    int tips = 7;
    bool dismissed = false;
    int resumes = 0;

    int tipIndex() const override { return index; }
    int tipCount() const override { return tips; }
    bool isDismissed() const override { return dismissed; }
    void resumeTour() override {
        ++resumes;
        if (index >= tips) index = 0;
        dismissed = false;
        emit changed();
    }
    void set(int tip, bool hidden) {
        index = tip;
        dismissed = hidden;
        emit changed();
    }
};

// Records the exports asked for.
class FakeBoardExports final : public BoardExports {
public:
    std::vector<std::string> calls;
    void exportMapPDF(const Uuid& graphId, const std::optional<Uuid>& nodeId) override {
        calls.push_back("pdf " + graphId.toString() + (nodeId ? " node" : ""));
    }
    void exportMapMarkdown(const Uuid& graphId, const std::optional<Uuid>& nodeId) override {
        calls.push_back("markdown " + graphId.toString() + (nodeId ? " node" : ""));
    }
    void exportBoardJSON(const Uuid& graphId) override { calls.push_back("json " + graphId.toString()); }
};

// A confirmation that answers what the test set, remembers what it was asked, and runs `during`
// while the alert is up.
class ScriptedConfirmations final : public Confirmations {
public:
    bool answer = false;
    std::vector<ConfirmationRequest> requests;
    std::function<void()> during;
    bool confirm(QWidget*, const ConfirmationRequest& request) override {
        requests.push_back(request);
        if (during) during();
        return answer;
    }
};

}  // namespace kelvra::test::library
