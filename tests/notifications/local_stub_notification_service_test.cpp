// The in-memory notification service: paging over its list and the three writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/community/local_stub_notification_service.h"

namespace kelvra::test {
namespace {

// `count` records "n1" … "nCOUNT" (by post title), every third one read.
std::vector<NotificationItem> records(int count) {
    // Ids are random, so tests tell records apart by title. Records whose number divides by 3 are
    // read: 45 records hold 15 read and 30 unread, and 4 records hold one read, n3.
    std::vector<NotificationItem> out;
    for (int i = 1; i <= count; ++i) {
        NotificationItem n;
        n.id = Uuid::random();
        n.postId = Uuid::random();
        n.postTitle = "n" + std::to_string(i);
        n.isRead = i % 3 == 0;
        out.push_back(n);
    }
    return out;
}

// Keeps the page's order, so comparing with range() checks both which records came back and their
// sequence.
std::vector<std::string> titles(const NotificationPage& page) {
    std::vector<std::string> out;
    for (const auto& n : page.items) out.push_back(n.postTitle);
    return out;
}

// Both ends are included: range(31, 45) gives 15 titles.
std::vector<std::string> range(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("n" + std::to_string(i));
    return out;
}

TEST(LocalStubNotificationServiceTest, PagesOverTheWholeList) {
    LocalStubNotificationService service(records(45));
    struct Row {
        const char* name;
        std::int64_t page;
        std::int64_t limit;
        std::vector<std::string> titles;
        bool hasMore;
    };
    // Page and limit are raised to at least 1, and a page starts after (page - 1) * limit records.
    // Page 2 with limit 30 skips 30 and finds 15 left, so hasMore is false; page 2 with limit 0
    // becomes limit 1 and yields n2. In the last row the product does not fit in 64 bits, and the
    // result has to be an empty page.
    const std::vector<Row> rows = {
        {"first page", 1, 30, range(1, 30), true},
        {"last page, cut at the end", 2, 30, range(31, 45), false},
        {"past the end", 3, 30, {}, false},
        {"page 0 is page 1", 0, 30, range(1, 30), true},
        {"size 0 is size 1", 2, 0, {"n2"}, true},
        {"negative page and size", -4, -1, {"n1"}, true},
        {"exactly to the end", 3, 15, range(31, 45), false},
        {"offset too large to compute", INT64_MAX, INT64_MAX, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NotificationPage page = service.fetch(row.page, row.limit);
        EXPECT_EQ(titles(page), row.titles);
        EXPECT_EQ(page.hasMore, row.hasMore);
        EXPECT_EQ(page.unreadCount, 30);  // of the whole list, whatever the page
    }
}

TEST(LocalStubNotificationServiceTest, WritesChangeTheListAndNeverFail) {
    LocalStubNotificationService empty;
    EXPECT_EQ(empty.fetch(1, 30), NotificationPage{});
    EXPECT_NO_THROW(empty.clearAll());
    EXPECT_NO_THROW(empty.markRead(Uuid::random()));

    auto seed = records(4);
    LocalStubNotificationService service(seed);
    service.markRead(Uuid::random());  // no such record
    EXPECT_EQ(service.fetch(1, 10).items, seed);
    service.markRead(seed[1].id);
    EXPECT_TRUE(service.fetch(1, 10).items[1].isRead);
    // Of the four records n3 started as read; marking n2 leaves n1 and n4 unread.
    EXPECT_EQ(service.fetch(1, 10).unreadCount, 2);

    NotificationItem added = records(1)[0];
    added.postTitle = "added";
    service.inject(added);
    // With one record per page, page 5 is the fifth record, so inject appends at the end of the
    // list. The added record is unread, which raises the count from 2 to 3.
    EXPECT_EQ(service.fetch(5, 1).items, std::vector{added});
    EXPECT_EQ(service.fetch(1, 10).unreadCount, 3);

    service.markAllRead();
    EXPECT_EQ(service.fetch(1, 10).unreadCount, 0);
    EXPECT_EQ(service.fetch(2, 2).unreadCount, 0);
    service.clearAll();
    EXPECT_EQ(service.fetch(1, 10), NotificationPage{});
}

}  // namespace
}  // namespace kelvra::test
