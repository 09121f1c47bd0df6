/*
 * Checks adding a child concept by hand and duplicating a concept, with real records behind both
 * use cases. Tests build a tree with add(), adjust stored fields through storeNodes, call execute
 * and compare the node it returns or the refusal it throws. The store is then read back, so a
 * returned value that was never saved, or a refusal that still wrote something, fails. Both
 * operations share the limit of 20 children.
 */
#include "domain/usecases/add_manual_child_use_case.h"
#include "domain/usecases/duplicate_node_use_case.h"
#include "editing_fixture.h"

namespace kelvra::test::editing {
namespace {

class ManualAddTest : public EditingFixture {
protected:
    AddManualChildUseCase useCase{nodes, clock};

    // The refusal's text, or "" when the title was accepted.
    std::string refusal(const NodeInfo& parent, const std::string& title) {
        // Catches ManualAddError alone: an unknown parent raises NodeLifecycleError, which would
        // escape from here. An accepted title is really stored, so later calls in the same test
        // meet it as a sibling.
        try {
            useCase.execute(parent.id, title);
            return "";
        } catch (const ManualAddError& e) {
            EXPECT_EQ(std::string(e.what()), e.userMessage());
            return e.userMessage();
        }
    }
};

TEST_F(ManualAddTest, RefusalsAndTheirTexts) {
    NodeInfo root = add("Root");
    NodeInfo parent = add("Parent", root);
    add("Photosynthesis", parent);
    add(" Leading", parent);
    add("Caf\u00e9", parent);  // precomposed é

    const std::string letters120(120, 'x');
    struct Case {
        const char* name;
        std::string title;
        std::string expected;
    };
    // The rows run in order under one parent and accepted titles stay: 3 stored plus 4 accepted
    // make 7 children, so the limit of 20 never interferes. Refusals quote the title trimmed but
    // otherwise as typed. The typed title is trimmed before the comparison, the stored one is not,
    // which is why "leading" passes beside " Leading".
    const std::vector<Case> cases = {
        {"empty", "", "Please enter a concept title."},
        {"white space only", " \t\n\u3000", "Please enter a concept title."},
        {"121 characters", letters120 + "y", "Title must be 120 characters or fewer."},
        {"same title in other case and spacing", "  photoSYNTHESIS \n",
         "A concept named \"photoSYNTHESIS\" already exists at this level."},
        {"decomposed accent", "CAFE\u0301", "A concept named \"CAFE\u0301\" already exists at this level."},
        {"stored title with a leading space does not block", "leading", ""},
        {"120 characters", letters120, ""},
        {"120 characters once trimmed", "   " + std::string(119, 'z') + "q  ", ""},
        {"120 user-perceived characters of several bytes each",
         std::string() +
             [] {
                 std::string s;
                 // One "e" (1 byte) and a combining accent (2 bytes in UTF-8) show as one
                 // character: 360 bytes and 240 code points, yet 120 by the count that matters.
                 // Counting bytes or code points would refuse this title.
                 for (int i = 0; i < 120; ++i) s += "e\u0301";
                 return s;
             }(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(parent, c.title), c.expected);
    }
}

TEST_F(ManualAddTest, LimitsOfChildrenAndDepth) {
    NodeInfo root = add("Root");
    for (int i = 0; i < 20; ++i) add("Child " + std::to_string(i), root);
    EXPECT_EQ(refusal(root, "Something new"), "This concept already has 20 sub-concepts (maximum reached).");
    // The duplicate test comes first.
    EXPECT_EQ(refusal(root, "child 3"), "A concept named \"child 3\" already exists at this level.");

    NodeInfo deep = add("Deep");
    // Writing the depth into the store saves building 199 levels. The limit applies to the new
    // child: under 199 it lands on 200 and is accepted, under 200 it would be 201.
    deep.depth = 199;
    storeNodes->update(deep);
    EXPECT_EQ(refusal(deep, "At 200"), "");
    deep.depth = 200;
    storeNodes->update(deep);
    EXPECT_EQ(refusal(deep, "At 201"), "Maximum depth of 200 levels reached.");

    const Uuid missing = Uuid::random();
    EXPECT_EQ(errorOf<NodeLifecycleError>([&] { useCase.execute(missing, "Title"); }).userMessage(),
              "This concept could not be found.");
}

TEST_F(ManualAddTest, StoresAFreshPreviewAndLeavesTheParentAlone) {
    NodeInfo parent = add("Parent");
    parent.content = "Explained";
    // State, content and the video wish differ from a new node's values, so a child that inherited
    // them would be noticed.
    parent.state = NodeState::expanded;
    parent.wantVideo = true;
    storeNodes->update(parent);
    clock.advance(std::chrono::seconds(5));

    const NodeInfo child = useCase.execute(parent.id, "  New Idea \n");
    EXPECT_EQ(child.title, "New Idea");
    EXPECT_EQ(child.parentId, parent.id);
    EXPECT_EQ(child.depth, 1);
    EXPECT_EQ(child.state, NodeState::preview);
    EXPECT_TRUE(child.includeInCourse);
    EXPECT_FALSE(child.wantVideo);
    EXPECT_EQ(child.content, std::nullopt);
    EXPECT_EQ(child.createdAt, clock.now());
    EXPECT_EQ(child.updatedAt, child.createdAt);
    EXPECT_EQ(storeNodes->fetch(child.id), child);
    // Compares the whole parent record: adding a child must not change its state or content.
    EXPECT_EQ(storeNodes->fetch(parent.id), parent);
}

class DuplicateTest : public EditingFixture {
protected:
    DuplicateNodeUseCase useCase{nodes, clock};
};

TEST_F(DuplicateTest, CopyIsAFreshSiblingWithOnlyTitleAndDepth) {
    NodeInfo root = add("Root");
    NodeInfo original = add("Waves", root);
    original.content = "Explained";
    original.state = NodeState::expanded;
    original.iconName = "water.waves";
    original.videoTutorialURL = "file:///somewhere/v.mp4";
    original.wantAudio = true;
    storeNodes->update(original);
    add("Child", original);
    chat(original, "hello");
    clock.advance(std::chrono::seconds(3));

    const NodeInfo copy = useCase.execute(original.id);
    // Built from title, parent, depth and time alone, so an icon, media address or content carried
    // over from the original breaks the equality. The id is new for each node and has to be taken
    // from the copy.
    NodeInfo expected = NodeInfo::makeNew("Waves (Copy)", root.id, 1, clock.now());
    expected.id = copy.id;
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(storeNodes->fetch(copy.id), copy);
    EXPECT_TRUE(storeNodes->fetchChildren(copy.id).empty());
    EXPECT_EQ(rowsFor("ChatMessage", copy.id), 0);
    // The copy comes last among the siblings, and a copy of a copy appends once more.
    EXPECT_EQ(storeNodes->fetchChildren(root.id).back().id, copy.id);
    EXPECT_EQ(useCase.execute(copy.id).title, "Waves (Copy) (Copy)");
}

TEST_F(DuplicateTest, RefusesRootAndFullParent) {
    NodeInfo root = add("Root");
    EXPECT_EQ(errorOf<NodeLifecycleError>([&] { useCase.execute(root.id); }).userMessage(),
              "The main concept of a knowledge map can't be duplicated.");
    // The refused duplicate wrote nothing: the root is still the one node.
    EXPECT_EQ(rows("Node"), 1);

    NodeInfo first = add("Child 0", root);
    // Starts at 1 because "Child 0" exists: 1 + 18 = 19 children, leaving room for exactly one
    // copy.
    for (int i = 1; i < 19; ++i) add("Child " + std::to_string(i), root);
    useCase.execute(first.id);  // the 20th child
    const auto full = errorOf<NodeLifecycleError>([&] { useCase.execute(first.id); });
    EXPECT_EQ(full, NodeLifecycleError::expansionDenied(DenialReason::nodeHasMaxChildren(20)));
    EXPECT_EQ(full.userMessage(), "This concept already has 20 sub-concepts (maximum reached).");
    // The root and its 20 children; the refused second copy left no row.
    EXPECT_EQ(rows("Node"), 21);

    const Uuid missing = Uuid::random();
    EXPECT_EQ(errorOf<NodeLifecycleError>([&] { useCase.execute(missing); }),
              NodeLifecycleError::nodeNotFound(missing));
}

}  // namespace
}  // namespace kelvra::test::editing
