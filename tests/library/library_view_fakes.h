#pragma once

#include <string>
#include <vector>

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
        // Only a tour that ran out starts over: with 7 tips, index 7 goes back to 0, while index 4
        // stays.
        if (index >= tips) index = 0;
        dismissed = false;
        emit changed();
    }
    // Takes both values unchecked and emits even when neither differs.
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

}  // namespace kelvra::test::library
