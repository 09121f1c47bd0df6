/*
 * Drives the general settings view with a real model, preference file, skills folder and analytics
 * service, while panels, confirmations, event storage and the full reset are replaced by doubles.
 * A test sets the answer a double will give, opens the view through the fixture, acts on widgets
 * found by object name, and then checks the settings in memory, the preference file or the
 * widgets. Changes that must be stored at once are checked straight after the click, while
 * loading, export and event deletion finish later and are waited for.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "data/persistence/persistence_controller.h"
#include "data/services/ai/skill_library.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/system/path_folder_bookmarks.h"
#include "data/services/system/skills_location.h"
#include "domain/entities/enum_names.h"
#include "presentation/design/segmented_control.h"
#include "presentation/viewmodels/settings/general_settings_model.h"
#include "presentation/views/settings/general_settings_view.h"
#include "settings/settings_fixture.h"
#include "shared/base64.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "support/memory_event_repository.h"
#include "support/png_grab.h"
#include "support/temp_home.h"
#include "support/view_fakes.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// Save and folder panels that answer what the test set.
class Panels final : public FileDialogs {
public:
    // Answers without showing a panel. An unset saveAnswer is what the caller gets when the user
    // cancels.
    std::optional<QString> saveFile(QWidget*, const SaveFileRequest& request) override {
        saves.push_back(request);
        return saveAnswer;
    }
    std::optional<QString> chooseFolder(QWidget*, const ChooseFolderRequest&) override {
        ++folderAsks;
        return folderAnswer;
    }
    std::optional<QString> saveAnswer;
    std::optional<QString> folderAnswer;
    // Keeps the requests in order, so a test can check the title and file name that were offered.
    std::vector<SaveFileRequest> saves;
    int folderAsks = 0;
};

// Reads the bytes unchanged. A file that can't be opened gives an empty string, so a missing file
// and an empty one look the same here.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds everything the view needs for one test. The full reset is only a counter, so clicking
// through to it deletes nothing.
class GeneralTabTest : public ::testing::Test {
protected:
    GeneralTabTest() {
        // The folder is made before the location and the library are given its path. A default
        // that did not exist could not be told apart from the stored paths that fail to resolve.
        fs::create_directories(defaultSkills);
        // The last argument supplies the default folder. It returns the fixture's own folder,
        // which keeps the test away from the skills of the user who runs it.
        location =
            std::make_shared<SkillsLocation>(run.preferences, std::make_shared<PathFolderBookmarks>(),
                                             [this]() -> std::optional<fs::path> { return defaultSkills; });
        library = std::make_shared<SkillLibrary>(defaultSkills);
    }

    // Builds a new model and a view on top of it. An earlier view must be gone before the next
    // call, because assigning to model destroys the one that view was built on.
    std::unique_ptr<GeneralSettingsView> open() {
        model = std::make_unique<GeneralSettingsModel>(
            GeneralSettingsServices{.settings = &run.settings,
                                    .skillsLocation = location,
                                    .skillLibrary = library,
                                    .analytics = analytics,
                                    .resetAllData = [this] { ++resets; },
                                    .pool = &run.pool});
        auto view = std::make_unique<GeneralSettingsView>(design, *model, panels, confirmations);
        view->resize(680, 900);
        view->show();
        // The skills path is filled in after construction, so a non-empty path marks the end of
        // that loading. EXPECT is used because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->skillsPath().isEmpty(); }));
        return view;
    }
    // The default type serves lookups that need only what any widget has, such as visibility,
    // enabled state or accessible name.
    template <class T = QWidget>
    T* find(QWidget* root, const char* id) {
        return root->findChild<T*>(QString::fromLatin1(id));
    }
    std::string preferenceFile() { return readFile(run.defaults.file()); }

    TempDir dir;
    // Built from dir in its initializer, so it must stay declared below dir.
    fs::path defaultSkills = dir / "default-skills";
    SettingsRun run;
    DesignEnvironment design;
    std::shared_ptr<MemoryEventRepository> events = std::make_shared<MemoryEventRepository>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>(events);
    std::shared_ptr<SkillsLocation> location;
    std::shared_ptr<SkillLibrary> library;
    // Declared after the settings, pool, location and library it is given, so it is destroyed
    // before them.
    std::unique_ptr<GeneralSettingsModel> model;
    Panels panels;
    FakeConfirmations confirmations;
    int resets = 0;
};

TEST_F(GeneralTabTest, DefaultsShownAndOpeningWritesNothing) {
    auto view = open();
    EXPECT_EQ(find<SegmentedControl>(view.get(), "setting-appearance")->selectedIndex(), 0);
    struct Toggle {
        const char* id;
        bool on;
    };
    for (const Toggle& t : {Toggle{"setting-particles", true}, Toggle{"setting-reduce-animations", false},
                            Toggle{"setting-concept-icons", true}, Toggle{"setting-quizzes", true},
                            Toggle{"setting-success-toasts", true}})
        EXPECT_EQ(find<QAbstractButton>(view.get(), t.id)->isChecked(), t.on) << t.id;
    EXPECT_EQ(find<QComboBox>(view.get(), "setting-ai-response-style")->currentText(),
              QStringLiteral("Long and detailed"));
    EXPECT_EQ(find<QComboBox>(view.get(), "setting-ai-response-language")->currentText(),
              QStringLiteral("English"));
    // The notes under the menus are looked for by their full text among all labels, so a change of
    // wording in the view has to be repeated here.
    bool styleNote = false, languageNote = false;
    for (auto* label : view->findChildren<QLabel*>()) {
        styleNote = styleNote || label->text() == QStringLiteral(
                                                      "Comprehensive deep-dive \u2014 6+ paragraphs with "
                                                      "subheadings; nuances, edge cases, misconceptions.");
        languageNote = languageNote || label->text() == QStringLiteral(
                                                            "The AI always replies in English, even if you "
                                                            "write your prompt in another language.");
    }
    EXPECT_TRUE(styleNote);
    EXPECT_TRUE(languageNote);
    // Showing defaults must not store them: a preference file would appear here if filling a
    // control were taken for a user's choice.
    EXPECT_FALSE(fs::exists(run.defaults.file())) << "opening the tab wrote the preferences";
}

TEST_F(GeneralTabTest, EveryMenuEntryIsStoredAtOnceWithItsNote) {
    auto view = open();
    auto* style = find<QComboBox>(view.get(), "setting-ai-response-style");
    // The menu must list the styles in the order of allCases, because the same index is used for
    // both. The count is asserted first so that the indexing below stays in range.
    const auto& styles = allCases<AIResponseStyle>();
    ASSERT_EQ(style->count(), static_cast<int>(styles.size()));
    for (int i = 0; i < style->count(); ++i) {
        // Emits the signal a user's choice would send. The signal alone does not move the current
        // index.
        emit style->activated(i);
        EXPECT_EQ(run.settings.settings().aiResponseStyle, styles[static_cast<std::size_t>(i)]);
        // In the file before the next event.
        EXPECT_NE(
            preferenceFile().find("\"" + std::string(toString(styles[static_cast<std::size_t>(i)])) + "\""),
            std::string::npos);
        // Only the note of the chosen style has to be on show, whichever label carries it.
        bool shown = false;
        for (auto* label : view->findChildren<QLabel*>())
            shown = shown ||
                    label->text() == GeneralSettingsModel::styleNote(styles[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(shown) << i;
    }
    auto* language = find<QComboBox>(view.get(), "setting-ai-response-language");
    const auto& languages = allCases<AIResponseLanguage>();
    // A fixed number, unlike the style menu above: adding or removing a language means changing it
    // here too.
    ASSERT_EQ(language->count(), 28);
    for (int i = 0; i < language->count(); ++i) {
        emit language->activated(i);
        const auto chosen = languages[static_cast<std::size_t>(i)];
        EXPECT_EQ(run.settings.settings().aiResponseLanguage, chosen);
        // Since emitting activated leaves the box where it was, a matching index shows that the
        // view moved it to the stored language.
        EXPECT_EQ(language->currentIndex(), i);
        bool shown = false;
        for (auto* label : view->findChildren<QLabel*>())
            shown = shown || label->text() == QString::fromStdString(description(chosen));
        EXPECT_TRUE(shown) << i;
    }
}

TEST_F(GeneralTabTest, TogglesWriteOnlyTheirOwnField) {
    auto view = open();
    QTest::mouseClick(find<QAbstractButton>(view.get(), "setting-reduce-animations"), Qt::LeftButton);
    EXPECT_TRUE(run.settings.settings().reduceAnimations);
    // Reducing animations must leave the particles switch alone, both its stored value and its
    // being on and clickable.
    EXPECT_TRUE(run.settings.settings().particlesEnabled);
    EXPECT_TRUE(find<QAbstractButton>(view.get(), "setting-particles")->isChecked());
    EXPECT_TRUE(find<QAbstractButton>(view.get(), "setting-particles")->isEnabled());
    // A second manager over the same preferences knows only what was stored, so this proves the
    // values reached storage and are not just held in memory.
    SettingsManager reread(run.preferences, std::make_shared<StoredAppSettings>(run.defaults));
    reread.loadStored();
    EXPECT_TRUE(reread.settings().reduceAnimations);
    EXPECT_TRUE(reread.settings().particlesEnabled);

    QTest::mouseClick(find<QAbstractButton>(view.get(), "setting-quizzes"), Qt::LeftButton);
    EXPECT_FALSE(run.settings.settings().quizzesEnabled);
}

TEST_F(GeneralTabTest, AppearanceIsStoredAtOnce) {
    auto view = open();
    auto* appearance = find<SegmentedControl>(view.get(), "setting-appearance");
    QTest::mouseClick(appearance->segment(2), Qt::LeftButton);
    EXPECT_EQ(run.settings.appearance(), AppColorScheme::dark);
    EXPECT_EQ(run.defaults.value("app.appearance"), Json("dark"));
    QTest::mouseClick(appearance->segment(0), Qt::LeftButton);
    // Going back to the system appearance stores the word "system"; the key is not removed.
    EXPECT_EQ(run.defaults.value("app.appearance"), Json("system"));
}

TEST_F(GeneralTabTest, SkillsFolderChosenCancelledAndReset) {
    auto view = open();
    auto* folder = find(view.get(), "setting-skills-folder");
    const QString defaultPath = QString::fromStdString(defaultSkills.string());
    EXPECT_EQ(model->skillsPath(), defaultPath);
    EXPECT_EQ(folder->accessibleName(),
              QStringLiteral("Current skills folder: ") + defaultPath + QStringLiteral(" (default)"));
    // The reset button is hidden while the default folder is in use, as there is nothing to go
    // back to.
    EXPECT_FALSE(find(view.get(), "setting-skills-reset")->isVisible());

    // Cancel: nothing changes.
    QTest::mouseClick(find<QAbstractButton>(view.get(), "setting-skills-choose"), Qt::LeftButton);
    // No answer was set for the panel yet, so this click counts as a cancel. The panel was asked
    // once, but no key is stored and the library keeps its folder.
    EXPECT_EQ(panels.folderAsks, 1);
    EXPECT_FALSE(run.defaults.value(SkillsLocation::kBookmarkKey));
    EXPECT_EQ(library->directory(), defaultSkills);

    // A chosen folder is stored and read by the next lookup.
    const fs::path chosen = dir / "my skills";
    fs::create_directories(chosen);
    // A skill file with its name and description between the --- lines, which makes the library's
    // count 1 once it reads this folder.
    std::ofstream(chosen / "tone.md") << "---\nname: Tone\ndescription: Friendly tone\n---\nBe kind.\n";
    panels.folderAnswer = QString::fromStdString(chosen.string());
    QTest::mouseClick(find<QAbstractButton>(view.get(), "setting-skills-choose"), Qt::LeftButton);
    // The key and the library's folder are checked without waiting: both must change during the
    // click, so the next lookup already uses the new folder.
    EXPECT_TRUE(run.defaults.value(SkillsLocation::kBookmarkKey));
    EXPECT_EQ(library->directory(), chosen);
    EXPECT_EQ(library->count(), 1);
    EXPECT_EQ(folder->accessibleName(),
              QStringLiteral("Current skills folder: ") + QString::fromStdString(chosen.string()));
    // The button may appear a little later than the stored value, hence the wait. It has to be
    // visible before it is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(view.get(), "setting-skills-reset")->isVisible(); }));

    QTest::mouseClick(find<QAbstractButton>(view.get(), "setting-skills-reset"), Qt::LeftButton);
    // Reset removes the key instead of storing the default path, so the default is worked out
    // again on each lookup.
    EXPECT_FALSE(run.defaults.value(SkillsLocation::kBookmarkKey));
    EXPECT_EQ(library->directory(), defaultSkills);
    EXPECT_EQ(model->skillsPath(), defaultPath);
    EXPECT_FALSE(find(view.get(), "setting-skills-reset")->isVisible());
}

TEST_F(GeneralTabTest, StoredSkillsPathsThatDoNotResolveShowTheDefault) {
    // An existing path that is a file and not a folder, for the second case below.
    const std::string file = (dir / "a-file.txt").string();
    std::ofstream(file) << "x";
    // Each case fails at a different step: decoding the Base64, finding a folder at the path,
    // reading the bytes as UTF-8 (0xFF and 0xFE never occur in it), and finding anything at the
    // path at all.
    struct Case {
        const char* name;
        std::string stored;
    } cases[] = {
        {"not Base64", "%%%not base64%%%"},
        {"names a file", base64::encode(file)},
        {"not UTF-8", base64::encode(std::string("/tmp/\xff\xfe"))},
        {"gone", base64::encode((dir / "gone").string())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the raw string under the key, since choosing a folder through the view would not
        // produce such values.
        run.preferences->setString(SkillsLocation::kBookmarkKey, c.stored);
        auto view = open();
        EXPECT_EQ(model->skillsPath(), QString::fromStdString(defaultSkills.string()));
    }
}

TEST_F(GeneralTabTest, UsageEventsCountExportAndReset) {
    {
        // With no events there is nothing to export or delete, so both buttons start disabled. The
        // scope ends this view before the next open() replaces its model.
        auto view = open();
        EXPECT_EQ(find<QLabel>(view.get(), "setting-analytics-count")->text(), QStringLiteral("0"));
        EXPECT_FALSE(find(view.get(), "setting-analytics-export")->isEnabled());
        EXPECT_FALSE(find(view.get(), "setting-analytics-reset")->isEnabled());
    }
    // The quotes and the line break have to survive being written as JSON and parsed again. This
    // event is logged first but is found at index 1 of the export, so the check below depends on
    // the export's order.
    analytics->log(AnalyticsService::Event::appLaunched, {{"kind", "say \"hi\"\nnext line"}});
    analytics->log(AnalyticsService::Event::appLaunched);
    auto view = open();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return find<QLabel>(view.get(), "setting-analytics-count")->text() == "2"; }));
    auto* exportButton = find<QAbstractButton>(view.get(), "setting-analytics-export");
    auto* resetButton = find<QAbstractButton>(view.get(), "setting-analytics-reset");
    EXPECT_TRUE(exportButton->isEnabled());

    // Cancel writes nothing and enables the buttons again.
    QTest::mouseClick(exportButton, Qt::LeftButton);
    // Both buttons are off right after the click, even though the panel has already answered, so
    // an export and a deletion can't overlap.
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_FALSE(resetButton->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return exportButton->isEnabled(); }));
    // Stops the test here if no request was made, because saves[0] is read next.
    ASSERT_EQ(panels.saves.size(), 1u);
    EXPECT_EQ(panels.saves[0].title, QStringLiteral("Export Analytics"));
    EXPECT_EQ(panels.saves[0].suggestedName, QStringLiteral("Solvarine_Analytics.json"));

    // A chosen file gets the sorted, pretty array.
    const fs::path target = dir / "events.json";
    panels.saveAnswer = QString::fromStdString(target.string());
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exportButton->isEnabled(); }));
    // The file must match the service's own export byte for byte; parsing it then checks the
    // content separately.
    EXPECT_EQ(readFile(target), *analytics->exportJSON());
    const Json written = Json::parse(readFile(target));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1]["metadata"]["kind"], "say \"hi\"\nnext line");

    // An unwritable target: no crash, buttons enabled again.
    panels.saveAnswer = QString::fromStdString((dir / "missing-folder" / "x" / "events.json").string());
    // The parent folders of this target do not exist, so the file can't be opened for writing. The
    // buttons must come back as they do after a successful export.
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exportButton->isEnabled(); }));

    // A failing deletion shows the old number; a working one shows 0 and disables both.
    events->failReset = true;
    QTest::mouseClick(resetButton, Qt::LeftButton);
    // Waits on the model and not on the buttons, because after a deletion that works they stay
    // disabled and such a wait would run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->analyticsBusy(); }));
    EXPECT_EQ(find<QLabel>(view.get(), "setting-analytics-count")->text(), QStringLiteral("2"));
    events->failReset = false;
    QTest::mouseClick(resetButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->analyticsBusy(); }));
    EXPECT_EQ(find<QLabel>(view.get(), "setting-analytics-count")->text(), QStringLiteral("0"));
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_FALSE(resetButton->isEnabled());
}

TEST_F(GeneralTabTest, ResetAllDataAsksFirstAndCancelTouchesNothing) {
    auto view = open();
    // The reset quits the application; nothing under the button promises a restart.
    QLabel* footer = nullptr;
    // The footer is found by a phrase in its text, so that phrase has to stay in the view's
    // wording.
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("cached data"))) footer = label;
    ASSERT_TRUE(footer);
    EXPECT_TRUE(footer->text().contains(QStringLiteral("The app quits"))) << footer->text().toStdString();
    EXPECT_FALSE(footer->text().contains(QStringLiteral("restart"))) << footer->text().toStdString();
    // Makes sure the preference file exists and has content. Otherwise the comparison after the
    // cancel would be between two empty strings.
    run.settings.setAppearance(AppColorScheme::dark);
    const std::string before = preferenceFile();
    QTest::mouseClick(find<QAbstractButton>(view.get(), "setting-reset-all-data"), Qt::LeftButton);
    // The fake has not been told to agree yet, so this first click ends as a cancel: the question
    // is asked, the reset is not run and the file stays as it was.
    ASSERT_EQ(confirmations.requests.size(), 1u);
    const auto& asked = confirmations.requests[0];
    EXPECT_EQ(asked.title, QStringLiteral("Reset all data?"));
    EXPECT_EQ(asked.confirmText, QStringLiteral("Reset & Restart"));
    EXPECT_EQ(asked.cancelText, QStringLiteral("Cancel"));
    EXPECT_TRUE(asked.destructive);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(preferenceFile(), before);

    confirmations.answer = true;
    QTest::mouseClick(find<QAbstractButton>(view.get(), "setting-reset-all-data"), Qt::LeftButton);
    // Exactly one call, from the confirmed click; the cancelled one before it added nothing.
    EXPECT_EQ(resets, 1);
}

// The footers written in Markdown are heard by their words: no "**" or "`" is spoken.
TEST_F(GeneralTabTest, MarkdownFootersAreHeardByTheirWords) {
    auto view = open();
    QStringList heard;
    // Collects the name a screen reader gets, which is separate from the Markdown source that
    // text() returns.
    for (auto* label : view->findChildren<QLabel*>())
        if (label->textFormat() == Qt::MarkdownText)
            heard << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
    // Without this count the checks below would pass on an empty list. A new Markdown footer in
    // the view means raising it.
    ASSERT_EQ(heard.size(), 3);
    for (const QString& words : heard) {
        EXPECT_FALSE(words.contains(QStringLiteral("**")) || words.contains(QLatin1Char('`')))
            << words.toStdString();
    }
    // Passages that are expected with their words intact and only the markup gone. Either may come
    // from any of the footers.
    const char* expected[] = {
        "Deletes all boards, settings, profile, and cached data.",
        "each is a Markdown file (*.md, any filename, nested folders OK) beginning with a --- block",
    };
    for (const char* words : expected)
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](const QString& h) {
            return h.contains(QString::fromUtf8(words));
        })) << words;
}

TEST_F(GeneralTabTest, Pictures) {
    for (double scale : {1.0, 1.5}) {
        // Set before the view is opened, so the whole layout is built at this text size.
        design.accessibility().setTextScale(scale);
        auto view = open();
        // Keeps the two sizes apart: the first round saves settings-general-top, the second
        // settings-general-top-scale15.
        const QString suffix = scale == 1.0 ? QString() : QStringLiteral("-scale15");
        // Lower than the 900 pixels open() uses, so the tab is pictured in two parts, scrolled to
        // the top and to the bottom.
        view->resize(680, 520);
        QApplication::processEvents();
        grabInBothAppearances(design, view.get(), QStringLiteral("settings-general-top") + suffix);
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("settings-general-scroll"));
        // The scroll bar's maximum follows from the layout, so it is read only after the events of
        // the resize have been handled.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QApplication::processEvents();
        grabInBothAppearances(design, view.get(), QStringLiteral("settings-general-bottom") + suffix);
    }
}

}  // namespace
}  // namespace kelvra::test
