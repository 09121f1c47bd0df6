// The Submit for Review sheet inside the running shell, over the fake backend with a signed-in
// author: the sheet, opened over the concept's window, goes when its concept does, and no request
// is sent for a concept that is gone.

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPointer>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/application_shell.h"
#include "backend_shell_fixture.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/viewmodels/reviews/request_review_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/reviews/request_review_sheet.h"

namespace kelvra::test {
namespace {

constexpr const char* kReviewAuthor = "ann@x.io";

class ReviewSheetShellTest : public BackendShellTest {
protected:
    ReviewSheetShellTest() {
        FakeAccount ann;
        ann.email = kReviewAuthor;
        ann.password = "pw";
        backend.addAccount(ann);
        for (const char* id : {"rev-1", "rev-2"}) {
            FakeReviewer reviewer;
            reviewer.userId = id;
            reviewer.displayName = std::string("Consultant ") + id;
            reviewer.domains = {"geology"};
            backend.addReviewer(reviewer);
        }
        buildOverBackend();
    }

    void start() {
        signInAndShow(kReviewAuthor);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return c->canvas.graphViewModel->currentGraph().has_value(); }, 10000));
        board = c->canvas.graphViewModel->currentGraph()->id;
    }
    // A stored concept of the canvas's board two steps below the root (a leaf of the sample
    // board), other than `besides`.
    std::optional<NodeInfo> aLeafBelowABranch(std::optional<Uuid> besides = std::nullopt) {
        for (const NodeInfo& node : c->canvas.graphViewModel->allNodes())
            if (node.depth == 2 && node.id != besides && c->stores.nodeRepository->fetch(node.id))
                return node;
        return std::nullopt;
    }
    // Selects `reviewed` on the canvas, opens its window and there its Submit for Review sheet,
    // with the suggested consultants shown, the first chosen and a note typed.
    RequestReviewSheet* openSheetFor(const NodeInfo& reviewed) {
        c->canvas.viewportModel->setSelectedNodeId(reviewed.id);
        if (!QTest::qWaitFor([&] {
                const auto& shown = c->selectedConcept.selection->node();
                return shown && shown->id == reviewed.id && c->selectedConcept.selection->content();
            })) {
            ADD_FAILURE() << "the concept was not shown";
            return nullptr;
        }
        QWidget* window = shell->windows().open(QStringLiteral("detail-panel"));
        if (!window) {
            ADD_FAILURE() << "no concept window";
            return nullptr;
        }
        QAbstractButton* review = nullptr;
        if (!QTest::qWaitFor([&] {
                review = window->findChild<QAbstractButton*>(QStringLiteral("concept-submit-review"));
                return review && review->isVisible();
            })) {
            ADD_FAILURE() << "no Submit for Review button";
            return nullptr;
        }
        review->click();
        RequestReviewSheet* sheet = nullptr;
        if (!QTest::qWaitFor([&] {
                sheet = window->findChild<RequestReviewSheet*>(QStringLiteral("request-review-sheet"));
                return sheet && sheet->isVisible();
            })) {
            ADD_FAILURE() << "no sheet";
            return nullptr;
        }
        harness.timers->advance(RequestReviewModel::kSearchPause);
        if (!QTest::qWaitFor([&] { return !sheet->model().loading() && !sheet->model().reviewers().empty(); },
                             10000)) {
            ADD_FAILURE() << "no consultants";
            return nullptr;
        }
        EXPECT_EQ(sheet->model().conceptTitle(), reviewed.title);
        sheet->model().toggle(sheet->model().reviewers().front());
        sheet->findChild<QPlainTextEdit*>(QStringLiteral("request-review-note"))
            ->setPlainText("Please check it.");
        return sheet;
    }

    Uuid board;
};

// The sheet names its concept and offers paid consultants for it, over the concept's window, which
// leaves the main window free: once the concept is deleted there (itself or a concept above it),
// or its board is closed or deleted, the sheet closes and nothing is sent. Another concept's
// deletion leaves it up, and so does its own once the request was sent (its payment page stays).
TEST_F(ReviewSheetShellTest, TheSheetGoesWithItsConceptAndSendsNothingForIt) {
    start();
    ConceptEditsModel& edits = *c->selectedConcept.editsModel;
    WorkspaceManager& tabs = *c->workspace.manager;
    // The deletion of `id` has ended and been told (its undo is offered).
    const auto deleted = [&](const Uuid& id) {
        return QTest::qWaitFor([&] {
            const auto undo = edits.pendingDeleteUndo();
            return undo && undo->restoredId == id;
        });
    };
    const struct {
        const char* name;
        bool sendFirst;  // the request is sent before the change
        // Changes what the sheet's concept lives in; whether the change has landed.
        std::function<bool(const NodeInfo& reviewed)> change;
        bool sheetGoes;
    } rows[] = {
        {"another concept deleted", false,
         [&](const NodeInfo& reviewed) {
             const std::optional<NodeInfo> other = aLeafBelowABranch(reviewed.id);
             if (!other) return false;
             edits.deleteNode(other->id);
             return deleted(other->id);
         },
         false},
        {"the concept deleted", false,
         [&](const NodeInfo& reviewed) {
             edits.deleteNode(reviewed.id);
             return deleted(reviewed.id);
         },
         true},
        {"a concept above it deleted", false,
         [&](const NodeInfo& reviewed) {
             edits.deleteNode(*reviewed.parentId);
             return deleted(*reviewed.parentId);
         },
         true},
        {"its board closed", false,
         [&](const NodeInfo&) {
             tabs.close(board);
             return !tabs.isOpen(board);
         },
         true},
        {"its board deleted", false,
         [&](const NodeInfo&) {
             c->workspace.sidebarViewModel->deleteBoard(board);
             return QTest::qWaitFor([&] { return !tabs.isOpen(board); });
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!tabs.isOpen(board)) {
            tabs.open(board);
            ASSERT_TRUE(QTest::qWaitFor([&] {
                const auto& shown = c->canvas.graphViewModel->currentGraph();
                return shown && shown->id == board && !c->canvas.graphViewModel->allNodes().empty();
            }));
        }
        const std::optional<NodeInfo> reviewed = aLeafBelowABranch();
        ASSERT_TRUE(reviewed) << "no concept left to review";
        QPointer<RequestReviewSheet> sheet = openSheetFor(*reviewed);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(row.change(*reviewed)) << "the change did not land";
        if (row.sheetGoes) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); })) << "the sheet stayed up";
        } else {
            ASSERT_FALSE(sheet.isNull());
            EXPECT_TRUE(sheet->isVisible());
            sheet->reject();
            EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }));
        }
        EXPECT_TRUE(backend.requests("POST", "/api/review-requests").empty()) << "a request was sent";
    }
}

// A request already sent stays with its payment and tracking pages when its concept is deleted
// afterwards: it was made while the concept was there, and its payment is still to be made.
TEST_F(ReviewSheetShellTest, ASentRequestKeepsItsSheetWhenItsConceptGoesAfterwards) {
    start();
    const std::optional<NodeInfo> reviewed = aLeafBelowABranch();
    ASSERT_TRUE(reviewed);
    QPointer<RequestReviewSheet> sheet = openSheetFor(*reviewed);
    ASSERT_TRUE(sheet);
    sheet->findChild<QAbstractButton*>(QStringLiteral("request-review-submit"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().result().has_value(); }, 10000));
    ConceptEditsModel& edits = *c->selectedConcept.editsModel;
    edits.deleteNode(reviewed->id);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto undo = edits.pendingDeleteUndo();
        return undo && undo->restoredId == reviewed->id;
    })) << "the deletion was not told";
    ASSERT_FALSE(sheet.isNull()) << "the sent request's sheet closed";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(backend.requests("POST", "/api/review-requests").size(), 1u);
}

}  // namespace
}  // namespace kelvra::test
