/*
 * Exercises two edits of the concept tree, cutting a subtree off into its own board and merging
 * one node into another, against real SQLite repositories. The use cases reach nodes through
 * `nodes`, a double that can be told to fail, while set-up and checks go through `storeNodes`
 * beneath it and so see what was really stored. Both use cases share the fixture's clock, so a
 * test advances it before `execute` and then compares timestamps with `clock.now()`. Most checks
 * compare a whole record with an edited copy of the one from before.
 */
#include "domain/usecases/detach_node_use_case.h"
#include "domain/usecases/merge_nodes_use_case.h"
#include "editing_fixture.h"

namespace kelvra::test::editing {
namespace {

class DetachTest : public EditingFixture {
protected:
    DetachNodeUseCase useCase{nodes, graphs, clock};

    // Reads the depth from the store, because the caller's copy keeps the value it was created
    // with. The node must exist, since the fetched optional is dereferenced unchecked.
    std::int64_t depthOf(const NodeInfo& n) { return storeNodes->fetch(n.id)->depth; }
};

TEST_F(DetachTest, MovesTheSubtreeIntoANewBoard) {
    NodeInfo root = add("Root");
    KnowledgeGraphInfo old = board(root, "Old");
    // The old board gets a configuration so that the empty one expected on the new board shows it
    // is not carried over.
    old.boardConfig = BoardConfig{};
    old.boardConfig->personaId = "socratic";
    graphs->updateGraph(old);
    NodeInfo node = add("Branch", root);
    node.content = "Explained";
    storeNodes->update(node);
    NodeInfo child = add("Child", node);
    NodeInfo grandchild = add("Grandchild", child);
    // Puts the detach later than every record made so far, so the new board's timestamps can't
    // match by coincidence.
    clock.advance(std::chrono::seconds(9));

    const KnowledgeGraphInfo created = useCase.execute(node.id);
    EXPECT_EQ(created.rootNodeId, node.id);
    EXPECT_EQ(created.title, "Branch");
    EXPECT_EQ(created.createdAt, clock.now());
    EXPECT_EQ(created.updatedAt, clock.now());
    EXPECT_EQ(created.boardConfig, std::nullopt);
    EXPECT_FALSE(created.isPurchasedCourse);
    EXPECT_EQ(graphs->fetchGraph(created.id), created);
    EXPECT_EQ(graphs->fetchGraph(old.id), old);

    // Starting from a copy of the stored node means only the parent and the depth may differ
    // afterwards; the content has to survive.
    NodeInfo expected = node;
    expected.parentId.reset();
    expected.depth = 0;
    EXPECT_EQ(storeNodes->fetch(node.id), expected);
    // Before the detach the depths were Root 0, Branch 1, Child 2, Grandchild 3. Branch becomes 0,
    // so everything below it drops by one.
    EXPECT_EQ(depthOf(child), 1);
    EXPECT_EQ(depthOf(grandchild), 2);
    EXPECT_EQ(storeNodes->countNodes(root.id), 1);
}

TEST_F(DetachTest, RefusesARoot) {
    NodeInfo root = add("Root");
    board(root);
    const auto error = errorOf<NodeLifecycleError>([&] { useCase.execute(root.id); });
    EXPECT_EQ(error, NodeLifecycleError::cannotDetachRoot(root.id));
    EXPECT_EQ(error.userMessage(), "This concept is already the root of its own knowledge map.");
    // Still only the board made above: the refusal comes without a new record left behind.
    EXPECT_EQ(rows("KnowledgeGraph"), 1);
    const Uuid missing = Uuid::random();
    EXPECT_EQ(errorOf<NodeLifecycleError>([&] { useCase.execute(missing); }),
              NodeLifecycleError::nodeNotFound(missing));
}

// Whatever fails, the subtree stays reachable from a board.
TEST_F(DetachTest, AFailureNeverLeavesTheSubtreeOutsideEveryBoard) {
    NodeInfo root = add("Root");
    board(root);
    NodeInfo node = add("Branch", root);
    NodeInfo child = add("Child", node);

    // First failure point: the detached node itself can't be updated, so it still hangs under the
    // old root and that root counts all three nodes.
    nodes->fail("update", node.id);
    errorOf<RepositoryError>([&] { useCase.execute(node.id); });
    EXPECT_EQ(rows("KnowledgeGraph"), 1);  // the new record was taken away again
    EXPECT_EQ(storeNodes->countNodes(root.id), 3);

    // Second failure point: the node is already detached when its child fails, so this time the
    // new board has to stay.
    nodes->fail("update", child.id);
    errorOf<RepositoryError>([&] { useCase.execute(node.id); });
    const auto all = graphs->fetchAllGraphs();
    ASSERT_EQ(all.size(), 2u);
    bool reachable = false;
    // A count of 2 is the branch with its child, seen from its own board's root. The old root now
    // counts only itself, and the loop avoids relying on the order of the boards.
    for (const auto& g : all) reachable = reachable || storeNodes->countNodes(*g.rootNodeId) == 2;
    EXPECT_TRUE(reachable);
}

TEST_F(DetachTest, RenumbersEveryNodeOfAnOversizedSubtree) {
    NodeInfo root = add("Root");
    NodeInfo a = add("A", root);
    NodeInfo b = add("B", a);
    // The batch hangs under B, which is at depth 2 (Root 0, A 1), hence depth 3 here and 1 once B
    // is a root. No board is stored for Root, so detaching doesn't depend on one.
    std::vector<NodeInfo> batch;
    for (int i = 0; i < 2050; ++i)
        batch.push_back(NodeInfo::makeNew("n", b.id, 3, kT0 + std::chrono::hours(1)));
    storeNodes->bulkCreateNodes(batch);
    useCase.execute(b.id);
    EXPECT_EQ(depthOf(b), 0);
    EXPECT_EQ(depthOf(batch.front()), 1);
    EXPECT_EQ(depthOf(batch.back()), 1);
}

TEST(MergeCombineTest, CombinationTable) {
    using O = std::optional<std::string>;
    struct Case {
        O target, source, expected;
    };
    // Texts are trimmed and joined by a blank line only when both have something besides
    // whitespace. If the source is blank or absent the target comes back untouched, spaces
    // included; otherwise a blank target gives way to the source as it stands.
    const std::vector<Case> cases = {
        {"  Target text \n", "\n Source text  ", "Target text\n\nSource text"},
        {" Target ", std::nullopt, " Target "},
        {" Target ", " \n\t", " Target "},
        {std::nullopt, " Source ", " Source "},
        {"  \n", " Source ", " Source "},
        {"  ", std::nullopt, "  "},
        {std::nullopt, "   ", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MergeNodesUseCase::combine(c.target, c.source), c.expected)
            << c.target.value_or("<none>") << " + " << c.source.value_or("<none>");
    }
}

class MergeTest : public EditingFixture {
protected:
    // Must stay declared above `useCase`, which receives it: members are initialised in
    // declaration order.
    std::shared_ptr<NodeVersioningUseCase> versioning =
        std::make_shared<NodeVersioningUseCase>(nodes, versions, clock);
    MergeNodesUseCase useCase{nodes, chats, notes, versions, quizzes, versioning, clock};

    // Works on its own copy, so callers must keep the returned node; the one passed in lacks the
    // content and would fail later comparisons.
    NodeInfo withContent(NodeInfo n, std::string content) {
        n.content = std::move(content);
        storeNodes->update(n);
        return n;
    }
};

TEST_F(MergeTest, LeafIntoSibling) {
    NodeInfo root = add("Root");
    NodeInfo target = withContent(add("Target", root), " Target text ");
    NodeInfo targetChild = add("Target child", target);
    NodeInfo source = withContent(add("Source", root), "Source text\n");
    chat(source, "question");
    notes->upsert(source.id, "note");
    version(source, 1);
    quiz(source);
    // The target has a quiz too, so the checks below can tell removing the source's quiz from
    // removing both.
    quiz(target);
    clock.advance(std::chrono::seconds(5));

    const NodeInfo merged = useCase.execute(source.id, target.id);
    NodeInfo expected = target;
    expected.content = "Target text\n\nSource text";
    expected.updatedAt = clock.now();
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(storeNodes->fetch(target.id), expected);
    EXPECT_FALSE(storeNodes->fetch(source.id).has_value());
    EXPECT_EQ(storeNodes->fetchChildren(target.id), std::vector<NodeInfo>{targetChild});
    EXPECT_EQ(rows("ChatMessage"), 0);  // deleted, not moved
    EXPECT_EQ(rows("Note"), 0);
    // Counted per node, because the merge stores a version of the target in the same table.
    EXPECT_EQ(rowsFor("NodeVersion", source.id), 0);
    EXPECT_EQ(rowsFor("Quiz", source.id), 0);  // the source's quiz goes with it
    EXPECT_TRUE(quizzes->fetchQuiz(target.id).has_value());

    // The saved version holds the target as it was before the merge, with its content untrimmed.
    const auto saved = versions->fetchVersions(target.id);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].changeReason, ChangeReason::mergeFrom);
    EXPECT_EQ(saved[0].title, "Target");
    EXPECT_EQ(saved[0].content, " Target text ");
}

TEST_F(MergeTest, IntoItsOwnParentChildrenMoveUpOneLevel) {
    NodeInfo root = add("Root");
    NodeInfo parent = add("Parent", root);
    NodeInfo source = add("Source", parent);
    NodeInfo child = add("Child", source);
    NodeInfo grandchild = add("Grandchild", child);
    const NodeInfo merged = useCase.execute(source.id, parent.id);
    EXPECT_EQ(merged.content, std::nullopt);  // neither had an explanation
    // Depths were Root 0, Parent 1, Source 2, Child 3, Grandchild 4. Child takes Source's place at
    // 2, and Grandchild keeps its parent but must follow to 3.
    const auto moved = storeNodes->fetch(child.id);
    EXPECT_EQ(moved->parentId, parent.id);
    EXPECT_EQ(moved->depth, 2);
    EXPECT_EQ(storeNodes->fetch(grandchild.id)->parentId, child.id);
    EXPECT_EQ(storeNodes->fetch(grandchild.id)->depth, 3);
    EXPECT_EQ(storeNodes->countNodes(root.id), 4);
}

TEST_F(MergeTest, TheVersionIsNumberedBeforePruning) {
    NodeInfo root = add("Root");
    NodeInfo target = add("Target", root);
    NodeInfo source = add("Source", root);
    // The clock stands still here, so all these versions share one timestamp and only their
    // numbers tell them apart.
    for (int i = 1; i <= 20; ++i) version(target, i);
    useCase.execute(source.id, target.id);
    const auto saved = versions->fetchVersions(target.id);
    ASSERT_EQ(saved.size(), 20u);
    // The new version follows the highest existing number, 20, although only 20 versions remain
    // afterwards. The list runs from the newest down, so index 18 holds 21 - 18 = 3 if nothing
    // from 3 upwards was pruned.
    EXPECT_EQ(saved.front().versionNumber, 21);
    EXPECT_EQ(saved.front().changeReason, ChangeReason::mergeFrom);
    EXPECT_EQ(saved[18].versionNumber, 3);  // number 2 made room
}

TEST_F(MergeTest, RefusalsWriteNothing) {
    NodeInfo root = add("Root");
    NodeInfo source = add("Source", root);
    NodeInfo child = add("Child", source);
    NodeInfo grandchild = add("Grandchild", child);
    NodeInfo other = add("Other", root);
    const Uuid missing = Uuid::random();

    struct Case {
        const char* name;
        Uuid source, target;
        NodeLifecycleError expected;
        std::string message;
    };
    // Merging into a descendant gives the same error as merging with itself, naming the source. A
    // root is refused with the deletion error, since a merge removes its source.
    const std::vector<Case> cases = {
        {"itself", source.id, source.id, NodeLifecycleError::cannotMergeNodeWithItself(source.id),
         "A concept can't be merged with itself."},
        {"missing source", missing, other.id, NodeLifecycleError::nodeNotFound(missing),
         "This concept could not be found."},
        {"missing target", source.id, missing, NodeLifecycleError::nodeNotFound(missing),
         "This concept could not be found."},
        {"into its own grandchild", source.id, grandchild.id,
         NodeLifecycleError::cannotMergeNodeWithItself(source.id), "A concept can't be merged with itself."},
        {"a board's root away", root.id, other.id, NodeLifecycleError::cannotDeleteRoot(root.id),
         "This is the main concept of the knowledge map and can't be deleted."},
    };
    // The cases share one store, so a refusal that wrote something would also show in the totals
    // after the loop: all five nodes and no version.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = errorOf<NodeLifecycleError>([&] { useCase.execute(c.source, c.target); });
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(error.userMessage(), c.message);
    }
    EXPECT_EQ(rows("NodeVersion"), 0);
    EXPECT_EQ(storeNodes->countNodes(root.id), 5);
    // Child would have moved to the target in a merge that got under way.
    EXPECT_EQ(storeNodes->fetch(child.id)->parentId, source.id);
}

}  // namespace
}  // namespace kelvra::test::editing
