/*
 * Checks how a node's saved text versions are numbered, capped, pinned and restored. Each case
 * stores versions straight through the repository, then makes one call on the use case and reads
 * the repository back. The use case and the checks share the same repositories and clock, so a
 * stored record can be compared whole, timestamps included. Versions have to exist before the
 * call, because the next number and the choice of what to delete both depend on what is stored.
 */
#include <algorithm>

#include "domain/usecases/node_versioning_use_case.h"
#include "editing_fixture.h"

namespace kelvra::test::editing {
namespace {

class VersioningTest : public EditingFixture {
protected:
    NodeVersioningUseCase versioning{nodes, versions, clock};

    // Sorted ascending because the repository hands versions out newest first, while the expected
    // lists count upwards.
    std::vector<std::int64_t> numbers(const NodeInfo& n) {
        std::vector<std::int64_t> out;
        for (const auto& v : versions->fetchVersions(n.id)) out.push_back(v.versionNumber);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Both ends are included, so range(1, 20) holds 20 numbers.
    static std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> out;
        for (auto i = from; i <= to; ++i) out.push_back(i);
        return out;
    }
};

TEST_F(VersioningTest, NumbersFollowTheHighestStoredNumber) {
    NodeInfo n = add("Tides");
    n.content = "Old text";
    const NodeVersionInfo first = versioning.recordVersion(n, ChangeReason::userEdit);
    EXPECT_EQ(first.versionNumber, 1);
    EXPECT_EQ(first.title, "Tides");
    EXPECT_EQ(first.content, "Old text");
    EXPECT_FALSE(first.isPinned);
    EXPECT_EQ(first.createdAt, clock.now());
    EXPECT_EQ(versions->fetchVersion(first.id), first);

    // Gaps left by deletions are not filled: the next number follows the highest one left.
    for (int i = 2; i <= 7; ++i) version(n, i);
    // Leaves 1, 2 and 7. Counting the rows would give 4 as the next number and filling the gap
    // would give 3; the highest one left gives 8.
    for (int i = 3; i <= 6; ++i) {
        for (const auto& v : versions->fetchVersions(n.id))
            if (v.versionNumber == i) versions->deleteVersion(v.id);
    }
    EXPECT_EQ(versioning.recordVersion(n, ChangeReason::regeneration).versionNumber, 8);
}

TEST_F(VersioningTest, CapKeepsTheFirstPinnedAndJustSavedVersions) {
    struct Case {
        const char* name;
        std::int64_t stored;                 // versions 1..stored before the save
        std::vector<std::int64_t> pinned;    // among them
        std::vector<std::int64_t> expected;  // numbers left after saving one more
    };
    // With 21 versions against a cap of 20 one has to go. Number 1 is protected as the first and
    // 21 as the just saved, so 2 is removed.
    std::vector<std::int64_t> without2 = range(1, 21);
    without2.erase(without2.begin() + 1);
    // Saving number 31 makes 11 too many. 1 is the first and 2 and 3 are pinned, so 4 to 14 go,
    // which leaves 3 + 17 = 20.
    std::vector<std::int64_t> after31 = {1, 2, 3};
    for (auto i : range(15, 31)) after31.push_back(i);
    const std::vector<Case> cases = {
        {"reaching 20 deletes nothing", 19, {}, range(1, 20)},
        {"the 21st removes the lowest unprotected", 20, {}, without2},
        {"everything older pinned: the new one stays", 25, range(2, 25), range(1, 26)},
        {"pinned ones are stepped over", 30, {2, 3}, after31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A node of its own for each case keeps the counts apart, since the cap applies per node.
        NodeInfo n = add(c.name);
        for (std::int64_t i = 1; i <= c.stored; ++i)
            version(n, i, std::find(c.pinned.begin(), c.pinned.end(), i) != c.pinned.end());
        const NodeVersionInfo saved = versioning.recordVersion(n, ChangeReason::userEdit);
        EXPECT_EQ(saved.versionNumber, c.stored + 1);
        EXPECT_EQ(numbers(n), c.expected);
        EXPECT_TRUE(versions->fetchVersion(saved.id).has_value());
    }
}

TEST_F(VersioningTest, PinningChangesOnlyTheFlag) {
    NodeInfo n = add("Node");
    NodeVersionInfo v = version(n, 1);
    versioning.setPinned(v.id, true);
    v.isPinned = true;
    EXPECT_EQ(versions->fetchVersion(v.id), v);

    const Uuid missing = Uuid::random();
    EXPECT_EQ(errorOf<RepositoryError>([&] { versioning.setPinned(missing, true); }),
              RepositoryError::notFound("NodeVersion", missing));
}

TEST_F(VersioningTest, RestoreCopiesTheTextAndAddsANewestVersion) {
    NodeInfo n = add("Current title");
    n.content = "current";
    storeNodes->update(n);
    for (int i = 1; i <= 3; ++i) version(n, i);
    // Version 4 has neither title nor content, so one restore shows how differently the two
    // absences are treated.
    NodeVersionInfo untitled{Uuid::random(),         n.id, 4,  std::nullopt, std::nullopt,
                             ChangeReason::userEdit, true, kT0};
    versions->create(untitled);

    // Moves time on so that a stamp taken during the restore differs from one taken before it.
    clock.advance(std::chrono::seconds(30));
    const NodeInfo restored = versioning.restore(n.id, untitled.id);
    EXPECT_EQ(restored.title, "Current title");  // a version without a title keeps the node's
    EXPECT_EQ(restored.content, std::nullopt);   // absent content clears the node's
    EXPECT_EQ(restored.updatedAt, clock.now());
    EXPECT_EQ(storeNodes->fetch(n.id), restored);

    const auto all = versions->fetchVersions(n.id);
    // Four stored versions plus the one the restore records.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.front().versionNumber, 5);
    EXPECT_EQ(all.front().changeReason, ChangeReason::restore);
    EXPECT_EQ(all.front().title, "Current title");
    EXPECT_EQ(all.front().content, std::nullopt);
    EXPECT_EQ(versions->fetchVersion(untitled.id), untitled);  // the restored version stays as it was

    // The last entry is version 1, which has both a title and content, so both replace the node's.
    const NodeInfo titled = versioning.restore(n.id, all.back().id);
    EXPECT_EQ(titled.title, "t1");
    EXPECT_EQ(titled.content, "c");

    const Uuid missing = Uuid::random();
    // The version exists here, so the missing node is what gets reported; the next check swaps the
    // two.
    EXPECT_EQ(errorOf<NodeLifecycleError>([&] { versioning.restore(missing, untitled.id); }),
              NodeLifecycleError::nodeNotFound(missing));
    EXPECT_EQ(errorOf<RepositoryError>([&] { versioning.restore(n.id, missing); }),
              RepositoryError::notFound("NodeVersion", missing));
}

}  // namespace
}  // namespace kelvra::test::editing
