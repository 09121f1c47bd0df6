/*
 * Lets a test work the canvas content in a shown window and read back what it asked of its
 * surroundings. The fixture's constructor builds the widgets, hands the content its dependencies
 * and binds model and viewport to the scroll host and edges; the test then stores a board, loads
 * it and finds cards by node name. Requests from the content end up in the recording editing, the
 * confirmations, the two counters or the list of generate requests, where the test checks them.
 */
#pragma once

// The canvas content on the real canvas model (over the canvas model tests' in-memory store),
// inside a scroll host with its background and edges, with a recording stand-in for the node
// detail model and for the desktop's alerts.

#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/repositories/skill_search.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/node_detail/canvas_editing.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "presentation/views/canvas/canvas_content.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/canvas_surface_binding.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/node_card.h"
#include "shared/task.h"
#include "support/canvas_model_fixture.h"

namespace kelvra::test::canvas {

// Records every call; the answers of adding and merging wait until the test gives them.
class RecordingEditing final : public CanvasEditing {
public:
    // One request to add a child; the test answers it by calling done, with or without a string.
    struct Add {
        Uuid parent;
        std::string title;
        std::function<void(std::optional<std::string>)> done;
    };
    struct Merge {
        Uuid source, target;
        std::function<void()> done;
    };

    void addManualChild(const Uuid& parentId, const std::string& title,
                        std::function<void(std::optional<std::string>)> done) override {
        // Only stores the callback, so the caller sees no answer within the call and the test can
        // check the state in between.
        adds.push_back({parentId, title, std::move(done)});
    }
    void merge(const Uuid& sourceId, const Uuid& targetId, std::function<void()> done) override {
        merges.push_back({sourceId, targetId, std::move(done)});
    }
    // These four share one list as a verb and an id, so a test can also check their order.
    void deleteNode(const Uuid& id) override { calls.push_back("delete " + id.toString()); }
    void duplicate(const Uuid& id) override { calls.push_back("duplicate " + id.toString()); }
    void detach(const Uuid& id) override { calls.push_back("detach " + id.toString()); }
    void toggleIncludeInCourse(const Uuid& id) override { calls.push_back("course " + id.toString()); }

    std::vector<Add> adds;
    std::vector<Merge> merges;
    std::vector<std::string> calls;
};

// Offers the same skills for every query.
class FixedSkillSearch final : public SkillSearch {
public:
    explicit FixedSkillSearch(std::vector<Skill> skills) : skills_(std::move(skills)) {}
    // Ignores the query, so a test can't see any narrowing by typed text through this search.
    std::vector<Skill> skills(const std::string&) override { return skills_; }

private:
    std::vector<Skill> skills_;
};

inline Skill namedSkill(const std::string& name) {
    return Skill{.name = name, .description = "", .providers = std::nullopt, .body = ""};
}

// Answers within the call, so no dialog has to be closed by hand.
class AnsweringConfirmations final : public Confirmations {
public:
    bool confirm(QWidget*, const ConfirmationRequest& request) override {
        requests.push_back(request);
        // Runs after the request is recorded and before answer is read, so the hook can still
        // change the reply to this very question or alter the board while it is open.
        if (onAsk) onAsk();
        return answer;
    }
    bool answer = true;
    std::vector<ConfirmationRequest> requests;
    std::function<void()> onAsk;
};

class CanvasContentTest : public CanvasModelTest {
protected:
    // With withEditing false the content gets a null editing pointer, and the recording one stays
    // unused.
    explicit CanvasContentTest(bool withEditing = true) {
        design.accessibility().setReduceMotion(true);  // no transitions to wait for
        area.resize(1000, 700);
        auto* layout = new QVBoxLayout(&area);
        // Without margins the host gets the whole 1000 by 700 of the area.
        layout->setContentsMargins(0, 0, 0, 0);
        host = new CanvasScrollHost(design);
        layout->addWidget(host);
        background = new CanvasBackgroundView(design, clock);
        host->addFillingLayer(background);
        edges = new EdgeLayerView(design);
        host->addFillingLayer(edges);
        CanvasContent::Dependencies deps;
        deps.graph = &model;
        deps.viewport = &viewport;
        deps.editing = withEditing ? &editing : nullptr;
        deps.confirmations = &confirmations;
        deps.onReselect = [this] { ++reselects; };
        deps.skillSearch = std::make_shared<FixedSkillSearch>(
            std::vector<Skill>{namedSkill("exam-prep"), namedSkill("explain-like-five")});
        deps.onGenerateWithSkills = [this](std::vector<Skill> skills, ExpansionLevel level, bool video,
                                           bool audio) {
            generated.push_back({std::move(skills), level, video, audio});
        };
        deps.onClosePopup = [this] { ++closes; };
        // deps is moved from here, so every dependency has to be set above this line.
        content = new CanvasContent(design, std::move(deps));
        host->addFillingLayer(content);
        bindCanvasSurface(model, viewport, {host, edges, nullptr});
        area.show();
        // EXPECT, because the fatal ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
    }

    // root ─ Biology: Cells ─ Nucleus, Membrane
    //      └ Genetics
    Board storeSmallBoard() {
        // Each row names its parent by title and gives its depth. This only stores the board; the
        // test still has to load it.
        return storeBoard({{"Biology", "", 0},
                           {"Biology: Cells", "Biology", 1},
                           {"Genetics", "Biology", 1},
                           {"Nucleus", "Biology: Cells", 2},
                           {"Membrane", "Biology: Cells", 2}});
    }

    // Changes stored nodes before the board is loaded.
    void restore(Board& board, const std::string& name, const std::function<void(NodeInfo&)>& change) {
        // Changes the test's own copy and the stored node together, so that later comparisons with
        // board use the new values.
        for (NodeInfo& n : board.nodes) {
            if (n.id != board[name]) continue;
            change(n);
            storeNodes->update(n);
        }
    }

    // Looks in the model, not in board, so it gives the node as loaded now. A missing node fails
    // the test without ending it, and an empty NodeInfo is returned.
    NodeInfo nodeNamed(const Board& board, const std::string& name) const {
        for (const NodeInfo& n : model.allNodes()) {
            if (n.id == board[name]) return n;
        }
        ADD_FAILURE() << name << " is not loaded";
        return {};
    }

    NodeCard* card(const Board& board, const std::string& name) const {
        return content->cardFor(board[name]);
    }

    // Filled by position in the generate callback, so the field order must match there; swapping
    // the two flags would still compile.
    struct Generated {
        std::vector<Skill> skills;
        ExpansionLevel level;
        bool video, audio;
    };

    DesignEnvironment design;
    // Declared, like design, before area: members are destroyed in reverse order, so area and the
    // host it owns go first.
    ManualTimeSource clock{fromReferenceSeconds(800'000'000)};
    QWidget area;
    // Not an owner: adding the host to the layout made it a child of area, which deletes it.
    CanvasScrollHost* host = nullptr;
    CanvasBackgroundView* background = nullptr;
    EdgeLayerView* edges = nullptr;
    CanvasContent* content = nullptr;
    RecordingEditing editing;
    AnsweringConfirmations confirmations;
    int reselects = 0;
    int closes = 0;
    std::vector<Generated> generated;
};

}  // namespace kelvra::test::canvas
