/*
 * Checks how the settings record and the light or dark choice are stored, loaded and announced,
 * and how the choice combines with the desktop's preference on its way to the design environment.
 * The manager tests compare what the preference file holds with the signals sent. The resolver and
 * binding tests switch a fake desktop by hand. The portal tests run a scripted portal on a private
 * bus, where replies and signals arrive through the event loop, so they wait with qWaitFor before
 * looking at results.
 */
#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "data/services/secrets/app_settings_store.h"
#include "data/services/secrets/stored_app_settings.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/shell/appearance_resolver.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/shell/system_appearance.h"
#include "presentation/views/shell/appearance_binding.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "shell/private_bus.h"
#include "support/shell_fakes.h"

using namespace kelvra;

namespace {

// A settings manager over the real preference file of the test's home, as after a launch.
struct Launch {
    // Members are initialised in this order, and both stores below are built from `defaults`, so
    // it has to stay first.
    UserDefaults defaults = UserDefaults::standard();
    std::shared_ptr<UserDefaultsPreferenceStore> preferences =
        std::make_shared<UserDefaultsPreferenceStore>(defaults);
    // Both stores share `defaults`, which lets a test read back through `launch.defaults` what the
    // manager wrote.
    SettingsManager manager{preferences, std::make_shared<StoredAppSettings>(defaults)};
};

// Reads through a store of its own, so a match shows that the value has left the manager. An
// absent key gives nullopt, which differs from a stored empty text.
std::optional<std::string> storedAppearance() {
    return UserDefaultsPreferenceStore().string(SettingsManager::kAppearanceKey);
}

}  // namespace

TEST(SettingsManager, EveryAssignmentStoresTheRecordButOnlyAChangeIsTold) {
    Launch launch;
    QSignalSpy told(&launch.manager, &SettingsManager::settingsChanged);
    // Without this check, a record left from before could make the presence check after the first
    // assignment pass with no write.
    ASSERT_FALSE(launch.defaults.value(AppSettingsStore::kKey));

    launch.manager.setSettings(AppSettings{});  // equal to the held default record
    EXPECT_EQ(told.count(), 0);
    ASSERT_TRUE(launch.defaults.value(AppSettingsStore::kKey));
    EXPECT_EQ(AppSettingsStore::load(launch.defaults), AppSettings{});

    // Two fields change in one copy that is assigned once, so one signal is expected, not one per
    // field.
    AppSettings changed = launch.manager.settings();
    changed.showSuccessToasts = false;
    changed.defaultExpansionLevel = ExpansionLevel::advanced;
    launch.manager.setSettings(changed);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(launch.manager.settings(), changed);
    EXPECT_EQ(AppSettingsStore::load(launch.defaults), changed);

    // Stored again when assigned again, even unchanged: a record written elsewhere is replaced.
    launch.defaults.setValue(AppSettingsStore::kKey, AppSettings{}.toJson());
    // The manager still holds `changed` while the file holds defaults. No signal follows, because
    // the comparison is with the record in memory, not with the stored one.
    launch.manager.setSettings(changed);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(AppSettingsStore::load(launch.defaults), changed);
}

TEST(SettingsManager, AppearanceIsStoredOnEveryAssignmentAndToldOnChange) {
    Launch launch;
    QSignalSpy told(&launch.manager, &SettingsManager::appearanceChanged);
    // A new manager already holds `system`, so this assignment changes nothing in memory but must
    // still create the key.
    launch.manager.setAppearance(AppColorScheme::system);
    EXPECT_EQ(told.count(), 0);
    EXPECT_EQ(storedAppearance(), "system");
    launch.manager.setAppearance(AppColorScheme::dark);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(storedAppearance(), "dark");

    // The next launch opens dark.
    Launch next;
    EXPECT_EQ(next.manager.appearance(), AppColorScheme::system);  // nothing read before loading
    // The first Launch is still alive, so the stored value can't depend on a write made when it is
    // destroyed.
    next.manager.loadStored();
    EXPECT_EQ(next.manager.appearance(), AppColorScheme::dark);
}

// Matching is exact: the three lower-case words are recognised and other text loads as `system`.
// Loading must not tidy or erase text it doesn't recognise, hence the separate check of what is
// stored afterwards.
TEST(SettingsManager, LoadingTakesEachStoredAppearanceText) {
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        AppColorScheme loaded;
        std::optional<std::string> storedAfter;
    };
    const Row rows[] = {
        {"nothing stored", std::nullopt, AppColorScheme::system, std::nullopt},
        {"system", "system", AppColorScheme::system, "system"},
        {"light", "light", AppColorScheme::light, "light"},
        {"dark", "dark", AppColorScheme::dark, "dark"},
        {"other letter case (kept)", "Dark", AppColorScheme::system, "Dark"},
        {"unknown word (kept)", "sepia", AppColorScheme::system, "sepia"},
        {"surrounding space (kept)", " dark", AppColorScheme::system, " dark"},
        {"empty (kept)", "", AppColorScheme::system, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written before the Launch exists, as an earlier run would have left it. The rows share
        // one file, so each replaces the text of the row before.
        UserDefaultsPreferenceStore().set(row.stored, SettingsManager::kAppearanceKey);
        // A new manager for each row starts from `system`. A reused one would still hold `dark`
        // from the fourth row when it meets "Dark" in the fifth.
        Launch launch;
        launch.manager.loadStored();
        EXPECT_EQ(launch.manager.appearance(), row.loaded);
        EXPECT_EQ(storedAppearance(), row.storedAfter);
    }
}

TEST(SettingsManager, LoadingStoresTheRecordItFinds) {
    // First launch: nothing stored, the default record is stored.
    {
        Launch launch;
        launch.manager.loadStored();
        EXPECT_EQ(launch.manager.settings(), AppSettings{});
        EXPECT_EQ(AppSettingsStore::load(launch.defaults), AppSettings{});
        // Equality with the defaults could also come from a fallback during loading; the key's
        // presence shows that a record was written.
        EXPECT_TRUE(launch.defaults.value(AppSettingsStore::kKey));
    }
    // A stored record replaces the defaults, and observers hear of it.
    AppSettings stored;
    // These values have to differ from the defaults the manager starts with, or loading would have
    // no change to announce.
    stored.quizzesEnabled = false;
    stored.costWarningThreshold = 2.5;
    AppSettingsStore::save(stored);
    Launch launch;
    // Attached before loadStored(), since the change is announced during that call.
    QSignalSpy told(&launch.manager, &SettingsManager::settingsChanged);
    launch.manager.loadStored();
    EXPECT_EQ(launch.manager.settings(), stored);
    EXPECT_EQ(told.count(), 1);
}

TEST(SettingsManager, ATruncatedPreferenceFileLoadsAsDefaults) {
    const auto file = UserDefaults::standardFile();
    // An output stream doesn't create missing folders, and nothing in this test has written
    // preferences yet.
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the Launch below. It breaks off inside the word `false`.
    std::ofstream(file, std::ios::binary)
        << R"({"app.appearance": "dark", "appSettings": {"quizzesEnabled": fal)";
    Launch launch;
    launch.manager.loadStored();
    EXPECT_EQ(launch.manager.settings(), AppSettings{});
    // The appearance pair is complete before the cut, yet it isn't salvaged: a file that doesn't
    // parse counts as holding nothing.
    EXPECT_EQ(launch.manager.appearance(), AppColorScheme::system);
    // The load stored the default record: the file is whole again.
    EXPECT_EQ(AppSettingsStore::load(launch.defaults), AppSettings{});
    EXPECT_TRUE(json::parse(*files::readAll(file)).has_value());
}

TEST(AppearanceResolver, ChoiceAndDesktopGiveTheAppearanceLive) {
    Launch launch;
    test::FakeSystemAppearance desktop;
    // Declared after the manager and the desktop it is built on, so it is destroyed before them.
    AppearanceResolver resolver(launch.manager, desktop);
    QSignalSpy changes(&resolver, &AppearanceResolver::darkAppearanceChanged);
    EXPECT_FALSE(resolver.darkAppearance());

    desktop.setPrefersDark(true);  // followed under "system"
    EXPECT_TRUE(resolver.darkAppearance());
    launch.manager.setAppearance(AppColorScheme::light);
    EXPECT_FALSE(resolver.darkAppearance());
    desktop.setPrefersDark(false);  // not followed under "light": no change
    // Leaves the desktop dark again, so that the later return to `system` finds the same result as
    // the explicit dark choice.
    desktop.setPrefersDark(true);
    EXPECT_FALSE(resolver.darkAppearance());
    launch.manager.setAppearance(AppColorScheme::dark);
    EXPECT_TRUE(resolver.darkAppearance());
    launch.manager.setAppearance(AppColorScheme::system);  // desktop is dark: no change
    EXPECT_TRUE(resolver.darkAppearance());

    // Six inputs follow the spy, but three of them alter the result: desktop dark gives true,
    // choice light gives false, choice dark gives true.
    const QList<bool> told = {true, false, true};
    // Stops here on a wrong count, because the loop would otherwise index past the recorded
    // signals.
    ASSERT_EQ(changes.count(), told.size());
    for (int i = 0; i < told.size(); ++i) EXPECT_EQ(changes.at(i).at(0).toBool(), told[i]);
}

TEST(AppearanceBinding, ThemedViewsFollowTheChosenAppearance) {
    ::unsetenv("KELVRA_APPEARANCE");
    Launch launch;
    test::FakeSystemAppearance desktop;
    AppearanceResolver resolver(launch.manager, desktop);
    DesignEnvironment design;
    // Fixes a light start, so the first switch to dark is a real change whatever the environment
    // began with.
    design.setDarkAppearance(false);
    // Created before the binding and while light, so its dark text colour below must come from
    // following a change, not from construction.
    ThemedLabel label(design, QStringLiteral("Text"), TypographyToken::body, &SVTheme::textPrimary);
    bindAppearance(design, resolver);

    launch.manager.setAppearance(AppColorScheme::dark);
    EXPECT_TRUE(design.darkAppearance());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), SVTheme::palette(true, false).textPrimary);
    // The fake desktop is still light, so handing the choice back to it turns the design light.
    launch.manager.setAppearance(AppColorScheme::system);
    EXPECT_FALSE(design.darkAppearance());
    desktop.setPrefersDark(true);
    EXPECT_TRUE(design.darkAppearance());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), SVTheme::palette(true, false).textPrimary);
}

TEST(AppearanceBinding, AForcedAppearanceStaysForTheRun) {
    ::setenv("KELVRA_APPEARANCE", "light", 1);
    Launch launch;
    test::FakeSystemAppearance desktop;
    AppearanceResolver resolver(launch.manager, desktop);
    DesignEnvironment design;
    bindAppearance(design, resolver);
    // The same assignment turned the design dark in the test above, where the variable was unset.
    launch.manager.setAppearance(AppColorScheme::dark);
    EXPECT_FALSE(design.darkAppearance());
}

// A desktop portal on a private bus that answers the settings it holds and signals their changes.
class PortalAppearanceTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running. The portal and the app
    // get separate connections, so calls and signals between them pass through the daemon.
    void SetUp() override {
        if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon";
        portal = bus.connect();
        app = bus.connect();
        ASSERT_TRUE(portal.isConnected() && app.isConnected());
    }
    // Registers the portal. Tests without one leave this out. The handler reads `scheme` and
    // `others` at each call, so they need to be set before the client asks.
    void servePortal() {
        object = std::make_unique<test::ScriptedBusObject>([this](const QDBusMessage& call, bool& fail) {
            const QString key = call.arguments().value(0).toString() + QLatin1Char(' ') +
                                call.arguments().value(1).toString();
            // Logged before the answer is decided, so refused calls count too.
            calls.push_back(call.member() + QLatin1Char(' ') + key);
            QVariant value;
            // Sent as an unsigned integer, since D-Bus treats signed and unsigned as different
            // types. A negative `scheme` falls through to `others`, and a key missing there gives
            // an invalid value and so an error reply.
            if (key == QLatin1String("org.freedesktop.appearance color-scheme") && scheme >= 0)
                value = QVariant::fromValue(static_cast<uint>(scheme));
            else
                value = others.value(key);
            if (call.member() != QLatin1String("Read") || !value.isValid()) {
                // Makes ScriptedBusObject send its error reply; the empty list is then not used.
                fail = true;
                return QList<QVariant>{};
            }
            // Read answers the value wrapped in one variant more than it needs.
            const QDBusVariant inner(value);
            // For 1u the reply is a variant holding a variant holding 1u, so the reader has to
            // unwrap twice.
            return QList<QVariant>{QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))};
        });
        ASSERT_TRUE(
            portal.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), object.get()));
        // The name is claimed after the object is in place, so a client that finds the name can
        // already get an answer.
        ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    // Carries the value in a single variant, unlike the reply to Read. The C++ type passed in
    // decides the D-Bus type, hence `0u` rather than `0` at the callers.
    void signalChange(const QString& ns, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        // Success means the message was sent, not that the app has handled it; callers wait for
        // that themselves.
        ASSERT_TRUE(portal.send(signal));
    }
    // Expected values are stated relative to the palette in use, so the tests hold on light and
    // dark machines alike.
    bool paletteDark() const { return PortalSystemAppearance::paletteIsDark(QGuiApplication::palette()); }

    // Declared first and therefore destroyed last, after the portal object below.
    test::PrivateBus bus;
    // QDBusConnection has no default constructor; this name stands for an unconnected one until
    // SetUp replaces it.
    QDBusConnection portal{QStringLiteral("unset")};
    QDBusConnection app{QStringLiteral("unset")};
    // Registering an object doesn't hand over its ownership, so the fixture keeps it alive while
    // the bus may call it.
    std::unique_ptr<test::ScriptedBusObject> object;
    // The colour scheme to answer: 1 is dark, 2 is light, 0 is no preference, and a negative
    // number means the setting is unknown.
    int scheme = 1;
    QMap<QString, QVariant> others;  // "namespace key" -> value
    QStringList calls;
};

TEST_F(PortalAppearanceTest, FollowsThePortalsColorSchemeLive) {
    // The portal states the opposite of the palette, so it is seen to decide.
    const uint opposite = paletteDark() ? 2 : 1;
    scheme = static_cast<int>(opposite);
    servePortal();
    PortalSystemAppearance appearance(app);
    // Attached after construction, yet it still catches the change caused by the portal's first
    // answer, because that arrives later through the event loop.
    QSignalSpy changes(&appearance, &SystemAppearance::prefersDarkChanged);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return appearance.portalColorScheme() == std::optional<unsigned>(opposite); }));
    EXPECT_EQ(appearance.prefersDark(), !paletteDark());
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.allAnswered(); }));
    EXPECT_EQ(calls.first(), QStringLiteral("Read org.freedesktop.appearance color-scheme"));

    test::BusSignalCounter delivered;
    ASSERT_TRUE(delivered.watch(app, QStringLiteral("/org/freedesktop/portal/desktop"),
                                QStringLiteral("org.freedesktop.portal.Settings"),
                                QStringLiteral("SettingChanged")));
    // "No preference" hands back to the palette; other settings are not the colour scheme.
    signalChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0u);
    // The right namespace with the wrong key, then the right key in the wrong namespace. Both
    // carry `opposite`, so a loose match would undo the "no preference" before the checks.
    signalChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), opposite);
    signalChange(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), opposite);
    // The last two signals should have no visible effect, so counting all three is how the test
    // knows they were delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.seen == 3; }));
    // A stated 0 is kept as 0, distinct from the nullopt of a portal that gave no answer.
    EXPECT_EQ(appearance.portalColorScheme(), std::optional<unsigned>(0));
    EXPECT_EQ(appearance.prefersDark(), paletteDark());

    signalChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), opposite);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.prefersDark() != paletteDark(); }));
    // One change each for the first answer, the return to the palette and the final signal. With a
    // light palette that reads true, false, true.
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.at(0).at(0).toBool(), !paletteDark());
    EXPECT_EQ(changes.at(1).at(0).toBool(), paletteDark());
    EXPECT_EQ(changes.at(2).at(0).toBool(), !paletteDark());
}

TEST_F(PortalAppearanceTest, WithoutAPortalThePaletteDecides) {
    // No service owns the portal's name yet, so the palette has to decide from the start.
    PortalSystemAppearance appearance(app);
    EXPECT_EQ(appearance.prefersDark(), paletteDark());

    // A portal that does not know the setting.
    scheme = -1;
    servePortal();
    PortalSystemAppearance unknowing(app);
    // An error reply counts as an answer; otherwise this wait would time out, as the scripted
    // portal refuses each key here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unknowing.portalAnswered(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unknowing.allAnswered(); }));
    EXPECT_EQ(calls.size(), 5);  // the colour scheme, text scaling, two motion keys and contrast
    EXPECT_EQ(unknowing.portalColorScheme(), std::nullopt);
    EXPECT_EQ(unknowing.textScale(), std::nullopt);
    EXPECT_EQ(unknowing.reducedMotion(), std::nullopt);
    EXPECT_EQ(unknowing.prefersDark(), paletteDark());
}

// The desktop's text scaling, motion and contrast reach the design environment beneath the
// application's own settings and the environment's overrides, and follow the portal live.
TEST_F(PortalAppearanceTest, TheDesktopsTextScaleMotionAndContrastReachTheDesign) {
    ::unsetenv("KELVRA_TEXT_SCALE");
    ::unsetenv("KELVRA_REDUCE_MOTION");
    ::unsetenv("KELVRA_INCREASE_CONTRAST");
    // The trailing space joins namespace and key in the form the handler looks up.
    const QString gnome = QStringLiteral("org.gnome.desktop.interface ");
    others[gnome + QStringLiteral("text-scaling-factor")] = 1.25;
    others[gnome + QStringLiteral("enable-animations")] = false;
    others[QStringLiteral("org.freedesktop.appearance contrast")] = QVariant::fromValue(1u);
    servePortal();
    PortalSystemAppearance desktop(app);
    DesignEnvironment design;
    // Bound before the answers arrive, so the values have to reach the design through later
    // changes.
    bindDesktopAccessibility(design, desktop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.allAnswered(); }));
    EXPECT_DOUBLE_EQ(design.accessibility().textScale(), 1.25);
    // The older key has the opposite sense: animations switched off means reduced motion.
    EXPECT_TRUE(design.accessibility().reduceMotion());
    EXPECT_TRUE(design.accessibility().increaseContrast());

    // The portal's own motion key outranks the older one; changes are followed.
    signalChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion"), 0u);
    signalChange(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"), 1.5);
    // Signals from one sender arrive in order, so once the scale reads 1.5 the motion signal sent
    // before it has been handled as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return design.accessibility().textScale() == 1.5; }));
    EXPECT_FALSE(design.accessibility().reduceMotion());
    // A nonsense scale is no preference.
    signalChange(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"), -3.0);
    // With the desktop's value discarded, the scale falls back to 1.0 and doesn't stay at 1.5.
    ASSERT_TRUE(QTest::qWaitFor([&] { return design.accessibility().textScale() == 1.0; }));

    // An override of the run stays above the desktop.
    struct Override {
        Override() { ::setenv("KELVRA_TEXT_SCALE", "2", 1); }
        // Runs on an early return from a failed ASSERT too, so the variable doesn't leak into
        // later tests.
        ~Override() { ::unsetenv("KELVRA_TEXT_SCALE"); }
    } override;
    // A second environment, created while the variable is set; `design` was created without it.
    DesignEnvironment forced;
    bindDesktopAccessibility(forced, desktop);
    signalChange(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"), 1.25);
    // The desktop held no scale after the nonsense value, so this can't be satisfied by an old
    // 1.25.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.textScale() == std::optional<double>(1.25); }));
    // The desktop's 1.25 is received and kept, while the effective scale remains the override's
    // 2.0.
    EXPECT_DOUBLE_EQ(forced.accessibility().desktopPreferences().textScale.value_or(0), 1.25);
    EXPECT_DOUBLE_EQ(forced.accessibility().textScale(), 2.0);
}
