/*
 * Checks that one read of a concept gathers its node, chat, note, children and breadcrumb from
 * separate repositories into a single snapshot, and that an unknown id gives an empty snapshot
 * instead of an error. The tests write through the fixture's repositories and then read through a
 * use case built on the same ones.
 */
#include "domain/usecases/read_concept_use_case.h"
#include "editing_fixture.h"

namespace kelvra::test::editing {
namespace {

class ReadConceptTest : public EditingFixture {
protected:
    // Built from the base class's repositories, which exist by then because a base is initialised
    // before the members of the class derived from it.
    ReadConceptUseCase reader{SnapshotSources{nodes, chats, notes, versions, quizzes}};
};

TEST_F(ReadConceptTest, AReadCarriesTheConceptWithItsChatNoteChildrenAndPath) {
    const NodeInfo root = add("Biology");
    const NodeInfo topic = add("Cells", root);
    const NodeInfo child = add("Nucleus", topic);
    chats->create(ChatMessage{Uuid::random(), topic.id, ChatRole::user, "What is a cell?", clock.now(), {}});
    notes->upsert(topic.id, "Read chapter 2");

    const NodeSnapshot first = reader.read(topic.id);
    ASSERT_TRUE(first.node);
    EXPECT_EQ(first.nodeId, topic.id);
    EXPECT_EQ(first.node->title, "Cells");
    ASSERT_EQ(first.chatMessages.size(), 1u);
    EXPECT_EQ(first.chatMessages[0].content, "What is a cell?");
    EXPECT_EQ(first.note, "Read chapter 2");
    ASSERT_EQ(first.children.size(), 1u);
    EXPECT_EQ(first.children[0].id, child.id);
    EXPECT_EQ(first.breadcrumb, (std::vector<BreadcrumbSegment>{{root.id, "Biology"}, {topic.id, "Cells"}}));

    // Reads of any concept share one numbering: the later read is known by its higher number.
    const NodeSnapshot other = reader.read(root.id);
    const NodeSnapshot again = reader.read(topic.id);
    EXPECT_LT(first.readNumber, other.readNumber);
    EXPECT_LT(other.readNumber, again.readNumber);
}

TEST_F(ReadConceptTest, AConceptThatIsNotStoredComesBackEmpty) {
    const NodeInfo root = add("Biology");
    // This message belongs to another concept, so a read that ignored the requested id would
    // return it and fail the empty chat check below.
    chats->create(ChatMessage{Uuid::random(), root.id, ChatRole::user, "stray", clock.now(), {}});
    const Uuid gone = Uuid::random();

    const NodeSnapshot read = reader.read(gone);
    EXPECT_EQ(read.nodeId, gone);
    EXPECT_FALSE(read.node);
    EXPECT_TRUE(read.chatMessages.empty());
    EXPECT_TRUE(read.children.empty());
    EXPECT_EQ(read.note, "");
    EXPECT_FALSE(read.quiz);
}

}  // namespace
}  // namespace kelvra::test::editing
