// The guided tour's model over a real preference file: each step's values and stored texts, and
// how load() reads back whatever the file holds.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <nlohmann/json.hpp>

#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

// The real store, with the writes it receives counted.
class CountingStore final : public PreferenceStore {
public:
    explicit CountingStore(UserDefaults defaults) : real_(std::move(defaults)) {}
    std::optional<std::string> string(const std::string& key) const override { return real_.string(key); }
    void setString(const std::string& key, const std::string& value) override {
        // Counted before forwarding, so storing a value that is already there still counts as a
        // write.
        ++writes;
        real_.setString(key, value);
    }
    void remove(const std::string& key) override {
        ++writes;
        real_.remove(key);
    }
    int writes = 0;

private:
    UserDefaultsPreferenceStore real_;
};

// Models made by model() share one store, so a second model can stand in for the next launch.
// Changes made through `defaults` reach the same preferences without passing the counter, which
// lets a test prepare or damage them and still read `writes` as the model's own doing.
class OnboardingViewModelTest : public ::testing::Test {
protected:
    // The order of these three matters: each is built from the one before, and on destruction the
    // directory goes last.
    test::TempDir dir;
    UserDefaults defaults{dir / "preferences.json"};
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>(defaults);

    std::unique_ptr<OnboardingViewModel> model() {
        // The address ends in a slash on purpose: the tips append paths to it, and the first test
        // checks that no doubled slash results.
        return std::make_unique<OnboardingViewModel>(store, "https://kelvra.example/");
    }
    std::optional<std::string> storedIndex() const { return store->string(OnboardingViewModel::kIndexKey); }
    std::optional<std::string> storedDismissed() const {
        return store->string(OnboardingViewModel::kDismissedKey);
    }
    QString currentId(const OnboardingViewModel& m) const {
        const auto tip = m.currentTip();
        return tip ? tip->id : QStringLiteral("<none>");
    }
};

TEST_F(OnboardingViewModelTest, FirstRunShowsTheFirstTipAndWritesNothing) {
    auto m = model();
    EXPECT_EQ(m->tipIndex(), 0);
    EXPECT_FALSE(m->isDismissed());
    m->load();
    EXPECT_EQ(currentId(*m), "api-key");
    EXPECT_EQ(m->progressLabel(), "1 / 12");
    // load() on an empty store must not write the starting values back; otherwise merely opening
    // the application would create preferences.
    EXPECT_EQ(store->writes, 0);
    EXPECT_FALSE(storedIndex());

    // The tips carry the service's addresses without a doubled slash, and no platform words of elsewhere.
    ASSERT_EQ(m->tipCount(), 12);
    EXPECT_TRUE(m->tips()[9].message.startsWith("https://kelvra.example/market is the public catalog"));
    EXPECT_EQ(m->tips()[0].icon, "key.fill");
    EXPECT_EQ(m->tips()[0].title, "Set your AI — add your OpenAI key")
        << "no system model here: the AI always needs a key";
    for (const auto& tip : m->tips()) {
        SCOPED_TRACE(tip.id.toStdString());
        EXPECT_FALSE(tip.message.contains(QStringLiteral("⌘")));
        EXPECT_FALSE(tip.message.contains(QStringLiteral("Keychain")));
        EXPECT_FALSE(tip.icon.isEmpty());
    }
}

// The shop tip names the signed-in user's own page, or none when nobody with a shop is signed in.
TEST_F(OnboardingViewModelTest, TheShopTipNamesTheUsersOwnPage) {
    auto m = model();
    QSignalSpy changed(m.get(), &GuidedTour::changed);
    const QString lead =
        QStringLiteral("Everything you publish lands on your shop profile with ratings and reviews");
    const struct {
        const char* name;
        std::optional<std::string> handle;
        QString message;
    } rows[] = {
        {"signed out", std::nullopt, lead + "."},
        {"signed in", "ana", lead + " at https://kelvra.example/users/ana."},
        {"odd handle", "a b/../c?", lead + " at https://kelvra.example/users/a%20b%2F..%2Fc%3F."},
        {"no shop yet", "", lead + "."},
    };
    // The rows run in order on one model, so each starts from the handle the row before it left.
    // In the third, the blank, the slashes and the question mark are percent-encoded, which keeps
    // the odd handle a single path segment instead of a way to another page.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m->setShopHandle(row.handle);
        EXPECT_EQ(m->tips()[11].message, row.message);
        EXPECT_FALSE(m->tips()[11].message.contains(QLatin1Char('<')));
    }
    // Four calls, three signals: the first row sets no handle on a model that had none, so its
    // text stays the same. The next two bring new addresses and the last takes the address away.
    EXPECT_EQ(changed.count(), 3) << "told only when the text changes";
}

// The shop username is asked for when someone signs in, and dropped when nobody is signed in.
TEST_F(OnboardingViewModelTest, SigningInAndOutFollowsTheShopUsername) {
    auto m = model();
    // Atomic, so the count holds even if the source is called off the test's thread.
    std::atomic<int> asked{0};
    m->setShopHandleSource([&](std::stop_token) {
        ++asked;
        return std::optional<std::string>("ana");
    });
    m->refreshShopHandle(true);
    // The answer does not have to be there when refreshShopHandle() returns, so the wait keeps the
    // event loop running until the tip shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->tips()[11].message.contains("/users/ana."); }));
    EXPECT_EQ(asked, 1);
    m->refreshShopHandle(false);
    // Checked without a wait: the address has to be gone by the time the call returns.
    EXPECT_FALSE(m->tips()[11].message.contains("/users/")) << "signed out: no address at once";
    EXPECT_EQ(asked, 1) << "nothing asked with nobody signed in";
}

TEST_F(OnboardingViewModelTest, EachStepSetsTheValuesAndStoresBoth) {
    struct Case {
        const char* name;
        int index;
        bool dismissed;
        void (OnboardingViewModel::*step)();
        int index2;
        bool dismissed2;
        const char* tip;  // current tip afterwards, "<none>" for none
    };
    using M = OnboardingViewModel;
    // Tips run from 0 to 11, and index 12 means the tour ran out. That state is separate from
    // being hidden: moving on from 11 gives 12 with dismissed still false, while complete() gives
    // 12 and hides the tour. Going back or resuming also un-hides it, whereas moving on leaves a
    // hidden tour hidden.
    const std::vector<Case> cases = {
        {"next from the first", 0, false, &M::dismissCurrent, 1, false, "new-board"},
        {"next on the last runs out, not hidden", 11, false, &M::dismissCurrent, 12, false, "<none>"},
        {"next after the end stays at the end", 12, false, &M::dismissCurrent, 12, false, "<none>"},
        {"next while hidden moves on, still hidden", 3, true, &M::dismissCurrent, 4, true, "<none>"},
        {"back on the first stays and un-hides", 0, true, &M::goBack, 0, false, "api-key"},
        {"back after the end shows the last", 12, false, &M::goBack, 11, false, "profile"},
        {"complete", 4, false, &M::complete, 12, true, "<none>"},
        {"hide keeps the tip", 4, false, &M::hideTour, 4, true, "<none>"},
        {"resume mid-tour shows the same tip", 4, true, &M::resumeTour, 4, false, "chat"},
        {"resume after completing starts over", 12, true, &M::resumeTour, 0, false, "api-key"},
        {"reset", 7, true, &M::reset, 0, false, "api-key"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto m = model();
        // The two setters fix the row's whole starting state, so what earlier rows left in the
        // shared store has no influence on it.
        m->setTipIndex(k.index);
        m->setDismissed(k.dismissed);
        EXPECT_EQ(store->writes, 0);  // direct sets write nothing
        (m.get()->*k.step)();
        EXPECT_EQ(m->tipIndex(), k.index2);
        EXPECT_EQ(m->isDismissed(), k.dismissed2);
        EXPECT_EQ(currentId(*m), k.tip);
        // Both texts are compared after every step, including the one the step did not change:
        // hideTour() at 4 still has to leave "4" beside "1".
        EXPECT_EQ(storedIndex(), std::to_string(k.index2));
        EXPECT_EQ(storedDismissed(), k.dismissed2 ? "1" : "0");
        // What was stored reads back the same at the next launch.
        auto next = model();
        next->load();
        EXPECT_EQ(next->tipIndex(), k.index2);
        EXPECT_EQ(next->isDismissed(), k.dismissed2);
        // The step has just written, so without this the next row's check that direct sets write
        // nothing would fail.
        store->writes = 0;
    }
}

TEST_F(OnboardingViewModelTest, RunningPastTheLastTipAndOnWritesWithoutChanging) {
    auto m = model();
    // Index 11 is the twelfth tip. Moving on makes it 12, where the label would read 13 if it were
    // not capped at the number of tips.
    m->setTipIndex(11);
    EXPECT_EQ(m->progressLabel(), "12 / 12");
    m->dismissCurrent();
    EXPECT_EQ(m->progressLabel(), "12 / 12");
    EXPECT_FALSE(m->currentTip());
    EXPECT_FALSE(m->isDismissed());

    QSignalSpy changed(m.get(), &GuidedTour::changed);
    store->writes = 0;
    // Removed behind the counting store's back, so the "12" found below can only come from the
    // second dismissCurrent().
    defaults.removeValue(OnboardingViewModel::kIndexKey);
    m->dismissCurrent();
    EXPECT_EQ(changed.count(), 0);  // observers hear only of changes
    EXPECT_EQ(store->writes, 2);
    EXPECT_EQ(storedIndex(), "12");

    // Hide on the fifth tip, then resume: the fifth tip again.
    m->setTipIndex(4);
    m->hideTour();
    // Hiding takes the current tip away but keeps index 4, which is how resuming finds the same
    // tip again.
    EXPECT_FALSE(m->currentTip());
    m->resumeTour();
    EXPECT_EQ(currentId(*m), "chat");
    EXPECT_EQ(m->progressLabel(), "5 / 12");
}

TEST_F(OnboardingViewModelTest, LoadReadsWhateverTheFileHolds) {
    struct Case {
        const char* name;
        // JSON rather than text, so that a row can also store a bare number, which must be read as
        // if nothing were stored.
        std::optional<nlohmann::json> index;  // nothing: no value stored
        std::optional<nlohmann::json> dismissed;
        int tipIndex;
        bool isDismissed;
    };
    // An index counts only if the whole text is a decimal number, with an optional sign, that fits
    // 64 bits; it is then held within 0 to 12. So "40" gives 12 and "-1" gives 0, but
    // "99999999999999999999" does not fit and gives 0, not 12. Dismissed is true for the exact
    // text "1" alone.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, 0, false},
        {"plus sign", "+3", "0", 3, false},
        {"fraction", "3.0", std::nullopt, 0, false},
        {"leading blank", " 3", std::nullopt, 0, false},
        {"trailing blank", "3 ", std::nullopt, 0, false},
        {"letters", "abc", std::nullopt, 0, false},
        {"empty", "", std::nullopt, 0, false},
        {"lone sign", "-", std::nullopt, 0, false},
        {"far past the list: kept at the end", "40", std::nullopt, 12, false},
        {"below zero: the first tip", "-1", std::nullopt, 0, false},
        {"most negative 64-bit", "-9223372036854775808", std::nullopt, 0, false},
        {"largest 64-bit: the end", "9223372036854775807", std::nullopt, 12, false},
        {"overflow", "99999999999999999999", std::nullopt, 0, false},
        {"a number, not text", 5, 1, 0, false},
        {"a megabyte of digits", std::string(1 << 20, '7'), std::string(1 << 20, '1'), 0, false},
        {"dismissed \"1\"", "2", "1", 2, true},
        {"dismissed \"true\"", "2", "true", 2, false},
        {"dismissed \"0\"", "2", "0", 2, false},
        {"dismissed \" 1\"", "2", " 1", 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The preferences carry over from row to row, so a row without a value has to remove the
        // old one; skipping it would test the previous row's text.
        if (k.index)
            defaults.setValue(OnboardingViewModel::kIndexKey, *k.index);
        else
            defaults.removeValue(OnboardingViewModel::kIndexKey);
        if (k.dismissed)
            defaults.setValue(OnboardingViewModel::kDismissedKey, *k.dismissed);
        else
            defaults.removeValue(OnboardingViewModel::kDismissedKey);
        store->writes = 0;

        auto m = model();
        m->load();
        EXPECT_EQ(m->tipIndex(), k.tipIndex);
        EXPECT_EQ(m->isDismissed(), k.isDismissed);
        // Reading never corrects what is stored: "40" stays in the preferences although the model
        // holds 12.
        EXPECT_EQ(store->writes, 0);
        const QString progress = m->progressLabel();
        // Index 2 reads "3 / 12"; index 12 would give 13 and is held at 12.
        EXPECT_TRUE(progress.startsWith(QString::number(std::min(k.tipIndex + 1, 12)) + " / 12"))
            << progress.toStdString();
        if (k.tipIndex >= 12) {
            EXPECT_FALSE(m->currentTip());
        }
    }
}

// The stored 40 becomes 12 on loading, so a single step back reaches tip 11. Were 40 kept, going
// back would pass through 28 indexes without a tip before reaching the last one.
TEST_F(OnboardingViewModelTest, FarPastTheListStepsBackIntoIt) {
    defaults.setValue(OnboardingViewModel::kIndexKey, "40");
    auto m = model();
    m->load();
    m->dismissCurrent();
    EXPECT_EQ(m->tipIndex(), 12);
    m->goBack();
    EXPECT_EQ(currentId(*m), "profile");
    m->dismissCurrent();
    // The tour ran out here without being hidden, so starting over depends on the index alone and
    // not on the dismissed mark.
    m->resumeTour();
    EXPECT_EQ(m->tipIndex(), 0);
}

}  // namespace
}  // namespace kelvra
