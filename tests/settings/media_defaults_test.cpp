/*
 * Checks the narration and video options of the AI provider page in both directions: from a widget
 * to the stored JSON, and from a stored or changed record to what the widgets show. Most tests
 * call show() to build the fixture's view, act on it through choose() or slider actions, and then
 * read the raw document with storedRecord() or the decoded one with AppSettingsStore::load. Others
 * write a document with storeRaw(), load it into the settings manager and only then build the
 * page. Where scrolling or switching tabs matters, a whole settings window from run.openWindow()
 * takes the place of the fixture's view.
 */
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "data/services/secrets/app_settings_store.h"
#include "domain/entities/enum_names.h"
#include "settings_fixture.h"
#include "support/media/test_locale.h"
#include "support/png_grab.h"
#include "support/qs.h"

using namespace kelvra;
using test::part;

namespace {

using kelvra::test::qs;

// Compares files byte for byte, so a rewrite that only changes formatting or key order also
// counts. A file that cannot be opened gives an empty string.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The AI Provider tab's narration and video sections over the real preference file of the test's
// home, with no key in the key store.
class MediaDefaultsTest : public ::testing::Test {
protected:
    // Must run before get() or choose(), which search inside `view`. The wait is needed because
    // the model loads asynchronously. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    void show() {
        view = std::make_unique<AIProviderSettingsView>(design, model, [](const QUrl&) {});
        view->resize(SettingsView::kWidth, 460);
        view->show();
        ASSERT_TRUE(test::waitLoaded(model));
    }
    // A missing widget is recorded as a failure and still returned as null, so the test goes on
    // unless the caller checks, as the picker loop does.
    template <class T = QWidget>
    T* get(const char* name) {
        T* found = part<T>(view.get(), QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand. The index is set first, so that a slot reading the combo already finds the
    // new entry.
    void choose(const char* combo, int index) {
        auto* c = get<QComboBox>(combo);
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    // The stored document as it is in the file (the whole preference document).
    Json storedRecord() { return run.defaults.value(AppSettingsStore::kKey).value_or(Json()); }
    // Writes a document under the settings key as another program would, then starts over.
    void storeRaw(const Json& record) { run.defaults.setValue(AppSettingsStore::kKey, record); }

    // The order of these members matters: the run takes the key store, the model takes its
    // services from the run, and the view refers to the design and the model. Members are
    // destroyed in reverse, so the view goes first, while everything it uses is still alive.
    std::shared_ptr<test::InMemoryKeyStore> store = std::make_shared<test::InMemoryKeyStore>();
    DesignEnvironment design;
    test::SettingsRun run{store};
    AIProviderSettingsModel model{run.modelServices()};
    std::unique_ptr<AIProviderSettingsView> view;
};

// One table over all twelve pickers: their cases in declaration order with their labels, and
// each choice storing its case name under its own key and nothing else.
TEST_F(MediaDefaultsTest, EveryPickerOffersItsCasesAndAChoiceChangesOnlyItsKey) {
    // `labels` and `stored` run in parallel, and their index is also the combo index. `path` leads
    // to the option: its last element is the key and those before it are the objects to descend
    // through, as in videoCompose, then mood.
    struct Row {
        const char* picker;
        QStringList labels;
        std::vector<Json> stored;  // the stored value of each entry (null: the key absent)
        std::vector<std::string> path;
    };
    // Only the type of `sample` is used, to select the enum; its value is ignored.
    auto enumRow = [](const char* picker, auto sample, std::vector<std::string> path) {
        Row row{picker, {}, {}, std::move(path)};
        for (auto value : allCases<decltype(sample)>()) {
            row.labels << qs(pickerLabel(value));
            row.stored.emplace_back(std::string(toString(value)));
        }
        return row;
    };
    // The first entry stands for no choice and is paired with a null Json, meaning that the key is
    // absent. The models follow it, so model n of the list sits at combo index n + 1 when counting
    // from zero.
    auto modelRow = [](const char* picker, const std::vector<ProviderModel>& models, const char* key) {
        Row row{picker, {QStringLiteral("Provider default")}, {Json()}, {key}};
        for (const auto& m : models) {
            row.labels << qs(m.displayName);
            row.stored.emplace_back(m.id);
        }
        return row;
    };
    // The checks below address rows by position: 1 is the video style, 3 the duration and 11 the
    // voice style. A row added in between shifts them.
    const std::vector<Row> rows = {
        modelRow("setting-video-model", openai_media::videoModels(), "selectedVideoModelId"),
        enumRow("setting-video-style", VideoStyle{}, {"videoCompose", "style"}),
        enumRow("setting-video-aspect-ratio", AspectRatio{}, {"videoCompose", "aspectRatio"}),
        enumRow("setting-video-duration", VideoDuration{}, {"videoCompose", "duration"}),
        enumRow("setting-video-audio", VideoAudioDirection{}, {"videoCompose", "audio"}),
        enumRow("setting-video-camera", CameraMotion{}, {"videoCompose", "camera"}),
        enumRow("setting-video-language", NarrationLanguage{}, {"videoCompose", "language"}),
        enumRow("setting-video-mood", VideoMood{}, {"videoCompose", "mood"}),
        enumRow("setting-video-pacing", VideoPacing{}, {"videoCompose", "pacing"}),
        enumRow("setting-video-subtitles", SubtitleMode{}, {"videoCompose", "subtitles"}),
        modelRow("setting-audio-model", openai_media::speechModels(), "selectedAudioModelId"),
        enumRow("setting-audio-style", AudioVoiceStyle{}, {"audioVoiceStyle"}),
    };
    // The Part's own texts for a few, so a wrong shared table shows here too.
    EXPECT_EQ(rows[3].labels, (QStringList{"4s", "8s", "12s"}));
    EXPECT_EQ(rows[11].labels.back(), QStringLiteral("Narrator (audiobook)"));
    EXPECT_EQ(rows[1].labels.back(), QStringLiteral("Custom prompt"));

    // One view serves all the rows, so choices pile up in the document from picker to picker. That
    // is why each choice is compared with the document as it stood just before it, not with the
    // defaults.
    show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picker);
        auto* combo = get<QComboBox>(row.picker);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(test::itemTexts(combo), row.labels);
        // Every entry, last first so each choice is a change.
        for (int i = static_cast<int>(row.stored.size()) - 1; i >= 0; --i) {
            // Null until something has been stored, which is the case at the very first choice.
            const Json before = storedRecord();
            choose(row.picker, i);
            const Json after = storedRecord();
            ASSERT_TRUE(after.is_object());
            // Outside the option's own key, the document is as it was.
            Json beforeRest = before.is_object() ? before : Json::object();
            Json afterRest = after;
            Json* b = &beforeRest;
            Json* a = &afterRest;
            // Stops one short of the end, leaving `a` and `b` at the object that holds the option.
            // A path of one element takes no step and stays at the top of the document.
            for (std::size_t k = 0; k + 1 < row.path.size(); ++k) {
                b = &(*b)[row.path[k]];
                a = &(*a)[row.path[k]];
            }
            // An absent key is turned into null, so it can be compared with the "Provider default"
            // entry in the same way as a stored name.
            const Json value = a->contains(row.path.back()) ? (*a)[row.path.back()] : Json();
            EXPECT_EQ(value, row.stored[static_cast<std::size_t>(i)]) << "entry " << i;
            // Indexing a missing parent in the loop above creates it as null, and erasing a key
            // from null would throw, hence the check.
            if (b->is_object()) b->erase(row.path.back());
            a->erase(row.path.back());
            // With no earlier record there is nothing to compare with: the first write brings in
            // the whole document, not just one key.
            if (before.is_object()) {
                EXPECT_EQ(afterRest, beforeRest) << "entry " << i << " changed another key";
            }
            // The write must not come back through the settings and move the picker to another
            // entry.
            EXPECT_EQ(combo->currentIndex(), i);
        }
    }
}

TEST_F(MediaDefaultsTest, TheSpeedSliderStoresExactStepsWithOneDecimalShown) {
    show();
    auto* speed = get<QSlider>("setting-audio-speed");
    auto* value = get<QLabel>("setting-audio-speed-value");
    speed->setFocus();
    // triggerAction takes the same road as the slider's keys. The label then reads 0.8 because
    // 0.75 is an exact tie in binary and the one-decimal format rounds ties to the even digit.
    speed->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(AppSettingsStore::load(run.defaults).audioSpeed, 0.75);
    EXPECT_EQ(value->text(), QStringLiteral("0.8×"));
    std::vector<double> stored;
    QStringList texts;
    // From 0.75 to 1.5 there are 15 steps of 0.05, so index 14 is the first to hold 1.5 and the
    // five steps after it must change nothing.
    for (int i = 0; i < 20; ++i) {  // past the top end
        speed->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        stored.push_back(AppSettingsStore::load(run.defaults).audioSpeed);
        texts << value->text();
    }
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored[14], 1.5);
    EXPECT_EQ(stored.back(), 1.5) << "the slider stops at 1.5";
    // The minimum is 15/20, so the first step is 16/20 = 0.8 and the fifteenth 30/20 = 1.5. The
    // comparison is exact on purpose: adding 0.05 again and again would miss some of these values
    // in the last bits.
    for (int k = 0; k < 15; ++k) {
        // No drift: each step is the exact quotient, as a stored value of 0.05 steps.
        EXPECT_EQ(stored[static_cast<std::size_t>(k)], static_cast<double>(16 + k) / 20.0)
            << "step " << k + 1;
    }
    // 0.8 and 0.85 show the same text and are stored apart.
    EXPECT_EQ(stored[0], 0.8);
    // The double nearest to 0.85 lies slightly below it, so one decimal gives 0.8 here too.
    EXPECT_EQ(stored[1], 0.85);
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_NE(stored[0], stored[1]);
}

// Both the C library's numeric locale and Qt's default locale are switched, since number
// formatting may go through either. A decimal comma, as in "1,0×", would show that the label
// depends on one of them.
TEST_F(MediaDefaultsTest, SpeedTextIgnoresTheProcessLocale) {
    test::ScopedNumericLocale german("de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    show();
    EXPECT_EQ(get<QLabel>("setting-audio-speed-value")->text(), QStringLiteral("1.0×"));
    get<QSlider>("setting-audio-speed")->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(get<QLabel>("setting-audio-speed-value")->text(), QStringLiteral("1.5×"));
    // The default QLocale belongs to the whole process, so it is set back before the skip below,
    // which returns from the test.
    QLocale::setDefault(QLocale::c());
    // The skip comes last so that the Qt half is still checked on a machine without the German C
    // locale.
    if (!german.active()) GTEST_SKIP() << "only Qt's locale was German: " << german.why();
}

// Each row starts from the default document and changes it as another program might. The page is
// then shown, scrolled, left and shown again, after which the file must hold the same bytes.
TEST_F(MediaDefaultsTest, ShowingTheTabAndSwitchingTabsWritesNothing) {
    struct Row {
        const char* name;
        std::function<void(Json&)> edit;
    };
    const Row rows[] = {
        {"a fresh record", [](Json&) {}},
        {"an off-grid speed", [](Json& r) { r["audioSpeed"] = 1.03; }},
        {"a speed of 0", [](Json& r) { r["audioSpeed"] = 0; }},
        {"a speed of -1", [](Json& r) { r["audioSpeed"] = -1; }},
        {"a speed of 100", [](Json& r) { r["audioSpeed"] = 100; }},
        {"unknown model ids",
         [](Json& r) {
             r["selectedVideoModelId"] = "sora-9";
             r["selectedAudioModelId"] = "tts-9";
         }},
        // A value the record cannot take: the whole record reads as the defaults, and stays stored.
        {"an unknown mood name", [](Json& r) { r["videoCompose"]["mood"] = "sleepy"; }},
        {"a speed of the wrong type", [](Json& r) { r["audioSpeed"] = "fast"; }},
        {"the custom style with a prompt",
         [](Json& r) {
             r["videoCompose"]["style"] = "custom";
             r["videoCompose"]["customPrompt"] = "  pastel\n";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json record = AppSettings{}.toJson();
        row.edit(record);
        // The first write is there for load() to read. setSettings() may then replace the file
        // with its own form of the record, so the raw document is written once more before the
        // bytes are taken.
        storeRaw(record);
        run.settings.setSettings(AppSettingsStore::load(run.defaults));
        storeRaw(record);  // exactly as written by the other program
        const std::string bytes = fileBytes(run.defaults.file());
        // Without this, two failed reads would both give an empty string and compare as equal.
        ASSERT_FALSE(bytes.empty());

        run.router.setSelectedTab(SettingsTab::aiProvider);
        auto window = run.openWindow(design);
        ASSERT_TRUE(test::waitLoaded(*window->findChild<AIProviderSettingsModel*>()));
        auto* scroll = part<QScrollArea>(window.get(), QStringLiteral("settings-ai-provider-scroll"));
        // Goes to the bottom of the page, so that the lowest controls have been on screen too.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        window->tabButton(SettingsTab::general)->click();
        window->tabButton(SettingsTab::aiProvider)->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(fileBytes(run.defaults.file()), bytes) << "showing the tab rewrote the preference file";
        auto* speedText = part<QLabel>(window.get(), QStringLiteral("setting-audio-speed-value"));
        // The expected text follows the decoded speed, not the row's raw value. Speeds of 0, -1
        // and 100 are shown as they are, although the slider only covers 0.75 to 1.5. The two rows
        // that cannot be decoded read as the defaults and end in the last branch with 1.0.
        const double speed = run.settings.settings().audioSpeed;
        EXPECT_EQ(speedText->text(), speed == 1.03  ? QStringLiteral("1.0×")
                                     : speed == 0   ? QStringLiteral("0.0×")
                                     : speed == -1  ? QStringLiteral("-1.0×")
                                     : speed == 100 ? QStringLiteral("100.0×")
                                                    : QStringLiteral("1.0×"));
    }
}

TEST_F(MediaDefaultsTest, AChangeMadeElsewhereShowsAndIsNotWrittenBack) {
    show();
    // Attached after show(), so signals sent while the page loads are not counted. The one signal
    // expected is from the setSettings() call below; a second would come from the page answering
    // it.
    QSignalSpy changes(&run.settings, &SettingsManager::settingsChanged);
    AppSettings changed = run.settings.settings();
    changed.videoCompose.style = VideoStyle::custom;
    changed.videoCompose.customPrompt = "from the board palette";
    changed.videoCompose.mood = VideoMood::dark;
    changed.audioVoiceStyle = AudioVoiceStyle::warm;
    changed.audioSpeed = 1.25;
    changed.selectedAudioModelId = "tts-1-hd";
    run.settings.setSettings(changed);
    // Taken before events are processed, so a write-back from the event loop would make the file
    // differ. One made at once would already be in these bytes; the signal count is there for that
    // case.
    const std::string bytes = fileBytes(run.defaults.file());
    QCoreApplication::processEvents();

    EXPECT_EQ(get<QComboBox>("setting-video-style")->currentText(), QStringLiteral("Custom prompt"));
    EXPECT_TRUE(get<QPlainTextEdit>("setting-video-custom-prompt")->isVisible());
    EXPECT_EQ(get<QPlainTextEdit>("setting-video-custom-prompt")->toPlainText(),
              QStringLiteral("from the board palette"));
    EXPECT_EQ(get<QComboBox>("setting-video-mood")->currentText(), QStringLiteral("Dark / moody"));
    EXPECT_EQ(get<QComboBox>("setting-audio-style")->currentText(), QStringLiteral("Warm"));
    EXPECT_EQ(get<QLabel>("setting-audio-style-note")->text(), QStringLiteral("Calm, friendly, reassuring."));
    // The slider counts in twentieths: 1.25 * 20 = 25.
    EXPECT_EQ(get<QSlider>("setting-audio-speed")->value(), 25);
    EXPECT_EQ(get<QLabel>("setting-audio-speed-value")->text(), QStringLiteral("1.2×")) << "\"%.1f\" of 1.25";
    EXPECT_EQ(get<QLabel>("setting-audio-model-note")->text(),
              QStringLiteral("High fidelity, slower. Premium."));
    EXPECT_EQ(changes.count(), 1) << "the tab wrote the change back";
    EXPECT_EQ(fileBytes(run.defaults.file()), bytes);
    EXPECT_EQ(run.settings.settings(), changed);
}

// Style and prompt come from the two flat keys. These say nothing about the mood, so it has to
// show its default.
TEST_F(MediaDefaultsTest, ARecordWithoutVideoOptionsTakesStyleAndPromptFromTheOlderKeys) {
    Json record = AppSettings{}.toJson();
    record.erase("videoCompose");
    record["videoStyle"] = "custom";
    record["videoCustomPrompt"] = "chalk on slate";
    storeRaw(record);
    run.settings.setSettings(AppSettingsStore::load(run.defaults));
    show();
    EXPECT_EQ(get<QComboBox>("setting-video-style")->currentText(), QStringLiteral("Custom prompt"));
    EXPECT_EQ(get<QPlainTextEdit>("setting-video-custom-prompt")->toPlainText(),
              QStringLiteral("chalk on slate"));
    EXPECT_EQ(get<QComboBox>("setting-video-mood")->currentText(), QStringLiteral("Professional / clean"));
}

TEST_F(MediaDefaultsTest, TheCustomPromptKeepsLongAndMixedTextWhole) {
    show();
    // Uses the enum value as the combo index, which holds as long as the picker lists its cases in
    // declaration order. The picker table test checks that order.
    choose("setting-video-style", static_cast<int>(VideoStyle::custom));
    auto* prompt = get<QPlainTextEdit>("setting-video-custom-prompt");
    struct Row {
        const char* name;
        QString text;
    };
    const Row rows[] = {
        {"100 KB", QString(100 * 1024, QLatin1Char('x'))},
        {"line breaks and right-to-left text",
         QStringLiteral("  first line\n\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627\n\nlast  ")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing runs between this call and the load below, so the text must be stored while the
        // edit is being handled. The outer spaces and the blank line in the second text show that
        // nothing is trimmed.
        prompt->setPlainText(row.text);
        EXPECT_EQ(QString::fromStdString(AppSettingsStore::load(run.defaults).videoCompose.customPrompt),
                  row.text);
        EXPECT_EQ(prompt->toPlainText(), row.text);
        // The editor may grow to about three lines and must scroll beyond that. Both texts go past
        // the limit: one wraps many times, the other has four lines.
        EXPECT_LE(prompt->height(), 3 * prompt->fontMetrics().lineSpacing() + 2 * prompt->frameWidth() + 12);
    }
}

TEST_F(MediaDefaultsTest, TheSectionsInBothAppearancesAtBothTextScales) {
    AppSettings s;
    // The custom style is what brings the prompt editor into view, so it is needed for the
    // pictures.
    s.videoCompose.style = VideoStyle::custom;
    s.videoCompose.customPrompt = "anime style, pastel colors,\nsoft focus";
    s.selectedVideoModelId = "sora-2-pro";
    s.selectedAudioModelId = "tts-1-hd";
    run.settings.setSettings(s);
    for (double scale : {1.0, 1.5}) {
        // Set before the window is opened, so each window is built at its own scale.
        design.accessibility().setTextScale(scale);
        run.router.setSelectedTab(SettingsTab::aiProvider);
        auto window = run.openWindow(design);
        ASSERT_TRUE(test::waitLoaded(*window->findChild<AIProviderSettingsModel*>()));
        auto* scroll = part<QScrollArea>(window.get(), QStringLiteral("settings-ai-provider-scroll"));
        // The layout settles as it does for the user: through the event loop.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Keeps the pictures of the two scales under separate names.
        const QString suffix = scale == 1.0 ? QStringLiteral("1x") : QStringLiteral("1.5x");
        QWidget* videoModel = part<QWidget>(window.get(), QStringLiteral("setting-video-model"));
        // Three positions of the same window follow: the video model with a margin of 60 pixels,
        // the custom prompt with 40, and the end of the page.
        scroll->ensureWidgetVisible(videoModel, 0, 60);
        test::grabInBothAppearances(design, window.get(), QStringLiteral("settings-media-video-") + suffix);
        scroll->ensureWidgetVisible(
            part<QWidget>(window.get(), QStringLiteral("setting-video-custom-prompt")), 0, 40);
        test::grabInBothAppearances(design, window.get(),
                                    QStringLiteral("settings-media-defaults-") + suffix);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        test::grabInBothAppearances(design, window.get(), QStringLiteral("settings-media-audio-") + suffix);
    }
}

}  // namespace
