#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstdlib>
#include <map>

#include "domain/repositories/preference_store.h"
#include "presentation/design/design_environment.h"

namespace kelvra {
namespace {

class MemoryPreferences final : public PreferenceStore {
public:
    std::optional<std::string> string(const std::string& key) const override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setString(const std::string& key, const std::string& value) override { values[key] = value; }
    void remove(const std::string& key) override { values.erase(key); }
    std::map<std::string, std::string> values;
};

// Each test runs in its own process, so the singleton is fresh and the environment is ours.

TEST(AccessibilitySettings, DefaultsThenStoredValues) {
    auto& a = AccessibilitySettings::instance();
    EXPECT_FALSE(a.reduceMotion());
    EXPECT_FALSE(a.increaseContrast());
    EXPECT_DOUBLE_EQ(a.textScale(), 1.0);

    MemoryPreferences store;
    store.values = {{"accessibility.reduceMotion", "1"},
                    {"accessibility.increaseContrast", "1"},
                    {"accessibility.textScale", "1.25"}};
    QSignalSpy spy(&a, &AccessibilitySettings::changed);
    a.bindStore(&store);
    EXPECT_TRUE(a.reduceMotion());
    EXPECT_TRUE(a.increaseContrast());
    EXPECT_DOUBLE_EQ(a.textScale(), 1.25);
    EXPECT_EQ(spy.count(), 1);

    // Setters persist; an equal value stores but does not notify.
    a.setReduceMotion(false);
    EXPECT_EQ(store.values["accessibility.reduceMotion"], "0");
    EXPECT_EQ(spy.count(), 2);
    a.setReduceMotion(false);
    EXPECT_EQ(spy.count(), 2);
    a.bindStore(nullptr);
}

TEST(AccessibilitySettings, GarbageInTheStoreReadsAsDefault) {
    MemoryPreferences store;
    store.values = {{"accessibility.reduceMotion", "maybe"}, {"accessibility.textScale", "-2"}};
    auto& a = AccessibilitySettings::instance();
    a.bindStore(&store);
    EXPECT_FALSE(a.reduceMotion());
    EXPECT_DOUBLE_EQ(a.textScale(), 1.0);
    store.values["accessibility.textScale"] = "1.2x";
    a.bindStore(&store);
    EXPECT_DOUBLE_EQ(a.textScale(), 1.0);
    a.bindStore(nullptr);
}

TEST(AccessibilitySettings, EnvironmentOverridesWin) {
    ::setenv("KELVRA_REDUCE_MOTION", "1", 1);
    ::setenv("KELVRA_INCREASE_CONTRAST", "1", 1);
    ::setenv("KELVRA_TEXT_SCALE", "1.2", 1);
    auto& a = AccessibilitySettings::instance();
    EXPECT_TRUE(a.reduceMotion());
    EXPECT_TRUE(a.increaseContrast());
    EXPECT_DOUBLE_EQ(a.textScale(), 1.2);

    MemoryPreferences store;
    store.values = {{"accessibility.reduceMotion", "0"}, {"accessibility.textScale", "2"}};
    a.bindStore(&store);
    EXPECT_TRUE(a.reduceMotion());
    EXPECT_DOUBLE_EQ(a.textScale(), 1.2);
    a.setTextScale(2.0);  // forced by the environment: stays
    EXPECT_DOUBLE_EQ(a.textScale(), 1.2);
    a.bindStore(nullptr);
}

TEST(DesignEnvironment, AppearanceFromTheEnvironmentAndNotifications) {
    ::setenv("KELVRA_APPEARANCE", "dark", 1);
    auto& env = DesignEnvironment::instance();
    EXPECT_TRUE(env.darkAppearance());
    QSignalSpy spy(&env, &DesignEnvironment::changed);
    env.setDarkAppearance(true);
    EXPECT_EQ(spy.count(), 0);
    env.setDarkAppearance(false);
    EXPECT_EQ(spy.count(), 1);
    AccessibilitySettings::instance().setIncreaseContrast(true);  // accessibility changes reach it too
    EXPECT_EQ(spy.count(), 2);
}

}  // namespace
}  // namespace kelvra
