/*
 * Builds a scrolling page of setting cards and keeps its controls in step with the settings
 * manager and the tab's model. A user's act goes out to the model or the manager, and the stored
 * values come back through two refresh methods that run on their signals: one for the settings
 * record and the appearance, one for the skills folder and the usage events. The refresh methods
 * dereference widgets that the build methods create, so the whole page must be built before the
 * first refresh. File choices and the full reset first go through a dialog owned by the caller.
 */
#include "presentation/views/settings/general_settings_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QTextDocument>
#include <QVBoxLayout>

#include "domain/entities/enum_names.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/settings/general_settings_model.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

namespace {

// Indexed by the segment number of the appearance control, so the order must match its labels
// System, Light, Dark. Choosing segment 2 stores dark, and a stored dark selects segment 2 again.
// A new scheme needs an entry here, a label, and wider bounds in the clamp and in the loop of
// refreshSettings.
constexpr AppColorScheme kSchemes[] = {AppColorScheme::system, AppColorScheme::light, AppColorScheme::dark};

using qt_text::q;

// Returns an empty picker without a parent, so the caller must put it into a row that takes it
// over. The label is given as the accessible name because the visible caption is a separate widget
// in the row. The width policy lets the box follow its items, which are added after this returns.
QComboBox* makeCombo(const DesignEnvironment& design, const char* objectName, const QString& label) {
    auto* combo = new QComboBox;
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->setAccessibleName(label);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    svFont(design, combo, TypographyToken::body);
    return combo;
}

// A note row under a picker: caption text in the secondary colour, wrapping.
QLabel* noteRow(const DesignEnvironment& design, QWidget** row) {
    *row = new QWidget;
    // The row is handed back through the pointer and the label as the result: the caller adds the
    // row to a section once and keeps the label to change its text later.
    auto* line = new QHBoxLayout(*row);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    // Starts empty; refreshSettings fills in the note that belongs to the current choice.
    auto* note = new ThemedLabel(design, {}, TypographyToken::caption, &SVTheme::textSecondary);
    note->setWordWrap(true);
    line->addWidget(note);
    return note;
}

// A footer whose text carries inline Markdown (code spans, bold): the application's own texts.
// Added under the section's card, where a plain footer goes. It is heard by its words, without
// the Markdown's markers.
QLabel* markdownFooter(const DesignEnvironment& design, FormSection* section, const QString& text) {
    auto* footer = new ThemedLabel(design, text, TypographyToken::caption, &SVTheme::textSecondary, section);
    footer->setTextFormat(Qt::MarkdownText);
    // Used only to strip the markers: "Deletes **all** boards" becomes "Deletes all boards" for
    // the accessible name, while the label itself keeps the Markdown source and renders it.
    QTextDocument words;
    words.setMarkdown(text);
    footer->setAccessibleName(words.toPlainText());
    footer->setWordWrap(true);
    footer->setContentsMargins(2, 0, 2, 0);
    // Appended to the section's own layout and not added as a row, which places it after what the
    // layout already holds. Call this once for a section, since a second call would add a second
    // footer.
    section->layout()->addWidget(footer);
    return footer;
}

}  // namespace

// The design, model, dialogs and confirmations are kept as references and must outlive the view.
// The order of the build calls is the order of the cards on the page, and the stretch added after
// them takes the spare height so that the cards stay at the top.
GeneralSettingsView::GeneralSettingsView(const DesignEnvironment& design, GeneralSettingsModel& model,
                                         FileDialogs& dialogs, Confirmations& confirmations, QWidget* parent)
    : QWidget(parent), design_(design), model_(model), dialogs_(dialogs), confirmations_(confirmations) {
    setObjectName(QStringLiteral("settings-general"));
    const SettingsPage page = scrollingSettingsPage(design_, this);
    buildAppearance(page);
    buildMotion(page);
    buildCanvas(page);
    buildLearning(page);
    buildFeedback(page);
    buildSkillsFolder(page);
    buildAnalytics(page);
    buildDangerZone(page);
    page.column->addStretch(1);

    // Both signals lead to the same method because the appearance is read from the manager
    // separately from the settings record, and refreshSettings shows the two together.
    connect(&model_.settings(), &SettingsManager::settingsChanged, this,
            &GeneralSettingsView::refreshSettings);
    connect(&model_.settings(), &SettingsManager::appearanceChanged, this,
            &GeneralSettingsView::refreshSettings);
    connect(&model_, &GeneralSettingsModel::stateChanged, this, &GeneralSettingsView::refreshState);
    // The controls are created without stored values, so both refreshes run once here instead of
    // waiting for a first signal.
    refreshSettings();
    refreshState();
}

// Appends a card to the end of the page's column, so the order of calls decides the position. An
// empty footer is passed by sections that have none or that add a Markdown footer afterwards.
FormSection* GeneralSettingsView::addSection(const SettingsPage& page, const QString& header,
                                             const QString& footer) {
    auto* s = new FormSection(design_, header, footer, page.content);
    page.column->addWidget(s);
    return s;
}

// The id becomes the object name by which the switch can be found; the caption comes from the row
// the caller puts it in. The switch is unchecked or checked later, by refreshSettings.
ToggleSwitch* GeneralSettingsView::makeToggle(const char* id) {
    auto* t = new ToggleSwitch(design_);
    t->setObjectName(QString::fromLatin1(id));
    return t;
}

// Appearance
void GeneralSettingsView::buildAppearance(const SettingsPage& page) {
    appearance_ =
        new SegmentedControl(design_, QStringLiteral("Appearance"),
                             {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    appearance_->setObjectName(QStringLiteral("setting-appearance"));
    addSection(page, QStringLiteral("Appearance"), {})
        ->addRow(labelledRow(design_, QStringLiteral("Appearance"), appearance_));
    // The clamp keeps the array access in bounds whatever index arrives: -1 would give system and
    // 3 would give dark. The appearance is set on the manager itself, not through the model's
    // update used for the fields of the record.
    connect(appearance_, &SegmentedControl::optionChosen, this,
            [this](int index) { model_.settings().setAppearance(kSchemes[std::clamp(index, 0, 2)]); });
}

// Background & Motion
void GeneralSettingsView::buildMotion(const SettingsPage& page) {
    auto* motion =
        addSection(page, QStringLiteral("Background & Motion"),
                   QStringLiteral("\u201CAnimated background\u201D toggles the drifting particle field "
                                  "behind the canvas; \u201CReduce "
                                  "animations\u201D (and the system Reduce Motion setting) disable it."));
    particles_ = makeToggle("setting-particles");
    reduceAnimations_ = makeToggle("setting-reduce-animations");
    motion->addRow(labelledRow(design_, QStringLiteral("Animated background"), particles_));
    motion->addRow(labelledRow(design_, QStringLiteral("Reduce animations"), reduceAnimations_));
    // Bound to clicked, which Qt does not emit for setChecked. That lets refreshSettings set the
    // switch from the stored record without causing another write. The new state is copied into
    // the inner function, which changes a single field and leaves the rest of the record as it is.
    // The other switches on this page work the same way.
    connect(particles_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.update([on](AppSettings& s) { s.particlesEnabled = on; }); });
    connect(reduceAnimations_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.update([on](AppSettings& s) { s.reduceAnimations = on; }); });
}

// Canvas
void GeneralSettingsView::buildCanvas(const SettingsPage& page) {
    auto* canvas = addSection(
        page, QStringLiteral("Canvas"),
        QStringLiteral(
            "When on, every concept shows an icon next to its title (card + Concept tab). The AI picks a "
            "relevant symbol; when it doesn't return one, a matching or varied symbol is chosen "
            "automatically. Applies to concepts generated after you enable it."));
    conceptIcons_ = makeToggle("setting-concept-icons");
    canvas->addRow(labelledRow(design_, QStringLiteral("Concept icons"), conceptIcons_));
    connect(conceptIcons_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.update([on](AppSettings& s) { s.conceptIconsEnabled = on; }); });
}

// Learning
void GeneralSettingsView::buildLearning(const SettingsPage& page) {
    auto* learning = addSection(
        page, QStringLiteral("Learning"),
        QStringLiteral(
            "Quiz: when on, each concept has a Quiz tab with a short self-check the AI writes once. "
            "Answering is "
            "graded instantly on your computer (no extra AI call). Turn off to hide the Quiz tab "
            "everywhere.\n\n"
            "AI response style: how the AI writes its answers - concise, detailed, example-heavy, or "
            "beginner-simple. Structured formatting (headings/bullets) and step-by-step for how-to topics "
            "are "
            "always on. Applies to the next generation.\n\n"
            "AI response language: the language the AI writes its answers in. Auto matches the language of "
            "your "
            "prompt; any other option forces the entire answer into that language regardless of how your "
            "prompt "
            "is written. Applies to the next generation."));
    quizzes_ = makeToggle("setting-quizzes");
    learning->addRow(labelledRow(design_, QStringLiteral("Quiz"), quizzes_));
    connect(quizzes_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.update([on](AppSettings& s) { s.quizzesEnabled = on; }); });
    style_ = makeCombo(design_, "setting-ai-response-style", QStringLiteral("AI response style"));
    // Items are added in the order of allCases, so an item's row number is also its position in
    // that list. The activated handler and refreshSettings both rely on this; sorting or filtering
    // the items would make them store or show the wrong style.
    for (AIResponseStyle s : allCases<AIResponseStyle>()) style_->addItem(q(pickerLabel(s)));
    learning->addRow(labelledRow(design_, QStringLiteral("AI response style"), style_));
    // Reused for both note rows. The first row is already added to the section when the second
    // call overwrites the pointer.
    QWidget* row = nullptr;
    styleNote_ = noteRow(design_, &row);
    learning->addRow(row);
    language_ = makeCombo(design_, "setting-ai-response-language", QStringLiteral("AI response language"));
    // The same rule as for the styles: the row number is the position in allCases, and nothing
    // else links an item to its language.
    for (AIResponseLanguage l : allCases<AIResponseLanguage>()) language_->addItem(q(displayName(l)));
    learning->addRow(labelledRow(design_, QStringLiteral("AI response language"), language_));
    languageNote_ = noteRow(design_, &row);
    learning->addRow(row);
    // Only a user's choice writes (activated, never currentIndexChanged while syncing).
    connect(style_, &QComboBox::activated, this, [this](int index) {
        // Turns the row back into a value: row 0 is the first case, row 2 the third. The index
        // comes from an item the user picked, so it lies within the list as long as the items
        // match allCases.
        const auto style = allCases<AIResponseStyle>()[static_cast<std::size_t>(index)];
        model_.update([style](AppSettings& s) { s.aiResponseStyle = style; });
    });
    connect(language_, &QComboBox::activated, this, [this](int index) {
        const auto language = allCases<AIResponseLanguage>()[static_cast<std::size_t>(index)];
        model_.update([language](AppSettings& s) { s.aiResponseLanguage = language; });
    });
}

// Feedback
void GeneralSettingsView::buildFeedback(const SettingsPage& page) {
    auto* feedback =
        addSection(page, QStringLiteral("Feedback"),
                   QStringLiteral("When on, a green \u201CSuccessfully updated\u201D toast confirms each "
                                  "successful AI call and auto-dismisses after 5 seconds."));
    toasts_ = makeToggle("setting-success-toasts");
    feedback->addRow(labelledRow(design_, QStringLiteral("Show success toasts"), toasts_));
    connect(toasts_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.update([on](AppSettings& s) { s.showSuccessToasts = on; }); });
}

// Advanced Skills
void GeneralSettingsView::buildSkillsFolder(const SettingsPage& page) {
    auto* skills = addSection(page, QStringLiteral("Advanced Skills"), {});
    skillsFolder_ = new QWidget;
    skillsFolder_->setObjectName(QStringLiteral("setting-skills-folder"));
    // A plain widget takes no focus by default. With Tab focus a keyboard user can reach the
    // folder and hear the accessible name that refreshState gives it, which holds the full path.
    skillsFolder_->setFocusPolicy(Qt::TabFocus);
    auto* stack = new QVBoxLayout(skillsFolder_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    skillsPath_ = new ThemedLabel(design_, {}, TypographyToken::body, &SVTheme::textSecondary);
    skillsPath_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The same 120 is the lower limit used when refreshState shortens the path; change the two
    // together.
    skillsPath_->setMinimumWidth(120);
    // The width the text would like is ignored, so a long path cannot push the page wider. The
    // label takes the room the row gives it.
    skillsPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    skillsDefault_ =
        new ThemedLabel(design_, QStringLiteral("default"), TypographyToken::micro, &SVTheme::textTertiary);
    skillsDefault_->setAlignment(Qt::AlignRight);
    stack->addWidget(skillsPath_);
    stack->addWidget(skillsDefault_);
    QWidget* folderRow = labelledRow(design_, QStringLiteral("Skills folder"), skillsFolder_);
    // Gives the folder block the row's spare width. The cast is unchecked and relies on
    // labelledRow using a QHBoxLayout; if that helper changes its layout, this line must change
    // too.
    static_cast<QHBoxLayout*>(folderRow->layout())->setStretchFactor(skillsFolder_, 1);
    auto* choose = new PlatformButton(design_, QStringLiteral("Choose Skills Folder\u2026"));
    choose->setObjectName(QStringLiteral("setting-skills-choose"));
    skillsReset_ = new PlatformButton(design_, QStringLiteral("Reset to Default"));
    skillsReset_->setObjectName(QStringLiteral("setting-skills-reset"));
    QWidget* chooseRow = buttonRow(choose);
    skillsResetRow_ = buttonRow(skillsReset_);
    // The rows are kept in local variables and a member because the handler below passes the same
    // widgets to setRows again.
    skills->setRows({folderRow, chooseRow, skillsResetRow_});
    markdownFooter(
        design_, skills,
        QStringLiteral("Optional. Point at any folder of skill files \u2014 each is a Markdown file (`*.md`, "
                       "any filename, nested folders OK) beginning with a `---` block containing `name:` and "
                       "`description:`. The folder is scanned recursively and relevant skills are injected "
                       "into AI requests (all providers). The folder you choose is remembered for the next "
                       "runs."));
    // The chooser lives on the stack and wraps the dialogs with this view as the parent, so it is
    // valid only for the length of the model's call.
    connect(choose, &QAbstractButton::clicked, this, [this] {
        FileDialogsFolderChooser chooser(dialogs_, this);
        model_.chooseSkillsFolder(chooser);
    });
    connect(skillsReset_, &QAbstractButton::clicked, this, [this] { model_.resetSkillsFolder(); });
    // Replaces the section's row list after each state change, so that the row with the reset
    // button is listed only while a custom folder is set. The row pointers are captured once and
    // used again each time, so a row left out of the list must stay alive to be put back.
    connect(&model_, &GeneralSettingsModel::stateChanged, this, [this, skills, folderRow, chooseRow] {
        if (model_.hasCustomSkillsFolder())
            skills->setRows({folderRow, chooseRow, skillsResetRow_});
        else
            skills->setRows({folderRow, chooseRow});
    });
}

// Privacy & Analytics
void GeneralSettingsView::buildAnalytics(const SettingsPage& page) {
    auto* analytics = addSection(page, QStringLiteral("Privacy & Analytics"), {});
    // The zero is a placeholder until refreshState writes the model's count.
    analyticsCount_ =
        new ThemedLabel(design_, QStringLiteral("0"), TypographyToken::body, &SVTheme::textSecondary);
    analyticsCount_->setObjectName(QStringLiteral("setting-analytics-count"));
    // The system font's digits are all of one width: the count does not jitter as it changes.
    analytics->addRow(labelledRow(design_, QStringLiteral("Recorded events"), analyticsCount_));
    analyticsExport_ = new PlatformButton(design_, QStringLiteral("Export analytics\u2026"));
    analyticsExport_->setObjectName(QStringLiteral("setting-analytics-export"));
    auto* resetEvents = new PlatformButton(design_, QStringLiteral("Reset analytics"));
    // The role is set through the local pointer because the member used later for enabling has the
    // base button type, which has no roles.
    resetEvents->setRole(PlatformButton::Role::destructive);
    resetEvents->setObjectName(QStringLiteral("setting-analytics-reset"));
    analyticsReset_ = resetEvents;
    analytics->addRow(buttonRow(analyticsExport_));
    analytics->addRow(buttonRow(analyticsReset_));
    markdownFooter(
        design_, analytics,
        QStringLiteral(
            "Coarse, local-only usage counts \u2014 no personal data, content, or credentials, and "
            "they never leave this computer. Reset or export anytime."));
    // The model is handed a function that asks for the target path, so the model decides if and
    // when the save dialog opens. An empty result tells it that the user cancelled.
    connect(analyticsExport_, &QAbstractButton::clicked, this, [this] {
        model_.exportAnalytics([this]() -> std::optional<std::filesystem::path> {
            SaveFileRequest request;
            request.title = QStringLiteral("Export Analytics");
            request.suggestedName = QString::fromLatin1(GeneralSettingsModel::kExportFileName);
            request.nameFilters = {QStringLiteral("JSON (*.json)")};
            // Covers a name typed without an extension, which the name filter alone would not
            // complete.
            request.defaultSuffix = QStringLiteral("json");
            const auto path = dialogs_.saveFile(this, request);
            if (!path) return std::nullopt;
            return std::filesystem::path(path->toStdString());
        });
    });
    connect(analyticsReset_, &QAbstractButton::clicked, this, [this] { model_.resetAnalytics(); });
}

// Danger Zone
void GeneralSettingsView::buildDangerZone(const SettingsPage& page) {
    auto* danger = addSection(page, QStringLiteral("Danger Zone"), {});
    auto* resetAll =
        new PlatformButton(design_, QStringLiteral("Reset All Data\u2026"), QStringLiteral("trash.fill"));
    resetAll->setRole(PlatformButton::Role::destructive);
    // Names a field of the theme and not a fixed colour, so the button can look the red up in the
    // theme in use.
    resetAll->setLabelColor(&SVTheme::errorRed);
    resetAll->setObjectName(QStringLiteral("setting-reset-all-data"));
    danger->addRow(buttonRow(resetAll));
    markdownFooter(
        design_, danger,
        QStringLiteral(
            "Deletes **all** boards, settings, profile, and cached data. The app quits \u2014 reopen "
            "it for a fresh start. This cannot be undone."));
    // The click leads to the confirmation, never straight to the model's reset.
    connect(resetAll, &QAbstractButton::clicked, this, &GeneralSettingsView::confirmReset);
}

// A spontaneous show event comes from the window system, for example when a minimised window is
// restored. Those are skipped, so loading happens when the application itself shows the tab, such
// as on switching to it.
void GeneralSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) model_.load();
}

// Copies the manager's stored values into the controls and writes nothing back: the switches save
// on clicked and the pickers on activated, and neither signal is emitted by the setters used here.
// Moving a handler to toggled or currentIndexChanged would turn each refresh into a write.
void GeneralSettingsView::refreshSettings() {
    const AppSettings& s = model_.settings().settings();
    const auto scheme = model_.settings().appearance();
    // Finds the segment by searching the table, the reverse of the lookup done on a choice. The
    // bound is the length of kSchemes.
    for (int i = 0; i < 3; ++i)
        if (kSchemes[i] == scheme) appearance_->setSelectedIndex(i);
    particles_->setChecked(s.particlesEnabled);
    reduceAnimations_->setChecked(s.reduceAnimations);
    conceptIcons_->setChecked(s.conceptIconsEnabled);
    quizzes_->setChecked(s.quizzesEnabled);
    toasts_->setChecked(s.showSuccessToasts);
    const auto& styles = allCases<AIResponseStyle>();
    // The distance from the start of the list is the row: the third style gives 2. A value missing
    // from the list would give the list's length, which is one past the last row and matches no
    // item.
    style_->setCurrentIndex(
        static_cast<int>(std::find(styles.begin(), styles.end(), s.aiResponseStyle) - styles.begin()));
    // The note is set from the stored value together with the picker, so it also follows changes
    // made outside this tab.
    styleNote_->setText(GeneralSettingsModel::styleNote(s.aiResponseStyle));
    const auto& languages = allCases<AIResponseLanguage>();
    language_->setCurrentIndex(static_cast<int>(
        std::find(languages.begin(), languages.end(), s.aiResponseLanguage) - languages.begin()));
    languageNote_->setText(QString::fromStdString(description(s.aiResponseLanguage)));
}

// Shows the model's side of the page, the skills folder and the usage events, on each state change
// and once at construction. Whether the reset row is listed is handled by the separate handler in
// buildSkillsFolder.
void GeneralSettingsView::refreshState() {
    const bool custom = model_.hasCustomSkillsFolder();
    const QString path = model_.skillsPath();
    // Shortened in the middle so that both the start of the path and the folder's own name stay
    // readable. The available width is the label's, but at least 120: a label 40 wide is treated
    // as 120, one 300 wide as 300.
    skillsPath_->setText(QFontMetrics(skillsPath_->font())
                             .elidedText(path, Qt::ElideMiddle, std::max(120, skillsPath_->width())));
    // Takes the full path, since the label may show a shortened one.
    setPlainToolTip(skillsPath_, path);
    skillsDefault_->setVisible(!custom);
    // Also built from the full path, and it carries the "default" mark in words, because that mark
    // is otherwise a separate small label. A default folder /a/b is heard as "Current skills
    // folder: /a/b (default)".
    skillsFolder_->setAccessibleName(QStringLiteral("Current skills folder: ") + path +
                                     (custom ? QString() : QStringLiteral(" (default)")));
    analyticsCount_->setText(QString::number(model_.analyticsCount()));
    // Export and reset follow one flag of the model, so they are enabled and disabled together.
    analyticsExport_->setEnabled(model_.analyticsActionsEnabled());
    analyticsReset_->setEnabled(model_.analyticsActionsEnabled());
}

// The answer is awaited here, and the model's reset is called only when it is yes. After any other
// answer the method ends without touching the model.
void GeneralSettingsView::confirmReset() {
    ConfirmationRequest request;
    request.title = QStringLiteral("Reset all data?");
    request.message = QStringLiteral(
        "This permanently deletes all your knowledge maps, notes, settings, and profile. The app will quit "
        "\u2014 "
        "reopen it for a fresh start.");
    request.confirmText = QStringLiteral("Reset & Restart");
    request.cancelText = QStringLiteral("Cancel");
    request.destructive = true;
    if (confirmations_.confirm(this, request)) model_.resetAllData();
}

}  // namespace kelvra
