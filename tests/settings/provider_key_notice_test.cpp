// The main window's notice on a start without a provider key: shown by the first check only when
// no key is stored (a failing key store counts as none), taken away by a later check that finds
// a key, and never back once the user dismissed or followed it.

#include <QSignalSpy>

#include "presentation/viewmodels/settings/provider_key_notice.h"
#include "settings_fixture.h"

namespace kelvra::test {
namespace {

class ProviderKeyNoticeTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
    SettingsRun run{keys};
};

TEST_F(ProviderKeyNoticeTest, TheFirstCheckShowsItOnlyWithoutAUsableKey) {
    enum class Key { none, stored, failingStore };
    struct Row {
        const char* name;
        Key key;
        bool shown;
    };
    for (const Row& row : {Row{"no key", Key::none, true}, Row{"a stored key", Key::stored, false},
                           Row{"a key store that fails", Key::failingStore, true}}) {
        auto store = std::make_shared<InMemoryKeyStore>();
        if (row.key == Key::stored) store->saveAPIKey("sk-test", "openai");
        store->failReads = row.key == Key::failingStore;
        SettingsRun own{store};
        ProviderKeyNotice notice(own.providers, &own.pool);
        EXPECT_FALSE(notice.isShown()) << row.name << ": nothing is said before the store was read";
        notice.check();
        settle(own.pool);
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice.isShown() == row.shown; }, 2000)) << row.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(notice.isShown(), row.shown) << row.name;
    }
}

TEST_F(ProviderKeyNoticeTest, AStoredKeyTakesItAwayAndNothingBringsItBack) {
    ProviderKeyNotice notice(run.providers, &run.pool);
    QSignalSpy changes(&notice, &ProviderKeyNotice::shownChanged);
    notice.check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.isShown(); }));

    keys->saveAPIKey("sk-test", "openai");
    notice.check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice.isShown(); }));
    keys->deleteAPIKey("openai");
    notice.check();
    settle(run.pool);
    QCoreApplication::processEvents();
    EXPECT_FALSE(notice.isShown()) << "said once: a later check only takes it away";
    EXPECT_EQ(changes.count(), 2);

    ProviderKeyNotice dismissed(run.providers, &run.pool);
    dismissed.check();
    dismissed.dismiss();  // before the first check arrived
    settle(run.pool);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dismissed.isShown());
    dismissed.check();
    settle(run.pool);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dismissed.isShown()) << "a dismissed notice stays away";
}

}  // namespace
}  // namespace kelvra::test
