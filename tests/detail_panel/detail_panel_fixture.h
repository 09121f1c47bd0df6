#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <memory>

#include "presentation/design/design_environment.h"
#include "presentation/views/detail/detail_panel_models.h"
#include "support/node_detail_fixture.h"

namespace kelvra::test {

// The concept's real models over the store of the node detail tests (fake AI service, manual
// timers), a design environment of the test's own (light, motion on), and helpers to store and
// show concepts and find controls by name. Quizzes are on while `quizzesOn` says so.
class DetailPanelFixture : public NodeDetailFixture {
protected:
    DesignEnvironment design;
    bool quizzesOn = true;

    DetailPanelFixture() {
        ConceptQuizDependencies d = quizDependencies();
        d.quizzesEnabled = [this] { return quizzesOn; };
        quiz = std::make_unique<ConceptQuizModel>(selection, std::move(d));
    }

    void SetUp() override {
        design.setDarkAppearance(false);
        design.accessibility().setReduceMotion(false);
    }
    // Work still running (a generation or a quiz held open by the service) ends here.
    void TearDown() override {
        selection.stopWork();
        settle();
    }

    DetailPanelModels models() {
        return {.selection = selection,
                .loader = *model,
                .generation = *generation,
                .quiz = *quiz,
                .notes = *notes,
                .edits = *edits};
    }

    // Stores a concept in `state`, under `parent` when given.
    NodeInfo storeConcept(const std::string& title, NodeState state = NodeState::expanded,
                          const NodeInfo* parent = nullptr,
                          std::optional<std::string> content = std::nullopt) {
        const NodeInfo n = addNode(title, parent, std::move(content));
        store->modify(n.id, [&](NodeInfo& x) { x.state = state; });
        return *store->fetch(n.id);
    }
    // Stores a concept and shows it.
    NodeInfo showConcept(const std::string& title, NodeState state = NodeState::expanded,
                         const NodeInfo* parent = nullptr,
                         std::optional<std::string> content = std::nullopt) {
        const NodeInfo n = storeConcept(title, state, parent, std::move(content));
        loadAndSettle(n.id);
        return n;
    }
    // Changes the stored concept and has the models read it again.
    void changeStored(const Uuid& id, const std::function<void(NodeInfo&)>& change) {
        store->modify(id, change);
        model->reloadSnapshot(id);
        settle();
    }
    // Stores a quiz of `count` questions with four options each, the right one at position 1,
    // and the given answers.
    void storeQuiz(const Uuid& nodeId, int count, std::vector<std::optional<std::int64_t>> attempt = {}) {
        std::vector<QuizQuestion> questions;
        for (int i = 0; i < count; ++i)
            questions.push_back(
                {"Which gas do plants take in for photosynthesis? (" + std::to_string(i + 1) + ")",
                 {"Oxygen", "Carbon dioxide", "Nitrogen", "Helium"},
                 1,
                 "Plants fix carbon dioxide from the air into sugars in the Calvin cycle."});
        quizzes->upsert(nodeId, questions, "quiz-v1");
        if (!attempt.empty()) {
            attempt.resize(static_cast<std::size_t>(count));
            quizzes->saveAttempt(nodeId, attempt);
        }
    }

    template <class T = QWidget>
    static T* find(const QWidget* root, const QString& name) {
        return root->findChild<T*>(name);
    }
    // Whether the named control exists and would be seen (its own and its ancestors' visibility).
    static bool shows(const QWidget* root, const QString& name) {
        const QWidget* w = root->findChild<QWidget*>(name);
        return w && w->isVisibleTo(root->window());
    }
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        button->click();
        QApplication::processEvents();
    }
};

}  // namespace kelvra::test
