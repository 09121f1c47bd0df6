#include "presentation/views/detail/node_detail_panel_model.h"

#include <QPointer>

#include "presentation/viewmodels/node_detail/node_detail_view_model.h"

namespace kelvra {

NodeDetailPanelModel::NodeDetailPanelModel(NodeDetailViewModel& model, QObject* parent)
    : DetailPanelModel(parent), model_(model), manualChildError_(model.manualChildError()) {
    using VM = NodeDetailViewModel;
    const auto pass = [this](void (VM::*signal)(), DetailField field) {
        connect(&model_, signal, this, [this, field] { emit changed(field); });
    };
    connect(&model_.selection(), &SelectedConcept::nodeIdChanged, this, [this] {
        // A message of an add under the concept left goes with it.
        setManualChildError(model_.manualChildError());
        emit changed(DetailField::nodeId);
    });
    connect(&model_.selection(), &SelectedConcept::nodeChanged, this,
            [this] { emit changed(DetailField::node); });
    pass(&VM::contentChanged, DetailField::content);
    pass(&VM::breadcrumbChanged, DetailField::breadcrumb);
    pass(&VM::selectedTabChanged, DetailField::selectedTab);
    pass(&VM::titleDraftChanged, DetailField::titleDraft);
    pass(&VM::quizSetChanged, DetailField::quizSet);
    pass(&VM::quizIndexChanged, DetailField::quizIndex);
    pass(&VM::generatingQuizChanged, DetailField::generatingQuiz);
    pass(&VM::quizErrorChanged, DetailField::quizError);
    pass(&VM::childrenChanged, DetailField::children);
    pass(&VM::generatingChanged, DetailField::generating);
    pass(&VM::errorMessageChanged, DetailField::errorMessage);
    pass(&VM::noteDraftChanged, DetailField::noteDraft);
    connect(&model_, &VM::manualChildErrorChanged, this,
            [this] { setManualChildError(model_.manualChildError()); });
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
    return model_.quizzesEnabled();
}
std::optional<std::string> NodeDetailPanelModel::quizBadge() const {
    return model_.quizBadge();
}
const std::optional<QuizSet>& NodeDetailPanelModel::quizSet() const {
    return model_.quizSet();
}
std::int64_t NodeDetailPanelModel::quizIndex() const {
    return model_.quizIndex();
}
bool NodeDetailPanelModel::isGeneratingQuiz() const {
    return model_.isGeneratingQuiz();
}
const std::optional<std::string>& NodeDetailPanelModel::quizError() const {
    return model_.quizError();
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
    return model_.noteDraft();
}

void NodeDetailPanelModel::setSelectedTab(DetailTab tab) {
    model_.setSelectedTab(tab);
}
void NodeDetailPanelModel::setTitleDraft(std::string text) {
    model_.setTitleDraft(std::move(text));
}
void NodeDetailPanelModel::setNoteDraft(std::string text) {
    model_.setNoteDraft(std::move(text));
}
void NodeDetailPanelModel::rename(const Uuid& nodeId, const std::string& title) {
    model_.rename(nodeId, title);
}
void NodeDetailPanelModel::toggleFlag(const Uuid& nodeId) {
    model_.toggleFlag(nodeId);
}
void NodeDetailPanelModel::regenerate() {
    model_.regenerate();
}
void NodeDetailPanelModel::updateNote(std::string text) {
    model_.updateNote(std::move(text));
}
void NodeDetailPanelModel::generateQuiz() {
    model_.generateQuiz();
}
void NodeDetailPanelModel::selectAnswer(std::int64_t question, std::int64_t option) {
    model_.selectAnswer(question, option);
}
void NodeDetailPanelModel::replayQuiz() {
    model_.replayQuiz();
}
void NodeDetailPanelModel::advanceQuiz(std::int64_t step) {
    model_.advanceQuiz(step);
}

void NodeDetailPanelModel::addManualChild(const std::string& title,
                                          std::function<void(std::optional<std::string>)> onResult) {
    const auto& parent = model_.nodeId();
    if (!parent) return;
    QPointer<NodeDetailPanelModel> self(this);
    model_.addManualChild(*parent, title,
                          [self, onResult = std::move(onResult)](std::optional<std::string> refusal) {
                              if (self) self->setManualChildError(refusal);
                              if (onResult) onResult(std::move(refusal));
                          });
}

void NodeDetailPanelModel::setManualChildError(std::optional<std::string> text) {
    if (manualChildError_ == text) return;
    manualChildError_ = std::move(text);
    emit changed(DetailField::manualChildError);
}

}  // namespace kelvra
