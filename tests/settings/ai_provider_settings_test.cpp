/*
 * Tests the AI provider settings tab from its widgets down to what is stored: the provider choice,
 * the API key row and the media options. A fixture joins the view to its model, an in-memory key
 * store and settings that can be read back. Input goes in through widgets found by object name;
 * results are read from the labels, the model, the key store or a fresh load of the settings. Key
 * changes finish after the click that starts them, so tests wait for the new state before checking
 * it. Separate tests cover failure texts, model lists and window pictures.
 */
#include <QAccessible>
#include <QAccessibleInterface>
#include <QButtonGroup>
#include <QImage>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>

#include "data/services/secrets/app_settings_store.h"
#include "data/services/secrets/keychain_backend.h"
#include "presentation/views/settings/settings_form.h"
#include "settings_fixture.h"
#include "support/contrast.h"
#include "support/png_grab.h"
#include "support/qs.h"

using namespace kelvra;
using test::part;

namespace {

using kelvra::test::qs;

// The AI provider tab on its own model, shown.
class AIProviderTabTest : public ::testing::Test {
protected:
    // Starts in the light appearance; a test that switches to dark switches back before it goes
    // on.
    void SetUp() override { design.setDarkAppearance(false); }

    // The order of these members matters. They are built from top to bottom: `run` needs `store`,
    // and `model` needs `run`. They are destroyed in reverse, so the view goes before the model
    // and the design it was given.
    std::shared_ptr<test::InMemoryKeyStore> store = std::make_shared<test::InMemoryKeyStore>();
    DesignEnvironment design;
    test::SettingsRun run{store};
    AIProviderSettingsModel model{run.modelServices()};
    std::unique_ptr<AIProviderSettingsView> view;

    // Builds the view and waits for the first load, after which the key row exists. A provider, a
    // setting or a store failure that the first load should see has to be set before this call.
    void show() {
        view = std::make_unique<AIProviderSettingsView>(design, model,
                                                        [this](const QUrl& u) { run.opened.push_back(u); });
        view->resize(SettingsView::kWidth, 460);
        view->show();
        ASSERT_TRUE(test::waitLoaded(model));
    }
    template <class T = QWidget>
    T* get(const char* name) {
        // Looks the widget up by object name below the view, so show() has to come first. The
        // check is an EXPECT because the ASSERT macros of GoogleTest return without a value and do
        // not compile in a function that returns one.
        T* found = part<T>(view.get(), QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString noteText() { return get<QLabel>("setting-provider-note")->text(); }
    // isVisible() is also false while a parent is hidden, so this says something about the note
    // only once the view is shown.
    bool noteShown() { return get<QLabel>("setting-provider-note")->isVisible(); }
    // Gives null unless there is exactly one row, so a second provider with a key would fail the
    // callers' checks instead of handing them the wrong row.
    APIKeyRow* openAIRow() {
        auto rows = view->keyRows();
        return rows.size() == 1 ? rows.front() : nullptr;
    }
    // Waits until the OpenAI row reports the key state `stored`.
    bool waitKeyState(bool stored) {
        // The busy flag is part of the condition because the state alone may already match: when
        // one stored key replaces another, hasConfiguredKey is true before and after. qWaitFor
        // runs the event loop between tries, which lets the pending work finish.
        return QTest::qWaitFor([&] {
            auto rows = model.keyRows();
            return rows.size() == 1 && rows[0]->descriptor().hasConfiguredKey == stored && !rows[0]->isBusy();
        });
    }
    // Replaces the field's content. The text goes in as key events, so the row reacts as it would
    // to a user's typing.
    void typeKey(const QString& key) {
        QLineEdit* field = openAIRow()->field();
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, key);
    }
    // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the
    // user. The signal is sent by hand to stand for such a choice.
    void choose(const char* combo, int index) {
        auto* c = get<QComboBox>(combo);
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
};

}  // namespace

TEST_F(AIProviderTabTest, BeforeTheFirstListArrivesTheTabSaysItIsLoading) {
    // Built directly rather than with show(), which would wait until loading is over and so miss
    // the state under test.
    AIProviderSettingsView early(design, model);
    // Not shown yet: nothing has been read.
    auto* loading = part<QLabel>(&early, QStringLiteral("setting-provider-loading"));
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->text(), QStringLiteral("Loading providers…"));
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.activeProviderNote(), std::nullopt);
    EXPECT_TRUE(early.keyRows().empty());
    EXPECT_TRUE(part<QAbstractButton>(&early, QStringLiteral("setting-openai-key-link")))
        << "the link is there at once";
}

TEST_F(AIProviderTabTest, StatusNoteForEachProviderState) {
    // `readsFail` makes the store refuse reads even though a key is in it. A `note` without a
    // value means that the note label is hidden.
    struct Case {
        const char* scene;
        AIProviderTier tier;
        bool keyStored;
        bool readsFail;
        std::optional<ProviderStatusNote> note;
    };
    // The system model's note has `ready` set to false, so the tone check below expects the
    // warning colour for it as well.
    const ProviderStatusNote systemModel{AIProviderSettingsModel::kSystemModelText, false};
    const Case cases[] = {
        {"on this computer", AIProviderTier::appleOnDevice(), false, false, systemModel},
        {"private cloud, even with a key", AIProviderTier::appleCloud(), true, false, systemModel},
        {"OpenAI without a key", AIProviderTier::custom("openai"), false, false,
         ProviderStatusNote{"Add an API key below to use this provider.", false}},
        {"OpenAI with a key", AIProviderTier::custom("openai"), true, false,
         ProviderStatusNote{"Ready — API key stored.", true}},
        {"OpenAI, keyring unreadable", AIProviderTier::custom("openai"), true, true,
         ProviderStatusNote{"Add an API key below to use this provider.", false}},
        {"a provider no longer registered", AIProviderTier::custom("mistral"), true, false, std::nullopt},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        // One view serves the cases in turn, so each case sets the read failure and the key both
        // ways and inherits nothing from the one before.
        store->failReads = c.readsFail;
        if (c.keyStored) {
            store->saveAPIKey("sk-test", "openai");
        } else {
            store->deleteAPIKey("openai");
        }
        run.providers.setActiveTier(c.tier);
        // The key was written straight to the store and not through the key row, so the model is
        // asked to read again.
        model.refresh();
        // A key that cannot be read counts as missing. For the unreadable keyring keyStored and
        // readsFail are both true, so the expected state is true && !true, which is false.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !model.keyRows().empty() &&
                   model.keyRows()[0]->descriptor().hasConfiguredKey == (c.keyStored && !c.readsFail);
        }));
        EXPECT_EQ(model.activeProviderNote(), c.note);
        EXPECT_EQ(noteShown(), c.note.has_value());
        if (c.note) {
            EXPECT_EQ(noteText().toStdString(), c.note->text);
            auto* note = get<ToneLabel>("setting-provider-note");
            // A tone is a pointer to a member of the theme, so this compares the role of the
            // colour and not its value, which may differ between light and dark.
            EXPECT_EQ(note->tone(), c.note->ready ? &SVTheme::successGreen : &SVTheme::warningYellow);
            // The status colour is drawn dark enough (or light enough) to read on the card.
            for (bool dark : {false, true}) {
                // Both sides of the ratio depend on the appearance, so the drawn colour and the
                // card colour are read again after the switch.
                design.setDarkAppearance(dark);
                EXPECT_GE(test::contrastRatio(note->drawnColor(), design.theme().inputBackground), 4.5)
                    << dark;
            }
            design.setDarkAppearance(false);
        }
        // No provider is checked when the active one is not listed.
        int checked = 0;
        // Adds 1 for a button that is both checked and visible, so a hidden button that stays
        // checked does not count. For "mistral", which is not listed, the sum has to be 0.
        for (auto* radio : view->findChildren<QRadioButton*>())
            checked += radio->isChecked() && radio->isVisible();
        EXPECT_EQ(checked, c.note ? 1 : 0);
    }
}

TEST_F(AIProviderTabTest, TheProviderChoiceIsStoredAndTheModelPickerFollowsIt) {
    AppSettings start;
    // Stored before the tab is shown, while a system model is active. The picker is hidden then,
    // and has to show this id once OpenAI is chosen.
    start.selectedModelId = "gpt-4o-mini";
    run.settings.setSettings(start);
    show();
    // Every registered provider is offered, ready or not, in the registry's order.
    QStringList names;
    for (auto* radio : view->findChildren<QRadioButton*>())
        if (radio->isVisible()) names << radio->text();
    EXPECT_EQ(names, (QStringList{"Apple AI (On-Device)", "Apple AI (Private Cloud)", "OpenAI"}));
    EXPECT_TRUE(get<QRadioButton>("setting-provider-apple-ondevice")->isChecked());
    EXPECT_FALSE(get<QWidget>("setting-text-model")->isVisible()) << "no model choice for the system model";

    // Set up after the first load, so the count covers the click alone: one choice, one signal.
    QSignalSpy told(&model, &AIProviderSettingsModel::activeProviderChanged);
    get<QRadioButton>("setting-provider-openai")->click();
    EXPECT_EQ(run.preferences->string(AIProviderManager::kDefaultsKey), "openai");
    EXPECT_EQ(told.count(), 1);
    auto* picker = get<QComboBox>("setting-text-model");
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(test::itemTexts(picker), (QStringList{"Provider default", "GPT-4o", "GPT-4o mini", "o3-mini"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("GPT-4o mini"));

    // Index 0 is "Provider default", so index 3 is the third model, o3-mini. The result is checked
    // twice, in the live settings and in a fresh load of what was saved.
    choose("setting-text-model", 3);
    EXPECT_EQ(run.settings.settings().selectedModelId, "o3-mini");
    EXPECT_EQ(AppSettingsStore::load(run.defaults).selectedModelId, "o3-mini");
    choose("setting-text-model", 0);
    EXPECT_EQ(run.settings.settings().selectedModelId, std::nullopt) << "Provider default stores no id";

    // A stored id the provider does not list stays stored and selects nothing.
    AppSettings unlisted = run.settings.settings();
    unlisted.selectedModelId = "gpt-3.5-turbo";
    run.settings.setSettings(unlisted);
    // In a QComboBox -1 means that no entry is current. Index 0 would wrongly show the stored id
    // as the provider default.
    EXPECT_EQ(picker->currentIndex(), -1);

    // Back to a system model: stored as its id; the text model is left as it was.
    get<QRadioButton>("setting-provider-apple-pcc")->click();
    EXPECT_EQ(run.preferences->string(AIProviderManager::kDefaultsKey), "apple-pcc");
    // The stored id and the live tier are checked separately, since one could change without the
    // other.
    EXPECT_EQ(run.providers.activeTier(), AIProviderTier::appleCloud());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(run.settings.settings().selectedModelId, "gpt-3.5-turbo");

    // The choice made elsewhere shows here too.
    run.providers.setActiveTier(AIProviderTier::custom("openai"));
    EXPECT_TRUE(get<QRadioButton>("setting-provider-openai")->isChecked());
    EXPECT_EQ(noteText(), QStringLiteral("Add an API key below to use this provider."));
}

TEST_F(AIProviderTabTest, TheKeyLinkOpensOpenAIsKeyPage) {
    show();
    get<QAbstractButton>("setting-openai-key-link")->click();
    // The view passes the address to the function it was built with, which records it here, so no
    // browser is opened by the test.
    ASSERT_EQ(run.opened.size(), 1u);
    EXPECT_EQ(run.opened[0], QUrl("https://platform.openai.com/settings/organization/api-keys"));
    EXPECT_EQ(get<QAbstractButton>("setting-openai-key-link")->text(),
              QStringLiteral("Get an OpenAI API key →"));
}

TEST_F(AIProviderTabTest, SavingAKeyStoresItTrimmedAndTheStatusFollows) {
    run.providers.setActiveTier(AIProviderTier::custom("openai"));
    show();
    // The row and its parts are looked up once and used to the end of the test, through several
    // refreshes. That works because the row is kept and not rebuilt, which is checked further
    // down.
    APIKeyRow* row = openAIRow();
    ASSERT_TRUE(row);
    // The names of the row's widgets end in the provider's id, which tells the rows of different
    // providers apart.
    auto* save = part<QAbstractButton>(row, QStringLiteral("api-key-save-openai"));
    auto* remove = part<QAbstractButton>(row, QStringLiteral("api-key-remove-openai"));
    auto* status = part<QLabel>(row, QStringLiteral("api-key-status-openai"));
    auto* saved = part<QLabel>(row, QStringLiteral("api-key-saved-openai"));
    EXPECT_EQ(row->field()->placeholderText(), QStringLiteral("Paste OpenAI API key"));
    EXPECT_EQ(row->field()->accessibleName(), QStringLiteral("OpenAI API key"));
    EXPECT_EQ(status->text(), QStringLiteral("No key saved"));
    EXPECT_FALSE(remove->isVisible());
    EXPECT_FALSE(saved->isVisible());

    // White space and line breaks alone are nothing to save.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        typeKey(blank);
        EXPECT_FALSE(save->isEnabled()) << blank.toStdString();
    }
    // Set directly, because Return submits this field instead of adding a line break. The white
    // space at both ends goes and the inner space stays, which leaves "sk-proj abc".
    row->field()->setText(QStringLiteral("\n  sk-proj abc\t\n"));
    ASSERT_TRUE(save->isEnabled());
    save->click();
    // Checked before waiting: the field is emptied by the click itself and not by the store's
    // answer.
    EXPECT_TRUE(row->field()->text().isEmpty()) << "the field lets go of the key at once";
    ASSERT_TRUE(waitKeyState(true));
    EXPECT_EQ(store->stored("openai"), "sk-proj abc") << "trimmed at the ends, kept inside";
    EXPECT_EQ(status->text(), QStringLiteral("Ready"));
    EXPECT_TRUE(remove->isVisible());
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(saved->text(), QStringLiteral("Key saved."));
    EXPECT_EQ(noteText(), QStringLiteral("Ready — API key stored."));
    EXPECT_EQ(get<ToneLabel>("setting-provider-note")->tone(), &SVTheme::successGreen);

    // Replacing it, with Return in the field, as Save does: the status stays, the new key is the
    // stored one.
    typeKey(QStringLiteral("   "));
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_EQ(store->stored("openai"), "sk-proj abc") << "Return with nothing to save does nothing";
    typeKey(QStringLiteral("sk-second"));
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_TRUE(row->field()->text().isEmpty()) << "Return does not save the key";
    // The first key already made the state "stored", so waitKeyState(true) could return before the
    // replacement arrives. Polling the store for the new text comes first for that reason.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return store->stored("openai") == std::optional<std::string>("sk-second"); }));
    ASSERT_TRUE(waitKeyState(true));
    EXPECT_EQ(openAIRow(), row) << "the row stays across refreshes";

    // Removing brings the warning back; "Key saved." stays with the row.
    remove->click();
    // The store, the status and the note are read after this wait, since the removal finishes
    // later than the click.
    ASSERT_TRUE(waitKeyState(false));
    EXPECT_EQ(store->stored("openai"), std::nullopt);
    EXPECT_EQ(status->text(), QStringLiteral("No key saved"));
    EXPECT_FALSE(remove->isVisible());
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(noteText(), QStringLiteral("Add an API key below to use this provider."));
    EXPECT_EQ(get<ToneLabel>("setting-provider-note")->tone(), &SVTheme::warningYellow);
}

// Saving or removing from the keyboard leaves focus in the key row while the tab refreshes.
TEST_F(AIProviderTabTest, AfterSaveOrRemoveFocusStaysInTheKeyRow) {
    // Chosen before the window opens, so that it starts on this tab. The test uses the whole
    // window because Qt reports a focus widget for an active window only.
    run.router.setSelectedTab(SettingsTab::aiProvider);
    auto window = run.openWindow(design);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->aiProviderPage()->keyRows().size() == 1; }));
    APIKeyRow* row = window->aiProviderPage()->keyRows().front();
    auto* save = part<QAbstractButton>(row, QStringLiteral("api-key-save-openai"));
    auto* remove = part<QAbstractButton>(row, QStringLiteral("api-key-remove-openai"));
    row->field()->setFocus();
    QTest::keyClicks(row->field(), QStringLiteral("sk-focus"));
    // Save holds the focus when Space presses it. The save empties the field, an empty field
    // disables Save, and Qt moves the focus away from a disabled widget. The row has to end up
    // with the focus in its key field all the same.
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->stored("openai").has_value() && remove->isVisible(); }));
    // Lets events still queued by the refresh run first, as they could move the focus once more.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), row->field()) << "after Save";

    // The same for Remove, which is hidden when the key is gone and so cannot keep the focus
    // either.
    remove->setFocus();
    QTest::keyClick(remove, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->stored("openai") && !remove->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), row->field()) << "after Remove";
}

TEST_F(AIProviderTabTest, ARefusedSaveOrRemovalShowsTheStoresReasonNotSuccess) {
    run.providers.setActiveTier(AIProviderTier::custom("openai"));
    // Refuses writes by provider id; reads still work, so the tab loads as usual and the failure
    // appears with the save.
    store->failWritesTo = {"openai"};
    show();
    APIKeyRow* row = openAIRow();
    ASSERT_TRUE(row);
    auto* failure = part<QLabel>(row, QStringLiteral("api-key-failure-openai"));
    auto* saved = part<QLabel>(row, QStringLiteral("api-key-saved-openai"));
    typeKey(QStringLiteral("sk-refused"));
    part<QAbstractButton>(row, QStringLiteral("api-key-save-openai"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }));
    EXPECT_EQ(failure->text(),
              QStringLiteral("The key was not saved: the keyring is not available. Start your "
                             "desktop's keyring (Secret Service) and try again."));
    EXPECT_FALSE(saved->isVisible());
    // A refused key is not put back into the field, so the user has to paste it again.
    EXPECT_TRUE(row->field()->text().isEmpty());
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(noteText(), QStringLiteral("Add an API key below to use this provider."));

    // A later save that succeeds clears the reason.
    store->failWritesTo.clear();
    typeKey(QStringLiteral("sk-accepted"));
    part<QAbstractButton>(row, QStringLiteral("api-key-save-openai"))->click();
    ASSERT_TRUE(waitKeyState(true));
    EXPECT_FALSE(failure->isVisible());
    EXPECT_TRUE(saved->isVisible());

    // From here the store refuses deletions while saves still work, so the accepted key stays in
    // place.
    store->failDeletes = true;
    part<QAbstractButton>(row, QStringLiteral("api-key-remove-openai"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }));
    // Compares just the beginning, which depends on the action; the wording of the reason for each
    // error has its own test.
    EXPECT_TRUE(failure->text().startsWith(QStringLiteral("The key was not removed: ")));
    EXPECT_EQ(store->stored("openai"), "sk-accepted");
    // A failed removal has to leave the row as it was before: key stored, not busy and "Ready".
    ASSERT_TRUE(waitKeyState(true));
    EXPECT_EQ(part<QLabel>(row, QStringLiteral("api-key-status-openai"))->text(), QStringLiteral("Ready"));
}

TEST(APIKeyRowModel, FailureTextForEachKeyStoreAnswer) {
    using Action = APIKeyRowModel::Action;
    // An exception_ptr can hold whatever was thrown, so one table covers keychain errors, a
    // standard exception and a plain int.
    struct Case {
        Action action;
        std::exception_ptr error;
        const char* text;
    };
    // The action picks the start of the sentence and the error picks the end. Status -50 has no
    // wording of its own, so its number is shown. A runtime_error gives its own message, "disk
    // full". The thrown 42 carries no message and gets the general sentence.
    const Case cases[] = {
        {Action::save, std::make_exception_ptr(KeychainError::unhandled(keychain_status::notAvailable)),
         "The key was not saved: the keyring is not available. Start your desktop's keyring (Secret Service) "
         "and try "
         "again."},
        {Action::save,
         std::make_exception_ptr(KeychainError::unhandled(keychain_status::interactionNotAllowed)),
         "The key was not saved: the keyring is locked. Unlock it and try again."},
        {Action::remove, std::make_exception_ptr(KeychainError::unhandled(keychain_status::userCanceled)),
         "The key was not removed: the keyring's request was cancelled."},
        {Action::save, std::make_exception_ptr(KeychainError::unhandled(-50)),
         "The key was not saved: the keyring refused it (status -50)."},
        {Action::save, std::make_exception_ptr(KeychainError::encodingFailed()),
         "The key was not saved: the key is not valid text."},
        {Action::remove, std::make_exception_ptr(std::runtime_error("disk full")),
         "The key was not removed: disk full"},
        {Action::save, std::make_exception_ptr(42), "The key was not saved: an unexpected error occurred."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(APIKeyRowModel::failureText(c.action, c.error), QString::fromUtf8(c.text));
}

// The key is typed into a field that never shows it, never speaks it and never keeps it.
TEST_F(AIProviderTabTest, TheKeyFieldNeverShowsOrSpeaksTheKey) {
    show();
    APIKeyRow* row = openAIRow();
    ASSERT_TRUE(row);
    QLineEdit* field = row->field();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The hint asks input methods not to keep the typed text, for example in a dictionary for word
    // prediction.
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhSensitiveData);

    // The word VISIBLE is the marker looked for below: if it turns up in what the field tells
    // assistive tools, the key is leaking.
    const QString secret = QStringLiteral("sk-VISIBLE-1234567890");
    typeKey(secret);
    // This is the interface through which screen readers see the field.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(spoken);
    EXPECT_TRUE(spoken->state().passwordEdit);
    EXPECT_FALSE(spoken->text(QAccessible::Value).contains(QStringLiteral("VISIBLE")));
    // The text interface is optional and may be null. Where it exists it is a second way to the
    // content, so it is searched too.
    if (auto* text = spoken->textInterface()) {
        EXPECT_FALSE(text->text(0, text->characterCount()).contains(QStringLiteral("VISIBLE")));
    }

    // The field draws the same dots for any key of the same length.
    field->clearFocus();
    // The focus was dropped first, since a blinking cursor could make two pictures of the same
    // dots differ.
    const QImage first = field->grab().toImage();
    field->setText(QStringLiteral("sk-OTHERKEY-098765432"));
    // The pictures can match only if the lengths do. Both keys have 21 characters: 3 + 7 + 1 + 10
    // and 3 + 8 + 1 + 9.
    ASSERT_EQ(field->text().size(), secret.size());
    EXPECT_EQ(field->grab().toImage(), first);
    EXPECT_TRUE(field->isUndoAvailable() == false) << "no undo history holds the text";
}

TEST_F(AIProviderTabTest, AFreshRecordShowsTheMediaDefaults) {
    show();
    struct Shown {
        const char* picker;
        const char* text;
    };
    // No setting is changed before this, so the texts are the defaults of a new record as the
    // pickers show them.
    for (const Shown& s : std::initializer_list<Shown>{{"setting-video-model", "Provider default"},
                                                       {"setting-video-style", "Cinematic"},
                                                       {"setting-video-aspect-ratio", "Landscape (16:9)"},
                                                       {"setting-video-duration", "12s"},
                                                       {"setting-video-audio", "Calm narration"},
                                                       {"setting-video-camera", "Pan"},
                                                       {"setting-video-language", "English"},
                                                       {"setting-video-mood", "Professional / clean"},
                                                       {"setting-video-pacing", "Steady"},
                                                       {"setting-video-subtitles", "Off"},
                                                       {"setting-audio-model", "Provider default"},
                                                       {"setting-audio-style", "Conversational"}}) {
        EXPECT_EQ(get<QComboBox>(s.picker)->currentText(), QString::fromUtf8(s.text)) << s.picker;
    }
    // "Provider default" names no model, so there is nothing to describe and both notes stay
    // hidden.
    EXPECT_FALSE(get<QLabel>("setting-video-model-note")->isVisible());
    EXPECT_FALSE(get<QLabel>("setting-audio-model-note")->isVisible());
    EXPECT_EQ(get<QLabel>("setting-video-style-note")->text(),
              QStringLiteral("Film look, shallow depth of field, dramatic lighting."));
    EXPECT_EQ(get<QLabel>("setting-audio-style-note")->text(),
              QStringLiteral("Natural, casual, like a friend explaining."));
    EXPECT_FALSE(get<QWidget>("setting-video-custom-prompt")->isVisible());
    EXPECT_EQ(get<QLabel>("setting-audio-speed-value")->text(), QStringLiteral("1.0×"));
    EXPECT_FALSE(get<QAbstractButton>("setting-auto-video")->isChecked());
    EXPECT_FALSE(get<QAbstractButton>("setting-auto-audio")->isChecked());

    // Every picker over an option offers its cases in their order, with their labels.
    auto labels = [](auto cases) {
        // Builds the expected texts from allCases and pickerLabel. A new enum case needs no change
        // here, while a picker that drops or reorders cases still fails.
        QStringList out;
        for (auto e : cases) out << qs(pickerLabel(e));
        return out;
    };
    EXPECT_EQ(test::itemTexts(get<QComboBox>("setting-video-style")), labels(allCases<VideoStyle>()));
    EXPECT_EQ(test::itemTexts(get<QComboBox>("setting-video-camera")), labels(allCases<CameraMotion>()));
    EXPECT_EQ(test::itemTexts(get<QComboBox>("setting-video-language")),
              labels(allCases<NarrationLanguage>()));
    EXPECT_EQ(test::itemTexts(get<QComboBox>("setting-audio-style")), labels(allCases<AudioVoiceStyle>()));
    // The model lists are written out, because they come from the provider's fixed list and not
    // from an enum. "Provider default" is put in front of the models.
    EXPECT_EQ(test::itemTexts(get<QComboBox>("setting-video-model")),
              (QStringList{"Provider default", "Sora 2", "Sora 2 Pro"}));
    EXPECT_EQ(test::itemTexts(get<QComboBox>("setting-audio-model")),
              (QStringList{"Provider default", "GPT-4o mini TTS", "TTS-1 HD", "TTS-1"}));
}

TEST_F(AIProviderTabTest, EachMediaChoiceIsSavedAtOnce) {
    show();
    // Loads a new record from the defaults on each call, so a check passes when the change has
    // been saved and not merely held in memory.
    auto stored = [&] { return AppSettingsStore::load(run.defaults); };

    choose("setting-video-model", 2);
    EXPECT_EQ(stored().selectedVideoModelId, "sora-2-pro");
    EXPECT_EQ(get<QLabel>("setting-video-model-note")->text(),
              QStringLiteral("Highest quality. Slower and more expensive."));
    EXPECT_TRUE(get<QLabel>("setting-video-model-note")->isVisible());
    // Going back to index 0 removes the id instead of storing one for the default, and the note
    // goes with it.
    choose("setting-video-model", 0);
    EXPECT_EQ(stored().selectedVideoModelId, std::nullopt);
    EXPECT_FALSE(get<QLabel>("setting-video-model-note")->isVisible());

    choose("setting-audio-model", 3);
    EXPECT_EQ(stored().selectedAudioModelId, "tts-1");
    EXPECT_EQ(get<QLabel>("setting-audio-model-note")->text(),
              QStringLiteral("Standard, low latency. Cheapest."));
    // The index is the place of the case in the enum's order, so 4 is the fifth style, the
    // narrator.
    choose("setting-audio-style", 4);
    EXPECT_EQ(stored().audioVoiceStyle, AudioVoiceStyle::narrator);
    EXPECT_EQ(get<QLabel>("setting-audio-style-note")->text(),
              QStringLiteral("Classic audiobook narration, clear + steady."));

    // The enum pickers, each into its own field of the video options.
    choose("setting-video-aspect-ratio", 1);
    choose("setting-video-duration", 0);
    choose("setting-video-audio", 5);
    choose("setting-video-camera", 0);
    choose("setting-video-language", 11);
    choose("setting-video-mood", 2);
    choose("setting-video-pacing", 2);
    choose("setting-video-subtitles", 2);
    // Starts from the defaults and sets the eight fields chosen above. Comparing the whole record
    // also catches a picker that writes into another one's field; the style and the custom prompt
    // have to be still at their defaults.
    VideoComposeOptions options;
    options.aspectRatio = AspectRatio::vertical9x16;
    options.duration = VideoDuration::fourSeconds;
    options.audio = VideoAudioDirection::ambient;
    options.camera = CameraMotion::static_;
    options.language = NarrationLanguage::russian;
    options.mood = VideoMood::mysterious;
    options.pacing = VideoPacing::slow;
    options.subtitles = SubtitleMode::exact;
    EXPECT_EQ(stored().videoCompose, options);

    // The custom prompt: shown for the custom style only, stored on every keystroke as typed.
    choose("setting-video-style", static_cast<int>(VideoStyle::custom));
    // The enum value served as the picker index just above. That holds as long as the cases are
    // numbered in the order in which the picker lists them.
    auto* prompt = get<QPlainTextEdit>("setting-video-custom-prompt");
    ASSERT_TRUE(prompt->isVisible());
    EXPECT_EQ(get<QLabel>("setting-video-style-note")->text(),
              QStringLiteral("Your free-text prompt appended to the generation."));
    EXPECT_EQ(prompt->placeholderText(),
              QStringLiteral("Custom prompt (e.g. \"anime style, pastel colors\")"));
    prompt->setFocus();
    // Reads the saved record inside the signal, which shows that the prompt is already stored when
    // settingsChanged is sent.
    std::vector<std::string> seen;
    QObject::connect(&run.settings, &SettingsManager::settingsChanged,
                     [&] { seen.push_back(AppSettingsStore::load(run.defaults).videoCompose.customPrompt); });
    QTest::keyClicks(prompt, QStringLiteral(" ab"));
    // Three keys give three saves. A delayed or combined save would give fewer entries, and
    // trimming would lose the leading space.
    EXPECT_EQ(seen, (std::vector<std::string>{" ", " a", " ab"}));
    // Measured while the prompt holds a single line, as the base for the two height checks below.
    const int oneLine = prompt->height();
    for (const char* line : {"2", "3", "4", "5"}) {
        QTest::keyClick(prompt, Qt::Key_Return);
        QTest::keyClicks(prompt, QString::fromLatin1(line));
    }
    EXPECT_EQ(stored().videoCompose.customPrompt, " ab\n2\n3\n4\n5");
    EXPECT_GT(prompt->height(), oneLine);
    // The prompt now has five lines. Showing them all would take the one-line height plus four
    // line spacings, which is over this limit of the one-line height plus three, so the field has
    // to stop growing and scroll.
    EXPECT_LE(prompt->height(), 3 * prompt->fontMetrics().lineSpacing() + oneLine) << "three lines at most";
    choose("setting-video-style", static_cast<int>(VideoStyle::anime));
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(stored().videoCompose.customPrompt, " ab\n2\n3\n4\n5") << "kept while another style is chosen";
    choose("setting-video-style", static_cast<int>(VideoStyle::custom));
    EXPECT_EQ(prompt->toPlainText(), QStringLiteral(" ab\n2\n3\n4\n5"));

    // Speed: 0.75 to 1.5 in steps of 0.05; the text keeps one decimal.
    auto* speed = get<QSlider>("setting-audio-speed");
    // A QSlider holds whole numbers, so the speed is worked out from the position: 15 steps of
    // 0.05 above 0.75 give 1.5, and one step back from there gives 1.45.
    speed->setValue(speed->minimum());
    EXPECT_DOUBLE_EQ(stored().audioSpeed, 0.75);
    // The label rounds while the saved value does not: 0.75 is shown as 0.8×.
    EXPECT_EQ(get<QLabel>("setting-audio-speed-value")->text(), QStringLiteral("0.8×"));
    speed->setValue(speed->maximum());
    EXPECT_DOUBLE_EQ(stored().audioSpeed, 1.5);
    EXPECT_EQ(speed->maximum() - speed->minimum(), 15) << "16 positions";
    speed->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // 1.45 has no exact binary form, so the comparison allows for a tiny rounding difference.
    EXPECT_DOUBLE_EQ(stored().audioSpeed, 1.45);

    // Switches.
    get<QAbstractButton>("setting-auto-audio")->click();
    EXPECT_TRUE(stored().autoGenerateAudioOnExpand);
    // The video switch has to stay off, which shows that the two switches write to separate
    // fields.
    EXPECT_FALSE(stored().autoGenerateVideoOnExpand);

    // Stored model ids no provider lists: no entry, no note, nothing rewritten.
    AppSettings unlisted = run.settings.settings();
    unlisted.selectedVideoModelId = "sora-3";
    unlisted.selectedAudioModelId = "tts-9";
    run.settings.setSettings(unlisted);
    EXPECT_EQ(get<QComboBox>("setting-video-model")->currentIndex(), -1);
    EXPECT_EQ(get<QComboBox>("setting-audio-model")->currentIndex(), -1);
    EXPECT_FALSE(get<QLabel>("setting-video-model-note")->isVisible());
    // Showing an empty picker must not write anything back: the unknown id is still in the saved
    // record.
    EXPECT_EQ(stored().selectedVideoModelId, "sora-3");
}

TEST(OpenAIMediaModels, FixedListsInOrder) {
    // The order counts as well as the content, since the pickers list the models in this order and
    // the tests above choose them by index.
    std::vector<std::string> video, speech;
    for (const auto& m : openai_media::videoModels()) video.push_back(m.id);
    for (const auto& m : openai_media::speechModels()) speech.push_back(m.id);
    EXPECT_EQ(video, (std::vector<std::string>{"sora-2", "sora-2-pro"}));
    EXPECT_EQ(speech, (std::vector<std::string>{"gpt-4o-mini-tts", "tts-1-hd", "tts-1"}));
    EXPECT_EQ(AIProviderSettingsModel::modelNote(openai_media::speechModels(), "tts-1-hd"),
              "High fidelity, slower. Premium.");
    // Without an id, or with one that is not in the list, there is no note. The tab then hides the
    // note label, as the media tests above check.
    EXPECT_EQ(AIProviderSettingsModel::modelNote(openai_media::speechModels(), std::nullopt), std::nullopt);
    EXPECT_EQ(AIProviderSettingsModel::modelNote(openai_media::speechModels(), "tts-2"), std::nullopt);
}

// The settings window on the AI Provider tab, without and with a stored key, light and dark.
TEST(SettingsWindowPictures, AIProviderTabWithoutAndWithAKey) {
    DesignEnvironment design;
    auto store = std::make_shared<test::InMemoryKeyStore>();
    test::SettingsRun run(store);
    // The provider and the tab are set before the window opens, so the first picture already shows
    // OpenAI with the note about the missing key.
    run.providers.setActiveTier(AIProviderTier::custom("openai"));
    run.router.setSelectedTab(SettingsTab::aiProvider);
    auto window = run.openWindow(design);
    // The window makes its own model, so it is looked up among the window's children; there is no
    // fixture model here.
    auto* model = window->findChild<AIProviderSettingsModel*>();
    // Without this wait the picture could catch the text shown while the providers load.
    ASSERT_TRUE(test::waitLoaded(*model));
    test::grabInBothAppearances(design, window.get(), QStringLiteral("settings-ai-provider-no-key"));

    APIKeyRow* row = window->aiProviderPage()->keyRows().at(0);
    row->field()->setText(QStringLiteral("sk-picture-key"));
    part<QAbstractButton>(row, QStringLiteral("api-key-save-openai"))->click();
    // The save finishes after the click. Waiting for the stored state keeps the second picture
    // from showing the row halfway through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->keyRows().at(0)->descriptor().hasConfiguredKey; }));
    // The next key being typed shows as dots only.
    row->field()->setText(QStringLiteral("sk-being-typed"));
    test::grabInBothAppearances(design, window.get(), QStringLiteral("settings-ai-provider-with-key"));

    // Further down: the media sections.
    auto* scroll = part<QScrollArea>(window.get(), QStringLiteral("settings-ai-provider-scroll"));
    // A scroll bar limits the value to its range, so moving on by 430 pixels stops at the end if
    // the page is shorter.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + 430);
    test::grabInBothAppearances(design, window.get(), QStringLiteral("settings-ai-provider-media"));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    test::grabInBothAppearances(design, window.get(), QStringLiteral("settings-ai-provider-audio"));

    // Switches tabs by a click as a user would, so the last picture also shows the window after
    // leaving the provider page.
    window->tabButton(SettingsTab::general)->click();
    test::grabInBothAppearances(design, window.get(), QStringLiteral("settings-general-placeholder"));
}
