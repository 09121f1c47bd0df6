/*
 * Puts four separate models behind the one interface the detail panel reads. Getters and commands
 * are forwarded as they are called, and the models' change signals come out as a single `changed`
 * signal that names the field to read again. The value kept here is the manual-child message,
 * because it has two sources: the edits model's own signal and the callback of an add made through
 * this object. Both go through setManualChildError, which announces real differences and drops
 * repeats.
 */
#include "presentation/views/detail/node_detail_panel_model.h"

#include <QPointer>

#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/viewmodels/node_detail/node_detail_view_model.h"

namespace kelvra {

// The message is copied from the edits model before any connection is made, so a refusal already
// standing there shows on the first read. The connections use `this` as their context object, so
// Qt drops them when this object goes and the captured `this` cannot be called afterwards.
NodeDetailPanelModel::NodeDetailPanelModel(NodeDetailViewModel& model, ConceptQuizModel& quiz,
                                           ConceptNotesModel& notes, ConceptEditsModel& edits,
                                           QObject* parent)
    : DetailPanelModel(parent),
      model_(model),
      quiz_(quiz),
      notes_(notes),
      edits_(edits),
      manualChildError_(edits.manualChildError()) {
    using VM = NodeDetailViewModel;
    // Takes signals without parameters, since the listener reads the new value through the getter.
    // `field` is captured by value because the lambda outlives this call.
    const auto pass = [this](void (VM::*signal)(), DetailField field) {
        connect(&model_, signal, this, [this, field] { emit changed(field); });
    };
    connect(&model_.selection(), &SelectedConcept::nodeIdChanged, this, [this] {
        // A message of an add under the concept left goes with it.
        setManualChildError(edits_.manualChildError());
        // Emitted after the message has been brought in line with the edits model, so a listener
        // that reads everything again on nodeId gets the current one. If the message did change,
        // manualChildError is announced before nodeId.
        emit changed(DetailField::nodeId);
    });
    connect(&model_.selection(), &SelectedConcept::nodeChanged, this,
            [this] { emit changed(DetailField::node); });
    pass(&VM::contentChanged, DetailField::content);
    pass(&VM::breadcrumbChanged, DetailField::breadcrumb);
    pass(&VM::selectedTabChanged, DetailField::selectedTab);
    pass(&VM::titleDraftChanged, DetailField::titleDraft);
    const auto passQuiz = [this](void (ConceptQuizModel::*signal)(), DetailField field) {
        connect(&quiz_, signal, this, [this, field] { emit changed(field); });
    };
    passQuiz(&ConceptQuizModel::quizSetChanged, DetailField::quizSet);
    passQuiz(&ConceptQuizModel::quizIndexChanged, DetailField::quizIndex);
    passQuiz(&ConceptQuizModel::generatingQuizChanged, DetailField::generatingQuiz);
    passQuiz(&ConceptQuizModel::quizErrorChanged, DetailField::quizError);
    pass(&VM::childrenChanged, DetailField::children);
    pass(&VM::generatingChanged, DetailField::generating);
    pass(&VM::errorMessageChanged, DetailField::errorMessage);
    connect(&notes_, &ConceptNotesModel::noteDraftChanged, this,
            [this] { emit changed(DetailField::noteDraft); });
    connect(&edits_, &ConceptEditsModel::manualChildErrorChanged, this,
            [this] { setManualChildError(edits_.manualChildError()); });
}

const std::optional<Uuid>& NodeDetailPanelModel::nodeId() const {
    return model_.nodeId();
}
const std::optional<NodeInfo>& NodeDetailPanelModel::node() const {
    return model_.node();
}
const std::optional<std::string>& NodeDetailPanelModel::content() const {
    return model_.content();
}
const std::vector<BreadcrumbSegment>& NodeDetailPanelModel::breadcrumb() const {
    return model_.breadcrumb();
}
DetailTab NodeDetailPanelModel::selectedTab() const {
    return model_.selectedTab();
}
const std::string& NodeDetailPanelModel::titleDraft() const {
    return model_.titleDraft();
}
bool NodeDetailPanelModel::quizzesEnabled() const {
    return quiz_.quizzesEnabled();
}
std::optional<std::string> NodeDetailPanelModel::quizBadge() const {
    return quiz_.quizBadge();
}
const std::optional<QuizSet>& NodeDetailPanelModel::quizSet() const {
    return quiz_.quizSet();
}
std::int64_t NodeDetailPanelModel::quizIndex() const {
    return quiz_.quizIndex();
}
bool NodeDetailPanelModel::isGeneratingQuiz() const {
    return quiz_.isGeneratingQuiz();
}
const std::optional<std::string>& NodeDetailPanelModel::quizError() const {
    return quiz_.quizError();
}
const std::vector<NodeInfo>& NodeDetailPanelModel::children() const {
    return model_.children();
}
bool NodeDetailPanelModel::isGenerating() const {
    return model_.isGenerating();
}
const std::optional<std::string>& NodeDetailPanelModel::manualChildError() const {
    return manualChildError_;
}
const std::optional<std::string>& NodeDetailPanelModel::errorMessage() const {
    return model_.errorMessage();
}
const std::string& NodeDetailPanelModel::noteDraft() const {
    return notes_.noteDraft();
}

void NodeDetailPanelModel::setSelectedTab(DetailTab tab) {
    model_.setSelectedTab(tab);
}
void NodeDetailPanelModel::setTitleDraft(std::string text) {
    model_.setTitleDraft(std::move(text));
}
void NodeDetailPanelModel::setNoteDraft(std::string text) {
    notes_.setNoteDraft(std::move(text));
}
void NodeDetailPanelModel::rename(const Uuid& nodeId, const std::string& title) {
    edits_.rename(nodeId, title);
}
void NodeDetailPanelModel::toggleFlag(const Uuid& nodeId) {
    edits_.toggleFlag(nodeId);
}
void NodeDetailPanelModel::regenerate() {
    model_.regenerate();
}
void NodeDetailPanelModel::updateNote(std::string text) {
    notes_.updateNote(std::move(text));
}
void NodeDetailPanelModel::generateQuiz() {
    quiz_.generateQuiz();
}
void NodeDetailPanelModel::selectAnswer(std::int64_t question, std::int64_t option) {
    quiz_.selectAnswer(question, option);
}
void NodeDetailPanelModel::replayQuiz() {
    quiz_.replayQuiz();
}
void NodeDetailPanelModel::advanceQuiz(std::int64_t step) {
    quiz_.advanceQuiz(step);
}

// The selection at the time of the call decides the parent. The outcome comes back through the
// callback: a text is a refusal, and no value clears the message left by an earlier one.
void NodeDetailPanelModel::addManualChild(const std::string& title,
                                          std::function<void(std::optional<std::string>)> onResult) {
    const auto& parent = model_.nodeId();
    // With no concept selected nothing is added and `onResult` is not called.
    if (!parent) return;
    // Becomes null when this object is destroyed, so an outcome that arrives later skips the
    // message but still reaches the caller.
    QPointer<NodeDetailPanelModel> self(this);
    edits_.addManualChild(*parent, title,
                          [self, onResult = std::move(onResult)](std::optional<std::string> refusal) {
                              // Takes a copy, and has to come first: the next line moves the text
                              // out of `refusal`.
                              if (self) self->setManualChildError(refusal);
                              if (onResult) onResult(std::move(refusal));
                          });
}

void NodeDetailPanelModel::setManualChildError(std::optional<std::string> text) {
    // Two empty values count as equal too. A refusal that arrives both by the edits model's signal
    // and by the callback therefore causes one `changed`, not two.
    if (manualChildError_ == text) return;
    manualChildError_ = std::move(text);
    emit changed(DetailField::manualChildError);
}

}  // namespace kelvra
