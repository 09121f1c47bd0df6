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

// Every test makes its own settings and environment; the test harness gives each test a
// process environment of its own, so variables set here reach no other test.

TEST(AccessibilitySettings, DefaultsThenStoredValues) {
    AccessibilitySettings a;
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

    // Settings made over a store read it at once.
    const AccessibilitySettings fromStore(&store);
    EXPECT_TRUE(fromStore.increaseContrast());
    EXPECT_FALSE(fromStore.reduceMotion());
}

TEST(AccessibilitySettings, GarbageInTheStoreReadsAsDefault) {
    MemoryPreferences store;
    store.values = {{"accessibility.reduceMotion", "maybe"}, {"accessibility.textScale", "-2"}};
    AccessibilitySettings a(&store);
    EXPECT_FALSE(a.reduceMotion());
    EXPECT_DOUBLE_EQ(a.textScale(), 1.0);
    store.values["accessibility.textScale"] = "1.2x";
    a.bindStore(&store);
    EXPECT_DOUBLE_EQ(a.textScale(), 1.0);
}

TEST(AccessibilitySettings, EnvironmentOverridesWin) {
    ::setenv("KELVRA_REDUCE_MOTION", "1", 1);
    ::setenv("KELVRA_INCREASE_CONTRAST", "1", 1);
    ::setenv("KELVRA_TEXT_SCALE", "1.2", 1);
    AccessibilitySettings a;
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
}

TEST(DesignEnvironment, AppearanceFromTheEnvironmentAndNotifications) {
    ::setenv("KELVRA_APPEARANCE", "dark", 1);
    DesignEnvironment env;
    EXPECT_TRUE(env.darkAppearance());
    QSignalSpy spy(&env, &DesignEnvironment::changed);
    env.setDarkAppearance(true);
    EXPECT_EQ(spy.count(), 0);
    env.setDarkAppearance(false);
    EXPECT_EQ(spy.count(), 1);
    env.accessibility().setIncreaseContrast(true);  // accessibility changes reach it too
    EXPECT_EQ(spy.count(), 2);

    ::setenv("KELVRA_APPEARANCE", "light", 1);
    EXPECT_FALSE(DesignEnvironment().darkAppearance());
}

// Two environments in one process are independent: a change to one reaches neither the other
// nor the widgets that follow the other.
TEST(DesignEnvironment, EnvironmentsAreIndependent) {
    DesignEnvironment first, second;
    QSignalSpy secondChanged(&second, &DesignEnvironment::changed);
    first.setDarkAppearance(!second.darkAppearance());
    first.accessibility().setTextScale(2.0);
    first.accessibility().setReduceMotion(true);
    EXPECT_EQ(secondChanged.count(), 0);
    EXPECT_DOUBLE_EQ(second.accessibility().textScale(), 1.0);
    EXPECT_FALSE(second.accessibility().reduceMotion());
    EXPECT_NE(&first.theme(), &second.theme());
    EXPECT_EQ(first.font(TypographyToken::body).pixelSize(), 28);
    EXPECT_EQ(second.font(TypographyToken::body).pixelSize(), 14);
}

}  // namespace
}  // namespace kelvra
