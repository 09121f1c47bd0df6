#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/entities/quiz.h"
#include "domain/usecases/node_snapshot.h"
#include "shared/uuid.h"

namespace kelvra {

// The parts of the selected concept's state the detail panel and its tabs show, each announced
// on its own.
enum class DetailField {
    nodeId,
    node,
    content,
    breadcrumb,
    selectedTab,
    titleDraft,
    quizSet,
    quizIndex,
    generatingQuiz,
    quizError,
    children,
    generating,
    manualChildError,
    errorMessage,
    noteDraft,
};

// What the detail panel reads of the selected concept and asks of it: the node detail model
// seen from the panel (NodeDetailPanelModel is the one over NodeDetailViewModel; tests use their
// own). Lives on the GUI thread; `changed` fires only when a value really changed.
class DetailPanelModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const std::optional<Uuid>& nodeId() const = 0;
    virtual const std::optional<NodeInfo>& node() const = 0;
    virtual const std::optional<std::string>& content() const = 0;
    virtual const std::vector<BreadcrumbSegment>& breadcrumb() const = 0;
    virtual DetailTab selectedTab() const = 0;
    virtual const std::string& titleDraft() const = 0;
    // Whether quizzes are on in the settings now.
    virtual bool quizzesEnabled() const = 0;
    // The Quiz tab's badge ("2/5", "✓5", "✓3·✗2"); none without a quiz or an answer.
    virtual std::optional<std::string> quizBadge() const = 0;
    virtual const std::optional<QuizSet>& quizSet() const = 0;
    virtual std::int64_t quizIndex() const = 0;
    virtual bool isGeneratingQuiz() const = 0;
    virtual const std::optional<std::string>& quizError() const = 0;
    virtual const std::vector<NodeInfo>& children() const = 0;
    virtual bool isGenerating() const = 0;
    virtual const std::optional<std::string>& manualChildError() const = 0;
    virtual const std::optional<std::string>& errorMessage() const = 0;
    virtual const std::string& noteDraft() const = 0;

    virtual void setSelectedTab(DetailTab tab) = 0;
    virtual void setTitleDraft(std::string text) = 0;
    virtual void setNoteDraft(std::string text) = 0;

    // Renames the concept (a blank or unchanged title is the model's concern).
    virtual void rename(const Uuid& nodeId, const std::string& title) = 0;
    virtual void toggleFlag(const Uuid& nodeId) = 0;
    // A new explanation with the media choices stored on the concept.
    virtual void regenerate() = 0;
    // The Notes tab's editor changed; the model saves after a pause in typing.
    virtual void updateNote(std::string text) = 0;
    virtual void generateQuiz() = 0;
    virtual void selectAnswer(std::int64_t question, std::int64_t option) = 0;
    virtual void replayQuiz() = 0;
    virtual void advanceQuiz(std::int64_t step) = 0;
    // Adds a child typed by hand under the loaded concept; `onResult` (GUI thread) gets none when
    // it was added, else the refusal's text, which the model also keeps in `manualChildError`.
    virtual void addManualChild(const std::string& title,
                                std::function<void(std::optional<std::string>)> onResult) = 0;

    // Whether the Quiz tab is offered: quizzes on, a concept shown, and it expanded or flagged.
    bool quizAvailable() const {
        const auto& shown = node();
        return quizzesEnabled() && shown &&
               (shown->state == NodeState::expanded || shown->state == NodeState::flagged);
    }

signals:
    void changed(kelvra::DetailField field);
};

}  // namespace kelvra
