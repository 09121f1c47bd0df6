/*
 * Stands in for the detail panel's model so that a view can be tested without the real one. The
 * test puts state into public fields, the view reads them through the overridden getters, and the
 * view's calls land in the recording lists and counters. Changes made through set() emit
 * changed(), while assigning a field directly is silent. The quiz operations also update the quiz
 * state, so a view sees the result of its own call. quizOf() builds quiz data to start from.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "presentation/views/detail/detail_panel_model.h"

namespace kelvra::test {

// A detail panel model whose state the test sets field by field (each setter announces only a
// real change) and which records every operation asked of it. Answers, paging and replay act
// on the quiz as the real model does; adding a child answers with `refusal` (none: added).
class FakeDetailPanelModel final : public DetailPanelModel {
public:
    // ---- state the test sets
    std::optional<Uuid> nodeId_;
    std::optional<NodeInfo> node_;
    std::optional<std::string> content_;
    std::vector<BreadcrumbSegment> breadcrumb_;
    DetailTab selectedTab_ = DetailTab::concept_;
    std::string titleDraft_;
    bool quizzesEnabled_ = true;
    std::optional<QuizSet> quizSet_;
    std::int64_t quizIndex_ = 0;
    bool generatingQuiz_ = false;
    std::optional<std::string> quizError_;
    std::vector<NodeInfo> children_;
    bool generating_ = false;
    std::optional<std::string> manualChildError_;
    std::optional<std::string> errorMessage_;
    std::string noteDraft_;

    // ---- what was asked
    std::vector<std::pair<Uuid, std::string>> renames;
    std::vector<Uuid> flagToggles;
    int regenerations = 0;
    std::vector<std::string> noteUpdates;
    int quizGenerations = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> answers;
    std::vector<std::int64_t> quizSteps;
    int replays = 0;
    std::vector<std::string> addedTitles;
    std::optional<std::string> refusal;

    // The field is stored before the signal goes out, so a listener that calls the getter already
    // sees the new value. T is deduced from both the field and the value, which must therefore
    // have exactly the same type; that is why callers wrap values in std::optional or write
    // std::int64_t{0}.
    template <class T>
    void set(T& field, T value, DetailField which) {
        if (field == value) return;
        field = std::move(value);
        emit changed(which);
    }
    // Announces the id, then the title draft, then the node. The node goes last because it is
    // moved from, after its id and title have been read. During the first two signals node() still
    // returns the previous node.
    void showNode(NodeInfo node) {
        set(nodeId_, std::optional(node.id), DetailField::nodeId);
        set(titleDraft_, node.title, DetailField::titleDraft);
        set(node_, std::optional(std::move(node)), DetailField::node);
    }

    const std::optional<Uuid>& nodeId() const override { return nodeId_; }
    const std::optional<NodeInfo>& node() const override { return node_; }
    const std::optional<std::string>& content() const override { return content_; }
    const std::vector<BreadcrumbSegment>& breadcrumb() const override { return breadcrumb_; }
    DetailTab selectedTab() const override { return selectedTab_; }
    const std::string& titleDraft() const override { return titleDraft_; }
    bool quizzesEnabled() const override { return quizzesEnabled_; }
    // Worked out from the current quiz on each call, so there is no badge field to keep in step;
    // without a quiz there is no badge.
    std::optional<std::string> quizBadge() const override {
        return quizSet_ ? QuizScore::compute(*quizSet_).badge() : std::nullopt;
    }
    const std::optional<QuizSet>& quizSet() const override { return quizSet_; }
    std::int64_t quizIndex() const override { return quizIndex_; }
    bool isGeneratingQuiz() const override { return generatingQuiz_; }
    const std::optional<std::string>& quizError() const override { return quizError_; }
    const std::vector<NodeInfo>& children() const override { return children_; }
    bool isGenerating() const override { return generating_; }
    const std::optional<std::string>& manualChildError() const override { return manualChildError_; }
    const std::optional<std::string>& errorMessage() const override { return errorMessage_; }
    const std::string& noteDraft() const override { return noteDraft_; }

    void setSelectedTab(DetailTab tab) override { set(selectedTab_, tab, DetailField::selectedTab); }
    void setTitleDraft(std::string text) override {
        set(titleDraft_, std::move(text), DetailField::titleDraft);
    }
    void setNoteDraft(std::string text) override { set(noteDraft_, std::move(text), DetailField::noteDraft); }

    // Only recorded: the shown node and its title stay as they are until the test changes them.
    void rename(const Uuid& id, const std::string& title) override { renames.emplace_back(id, title); }
    void toggleFlag(const Uuid& id) override { flagToggles.push_back(id); }
    void regenerate() override { ++regenerations; }
    void updateNote(std::string text) override { noteUpdates.push_back(std::move(text)); }
    void generateQuiz() override {
        // Every call is counted, but only the first announces anything: the flag stays true until
        // the test clears it, and no quiz is produced here.
        ++quizGenerations;
        set(generatingQuiz_, true, DetailField::generatingQuiz);
    }
    void selectAnswer(std::int64_t question, std::int64_t option) override {
        answers.emplace_back(question, option);
        if (!quizSet_) return;
        // Works on a copy so that set() can compare it with the old quiz and announce the change.
        // The attempt is first brought to one slot per question: with three questions and no
        // attempt yet, answering question 1 with option 2 gives none, 2, none.
        auto quiz = *quizSet_;
        quiz.attempt.resize(quiz.questions.size());
        auto& slot = quiz.attempt[static_cast<std::size_t>(question)];
        // The first answer to a question stands. A later one is still listed in `answers` but
        // changes and announces nothing.
        if (slot) return;
        slot = option;
        set(quizSet_, std::optional(std::move(quiz)), DetailField::quizSet);
    }
    void replayQuiz() override {
        ++replays;
        if (!quizSet_) return;
        auto quiz = *quizSet_;
        // Empties every slot, so selectAnswer() accepts answers again. The cleared quiz is
        // announced before the index returns to 0.
        quiz.attempt.assign(quiz.questions.size(), std::nullopt);
        set(quizSet_, std::optional(std::move(quiz)), DetailField::quizSet);
        set(quizIndex_, std::int64_t{0}, DetailField::quizIndex);
    }
    void advanceQuiz(std::int64_t step) override {
        quizSteps.push_back(step);
        if (!quizSet_) return;
        // Stepping past either end stays on the end question: with three questions, index 2 and
        // step 1 give 2 again, so nothing is announced. `quizSteps` keeps the step as asked,
        // before clamping.
        const auto last = static_cast<std::int64_t>(quizSet_->questions.size()) - 1;
        set(quizIndex_, std::clamp<std::int64_t>(quizIndex_ + step, 0, last), DetailField::quizIndex);
    }
    void addManualChild(const std::string& title,
                        std::function<void(std::optional<std::string>)> onResult) override {
        // The error is set before the callback runs, so the callback already finds it in
        // manualChildError(). Without a refusal this clears an earlier error. `children_` is left
        // alone, so a test that expects the new child in the list adds it itself.
        addedTitles.push_back(title);
        set(manualChildError_, refusal, DetailField::manualChildError);
        if (onResult) onResult(refusal);
    }
};

// A quiz of `count` questions with four options each, the right one at position 1.
inline QuizSet quizOf(const Uuid& nodeId, int count) {
    QuizSet quiz;
    quiz.nodeId = nodeId;
    for (int i = 0; i < count; ++i) {
        quiz.questions.push_back(
            {"Which gas do plants take in for photosynthesis? (" + std::to_string(i + 1) + ")",
             {"Oxygen", "Carbon dioxide", "Nitrogen", "Helium"},
             1,
             "Plants fix carbon dioxide from the air into sugars in the Calvin cycle."});
    }
    // One empty slot per question, the same unanswered state that replayQuiz() restores.
    quiz.attempt.assign(static_cast<std::size_t>(count), std::nullopt);
    return quiz;
}

}  // namespace kelvra::test
