#pragma once

#include "presentation/views/detail/detail_panel_model.h"

namespace kelvra {

class ConceptEditsModel;
class ConceptNotesModel;
class ConceptQuizModel;
class NodeDetailViewModel;

// The detail panel's model over the run's NodeDetailViewModel: its state read through, each of
// its change signals passed on as the panel's field, its operations called. A child added by hand
// reports its outcome to the caller and keeps the refusal (or none) as the manual-child message.
class NodeDetailPanelModel final : public DetailPanelModel {
    Q_OBJECT
public:
    // The models must outlive this object.
    NodeDetailPanelModel(NodeDetailViewModel& model, ConceptQuizModel& quiz, ConceptNotesModel& notes,
                         ConceptEditsModel& edits, QObject* parent = nullptr);

    const std::optional<Uuid>& nodeId() const override;
    const std::optional<NodeInfo>& node() const override;
    const std::optional<std::string>& content() const override;
    const std::vector<BreadcrumbSegment>& breadcrumb() const override;
    DetailTab selectedTab() const override;
    const std::string& titleDraft() const override;
    bool quizzesEnabled() const override;
    std::optional<std::string> quizBadge() const override;
    const std::optional<QuizSet>& quizSet() const override;
    std::int64_t quizIndex() const override;
    bool isGeneratingQuiz() const override;
    const std::optional<std::string>& quizError() const override;
    const std::vector<NodeInfo>& children() const override;
    bool isGenerating() const override;
    const std::optional<std::string>& manualChildError() const override;
    const std::optional<std::string>& errorMessage() const override;
    const std::string& noteDraft() const override;

    void setSelectedTab(DetailTab tab) override;
    void setTitleDraft(std::string text) override;
    void setNoteDraft(std::string text) override;
    void rename(const Uuid& nodeId, const std::string& title) override;
    void toggleFlag(const Uuid& nodeId) override;
    void regenerate() override;
    void updateNote(std::string text) override;
    void generateQuiz() override;
    void selectAnswer(std::int64_t question, std::int64_t option) override;
    void replayQuiz() override;
    void advanceQuiz(std::int64_t step) override;
    void addManualChild(const std::string& title,
                        std::function<void(std::optional<std::string>)> onResult) override;

private:
    void setManualChildError(std::optional<std::string> text);

    NodeDetailViewModel& model_;
    ConceptQuizModel& quiz_;
    ConceptNotesModel& notes_;
    ConceptEditsModel& edits_;
    // The model's own message, followed, and the outcome of the adds made here.
    std::optional<std::string> manualChildError_;
};

}  // namespace kelvra
