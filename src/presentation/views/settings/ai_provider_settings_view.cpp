/*
 * Builds the settings page for AI providers, models, keys and media defaults, and keeps its
 * controls in step with the model. The build methods create the lasting controls, and those for
 * settings also append a function to syncs_ that writes the record into the control. User input
 * goes the other way, through editSettings or chooseProvider. Model signals lead to three refresh
 * methods that chain: refreshProviders ends in refreshActiveProvider, which ends in
 * refreshSettings, which runs syncs_. Handlers of signals that also fire on programmatic changes
 * check syncing_, so showing a value does not store it again.
 */
#include "presentation/views/settings/ai_provider_settings_view.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "domain/entities/app_settings.h"
#include "domain/entities/enum_names.h"
#include "domain/entities/media_options.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/settings/ai_provider_settings_model.h"
#include "presentation/viewmodels/settings/api_key_row_model.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/settings/api_key_row.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {
namespace {

using qt_text::q;

// Entry 0 of each optional model picker. It stands for no stored id, which is why the models in
// those lists start at index 1.
const QString kProviderDefault = QStringLiteral("Provider default");

// Narration speed: 0.75 to 1.5 in steps of 0.05, as slider positions 15 to 30.
constexpr int kSpeedSteps = 20;
constexpr int kSpeedMin = 15;
constexpr int kSpeedMax = 30;

// The speed as "%.1f×" reads in the C locale (ties to even, as printf rounds: 1.25 gives "1.2×"),
// whatever the process's locale.
QString speedText(double speed) {
    char digits[64];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, speed, std::chars_format::fixed, 1);
    // A very large double in fixed notation needs more than 64 characters; to_chars then reports
    // an error, and the sign is shown alone.
    if (error != std::errc()) return QStringLiteral("×");
    return QString::fromLatin1(digits, end - digits) + QStringLiteral("×");
}

// The entries of an optional model id: "Provider default", then the models by name.
QStringList modelOptions(const std::vector<ProviderModel>& models) {
    QStringList out{kProviderDefault};
    for (const auto& m : models) out << q(m.displayName);
    return out;
}

// The entry of a stored id: 0 for none, -1 for an id the list does not hold.
int modelIndex(const std::vector<ProviderModel>& models, const std::optional<std::string>& id) {
    if (!id) return 0;
    // The first match counts, and the + 1 steps over the default entry: with ids a, b, c a stored
    // b gives 2.
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (models[i].id == *id) return static_cast<int>(i) + 1;
    }
    return -1;
}

// The reverse of modelIndex: with three models, index 3 gives the id of models[2]. Index 0, a
// negative index and one past the end give no id, which stores the provider default.
std::optional<std::string> modelAt(const std::vector<ProviderModel>& models, int index) {
    if (index <= 0 || index > static_cast<int>(models.size())) return std::nullopt;
    return models[static_cast<std::size_t>(index - 1)].id;
}

// Labels in the order of allCases, so that a combo index is a position in that list; caseAt turns
// it back into the value.
template <class E>
QStringList caseLabels() {
    QStringList out;
    for (E e : allCases<E>()) out << q(pickerLabel(e));
    return out;
}

// An index outside the list is clamped, so -1 gives the first case and a too large one the last;
// the list itself must not be empty. The pickers show a stored value by casting it to int, so the
// values of such an enum must equal their positions in allCases.
template <class E>
E caseAt(int index) {
    const auto cases = allCases<E>();
    return cases[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(cases.size()) - 1))];
}

// A plain-text field that grows with its text from one to three lines, then scrolls.
class PromptEditor : public QPlainTextEdit {
public:
    explicit PromptEditor(QWidget* parent) : QPlainTextEdit(parent) {
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A new line count changes the document size, whether typing, setPlainText or wrapping
        // caused it, so this one connection covers them.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fit(); });
        fit();
    }

    int shownLines() const { return lines_; }

protected:
    // A new width can wrap the text into more or fewer lines, so the height is worked out again
    // after the base class has handled the resize.
    void resizeEvent(QResizeEvent* e) override {
        QPlainTextEdit::resizeEvent(e);
        fit();
    }
    // The height comes from the font's line spacing, so a font set after construction needs a new
    // fit.
    void changeEvent(QEvent* e) override {
        QPlainTextEdit::changeEvent(e);
        if (e->type() == QEvent::FontChange) fit();
    }

private:
    // Sums the wrapped lines of all blocks, counting a block not laid out yet as one line, and
    // fixes the height for one to three of them. Five lines give lines_ = 3 and a scroll bar on
    // demand; an empty document has one block and so keeps one line.
    void fit() {
        int lines = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
        lines_ = std::clamp(lines, 1, 3);
        // Up to three lines the field grows and shows no scroll bar; beyond, it scrolls.
        setVerticalScrollBarPolicy(lines > 3 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // Room around the text: the frame on both sides, the document margin above and below,
        // rounded up, and 2 spare pixels.
        const int frame =
            2 * frameWidth() + static_cast<int>(std::ceil(2 * document()->documentMargin())) + 2;
        const int h = lines_ * fontMetrics().lineSpacing() + frame;
        // A height change leads back here through resizeEvent, so an unchanged height is not set
        // again.
        if (height() != h) setFixedHeight(h);
    }
    int lines_ = 1;
};

QComboBox* makeOptionsCombo(const DesignEnvironment& design, const char* objectName, const QString& label,
                            const QStringList& options) {
    // Created without a parent, so the row it is put into has to take ownership.
    auto* combo = new QComboBox;
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->setAccessibleName(label);
    combo->addItems(options);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumWidth(220);
    svFont(design, combo, TypographyToken::body);
    return combo;
}

}  // namespace

// Sections are added in page order, and the three that change later are kept as members. The build
// calls must come before the first refresh, because the refresh methods use loadingRow_, linkRow_
// and textModel_ without checking them. model_ is a reference, so the model has to outlive the
// view.
AIProviderSettingsView::AIProviderSettingsView(const DesignEnvironment& design,
                                               AIProviderSettingsModel& model,
                                               std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QWidget(parent), design_(design), model_(model), openUrl_(std::move(openUrl)) {
    setObjectName(QStringLiteral("settings-ai-provider"));
    const SettingsPage page = scrollingSettingsPage(design_, this);
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;

    auto addSection = [&](const QString& header, const QString& footer) {
        auto* s = new FormSection(design_, header, footer, content);
        column->addWidget(s);
        return s;
    };
    providerSection_ = addSection(QStringLiteral("Provider"), {});
    modelSection_ = addSection(
        QStringLiteral("Model"),
        QStringLiteral("Applies on the next generation. Apple Intelligence providers use their own model."));
    keySection_ =
        addSection(QStringLiteral("Text model keys"),
                   QStringLiteral("Keys are stored only in your computer's keyring and never leave this "
                                  "device."));
    buildProviderSection();
    buildModelSection();
    buildKeySection();
    buildVideoSection(
        addSection(QStringLiteral("Video generation"),
                   QStringLiteral("OpenAI Sora generates a short overview video with synchronized audio. "
                                  "Reuses your OpenAI key above — no separate key needed.")));
    buildAutomaticSection(addSection(
        QStringLiteral("Automatic generation"),
        QStringLiteral(
            "Off by default — video and audio are generated manually per concept. Turn these on to "
            "generate them automatically when a concept's media chip is on during expansion.")));
    buildVideoDefaultsSection(
        addSection(QStringLiteral("Video defaults"),
                   QStringLiteral("Default compose options for video generation. Per-board "
                                  "overrides take precedence. Applies to the next generation.")));
    buildAudioSection(addSection(
        QStringLiteral("Audio generation"),
        QStringLiteral("OpenAI TTS — generates a standalone MP3 narration. Uses your existing OpenAI key.")));
    // Takes up spare height, so the sections stay at the top.
    column->addStretch(1);

    connect(&model_, &AIProviderSettingsModel::providersChanged, this,
            &AIProviderSettingsView::refreshProviders);
    connect(&model_, &AIProviderSettingsModel::activeProviderChanged, this,
            &AIProviderSettingsView::refreshActiveProvider);
    connect(&model_, &AIProviderSettingsModel::settingsChanged, this,
            &AIProviderSettingsView::refreshSettings);
    // Gives the controls their first content, as the signals connected above report later changes.
    refreshProviders();
    refreshSettings();
}

// Each show asks the model to refresh; changes it reports arrive through the signals connected in
// the constructor.
void AIProviderSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.refresh();
}

// Follows the model's order rather than the pointer order of rows_, and leaves out a row model
// that has no widget yet.
std::vector<APIKeyRow*> AIProviderSettingsView::keyRows() const {
    std::vector<APIKeyRow*> out;
    for (APIKeyRowModel* row : model_.keyRows()) {
        auto it = rows_.find(row);
        if (it != rows_.end()) out.push_back(it->second);
    }
    return out;
}

// -- Provider

void AIProviderSettingsView::buildProviderSection() {
    loadingRow_ = new QWidget(providerSection_->card());
    auto* line = new QHBoxLayout(loadingRow_);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    auto* loading = new ThemedLabel(design_, QString::fromUtf8(kLoadingText), TypographyToken::body,
                                    &SVTheme::textSecondary, loadingRow_);
    loading->setObjectName(QStringLiteral("setting-provider-loading"));
    line->addWidget(loading);
    providerSection_->setRows({loadingRow_});

    noteRow_ = new QWidget(providerSection_->card());
    // The row is a child of the card but not yet one of its form rows, so it is hidden until
    // refreshActiveProvider has a note to put in it.
    noteRow_->hide();
    auto* noteLine = new QHBoxLayout(noteRow_);
    noteLine->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    noteLine->setSpacing(6);
    // Both icons are made up front, and refreshActiveProvider shows the one that matches the note.
    readyIcon_ = new SymbolView(design_, QStringLiteral("checkmark.circle.fill"), 14, &SVTheme::successGreen,
                                noteRow_);
    warningIcon_ = new SymbolView(design_, QStringLiteral("exclamationmark.triangle.fill"), 14,
                                  &SVTheme::warningYellow, noteRow_);
    note_ = new ToneLabel(design_, TypographyToken::caption, &SVTheme::successGreen,
                          &SVTheme::inputBackground, noteRow_);
    note_->setObjectName(QStringLiteral("setting-provider-note"));
    note_->setWordWrap(true);
    noteLine->addWidget(readyIcon_, 0, Qt::AlignVCenter);
    noteLine->addWidget(warningIcon_, 0, Qt::AlignVCenter);
    noteLine->addWidget(note_, 1);
}

void AIProviderSettingsView::refreshProviders() {
    // While the model is loading, the choice and key rows stay as they are. Afterwards the radio
    // buttons are rebuilt if the listed ids, names or their order differ, the key rows are matched
    // to the model's, and refreshActiveProvider sets the check marks.
    if (model_.isLoading()) {
        refreshActiveProvider();
        return;
    }
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& d : model_.providers()) listed.emplace_back(d.id, d.displayName);
    // A missing choice row is built even for an empty list, because refreshActiveProvider needs
    // providerGroup_ once loading is over.
    if (!choiceRow_ || listed != shownProviders_) {
        shownProviders_ = listed;
        // Deleting the row also deletes its radio buttons and their group, which are its children;
        // providerGroup_ is replaced below before it is used again. On the first pass the pointer
        // is null and delete does nothing.
        delete choiceRow_;
        // The choice: "Active provider" beside a column of radio buttons, one per provider.
        auto* row = new QWidget(providerSection_->card());
        row->hide();
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(kFormRowMarginH, kFormRowMarginV + 2, kFormRowMarginH, kFormRowMarginV + 2);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(8);
        auto* label = new ThemedLabel(design_, QStringLiteral("Active provider"), TypographyToken::body,
                                      &SVTheme::textPrimary, row);
        grid->addWidget(label, 0, 0, Qt::AlignTop | Qt::AlignLeft);
        grid->setColumnStretch(1, 1);
        providerGroup_ = new QButtonGroup(row);
        int r = 0;
        for (const auto& [id, name] : listed) {
            auto* radio = new ChoiceRadio(design_, QString::fromStdString(name), row);
            radio->setObjectName(QStringLiteral("setting-provider-") + QString::fromStdString(id));
            svFont(design_, radio, TypographyToken::body);
            // The button id is the provider's position in shownProviders_, which links clicks and
            // check marks to providers. The second radio gets id 1 and grid row 1.
            providerGroup_->addButton(radio, r);
            grid->addWidget(radio, r++, 1, Qt::AlignLeft);
        }
        // idClicked comes from user clicks, not from setChecked, so marking the active provider
        // does not choose it again. The index is looked up in shownProviders_, the list the
        // buttons were made from, and not in the model's current list.
        connect(providerGroup_, &QButtonGroup::idClicked, this, [this](int index) {
            if (index < 0 || index >= static_cast<int>(shownProviders_.size())) return;
            model_.chooseProvider(shownProviders_[static_cast<std::size_t>(index)].first);
        });
        choiceRow_ = row;
    }

    // The key rows: the same row widget stays for the same provider, with what was typed in it.
    std::vector<QWidget*> keyRows;
    // Widgets still wanted move from rows_ to kept, so what stays in rows_ belongs to row models
    // no longer listed. With rows A and B and a model listing B and C, B is reused, C is made and
    // A is deleted.
    std::map<APIKeyRowModel*, APIKeyRow*> kept;
    for (APIKeyRowModel* m : model_.keyRows()) {
        auto it = rows_.find(m);
        APIKeyRow* row = nullptr;
        if (it != rows_.end()) {
            row = it->second;
            rows_.erase(it);
        } else {
            row = new APIKeyRow(design_, *m);
        }
        kept.emplace(m, row);
        keyRows.push_back(row);
    }
    for (auto& [gone, row] : rows_) delete row;  // its provider left the list
    rows_ = std::move(kept);
    // The link row is made once and appended again at each refresh, so it stays below the key
    // rows.
    keyRows.push_back(linkRow_);
    keySection_->setRows(keyRows);
    refreshActiveProvider();
}

void AIProviderSettingsView::refreshActiveProvider() {
    // Once loading is over this needs choiceRow_ and providerGroup_; refreshProviders builds them
    // before calling here. The card shows either the loading row or the choice with an optional
    // note, and the text model picker is updated in both cases.
    if (model_.isLoading()) {
        providerSection_->setRows({loadingRow_});
    } else {
        const std::string active = model_.activeProviderValue();
        // No entry is checked when the active id is not listed.
        providerGroup_->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, so exclusivity is off
        // during this loop; otherwise the old choice would stay checked when the active id is not
        // listed.
        for (std::size_t i = 0; i < shownProviders_.size(); ++i)
            providerGroup_->button(static_cast<int>(i))->setChecked(shownProviders_[i].first == active);
        providerGroup_->setExclusive(true);

        const auto note = model_.activeProviderNote();
        if (note) {
            note_->setText(QString::fromStdString(note->text));
            note_->setTone(note->ready ? &SVTheme::successGreen : &SVTheme::warningYellow);
            readyIcon_->setVisible(note->ready);
            warningIcon_->setVisible(!note->ready);
            providerSection_->setRows({choiceRow_, noteRow_});
        } else {
            note_->clear();
            providerSection_->setRows({choiceRow_});
        }
    }

    // The text model picker lists the active provider's models.
    const bool shows = model_.showsTextModels();
    modelSection_->setVisible(shows);
    const std::string of = shows ? model_.activeProviderValue() : std::string();
    // The entries are refilled when the provider id differs from the one they were made for, with
    // an empty id standing for a hidden section.
    if (of != textModelsOf_) {
        textModelsOf_ = of;
        // Clearing and filling change the current index; the blocker keeps those passing values
        // from being signalled.
        QSignalBlocker quiet(textModel_);
        textModel_->clear();
        textModel_->addItem(kProviderDefault);
        for (const auto& m : model_.textModels()) textModel_->addItem(QString::fromStdString(m.displayName));
    }
    // Must come after the refill: adding to an empty combo selects its first entry, and the sync
    // from buildModelSection puts the stored model back.
    refreshSettings();
}

// -- Model

void AIProviderSettingsView::buildModelSection() {
    textModel_ = makeOptionsCombo(design_, "setting-text-model", QStringLiteral("Model"), {kProviderDefault});
    modelSection_->addRow(labelledRow(design_, QStringLiteral("Model"), textModel_));
    // activated comes from the user's choice and not from setCurrentIndex, so the sync below does
    // not write back. Index 0 leaves id empty, which stores the provider default.
    connect(textModel_, &QComboBox::activated, this, [this](int index) {
        const auto models = model_.textModels();
        std::optional<std::string> id;
        if (index > 0 && index <= static_cast<int>(models.size()))
            id = models[static_cast<std::size_t>(index - 1)].id;
        model_.editSettings([&](AppSettings& s) { s.selectedModelId = id; });
    });
    syncs_.push_back([this](const AppSettings& s) {
        const auto models = model_.textModels();
        // Index 0 shows the default, and -1 shows no entry for a stored id that the model list
        // does not hold; the stored id stays as it is. With models a and b, a stored b gives 2.
        int index = s.selectedModelId ? -1 : 0;
        for (std::size_t i = 0; s.selectedModelId && i < models.size(); ++i) {
            if (models[i].id == *s.selectedModelId) index = static_cast<int>(i) + 1;
        }
        textModel_->setCurrentIndex(index);
    });
}

// -- Keys

void AIProviderSettingsView::buildKeySection() {
    linkRow_ = new QWidget(keySection_->card());
    auto* line = new QHBoxLayout(linkRow_);
    line->setContentsMargins(kFormRowMarginH - 4, kFormRowMarginV - 3, kFormRowMarginH, kFormRowMarginV - 3);
    auto* link = new TextLinkButton(design_, QStringLiteral("Get an OpenAI API key →"),
                                    TypographyToken::caption, &SVTheme::textAccent, linkRow_);
    link->setLegibleOn(&SVTheme::inputBackground);
    link->setObjectName(QStringLiteral("setting-openai-key-link"));
    line->addWidget(link);
    line->addStretch(1);
    connect(link, &QAbstractButton::clicked, this, [this] {
        const QUrl page(QString::fromLatin1(AIProviderSettingsModel::kAPIKeysPage));
        // A function given to the constructor takes the place of the desktop's own way of opening
        // links.
        if (openUrl_) {
            openUrl_(page);
        } else {
            QDesktopServices::openUrl(page);
        }
    });
    keySection_->setRows({linkRow_});
}

// -- Pickers, switches and the slider of the settings record

QComboBox* AIProviderSettingsView::addPicker(FormSection* section, Picker picker) {
    // choose writes a combo index into the record, shownIndex reads it back, and a note function,
    // if set, adds a caption. All three are copied into the handlers, as picker ends with this
    // call.
    QComboBox* combo = makeOptionsCombo(design_, picker.objectName, picker.label, picker.options);
    QWidget* row = labelledRow(design_, picker.label, combo);
    ToneLabel* note = nullptr;
    if (picker.note) {
        // The caption sits under the row's line, at the label's edge.
        auto* block = new QWidget;
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, kFormRowMarginV);
        stack->setSpacing(0);
        stack->addWidget(row);
        row->layout()->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, 2);
        note = new ToneLabel(design_, TypographyToken::caption, &SVTheme::textSecondary,
                             &SVTheme::inputBackground, block);
        note->setObjectName(QString::fromLatin1(picker.objectName) + QStringLiteral("-note"));
        note->setWordWrap(true);
        note->setContentsMargins(kFormRowMarginH, 0, kFormRowMarginH, 0);
        stack->addWidget(note);
        row = block;
    }
    section->addRow(row);
    auto choose = picker.choose;
    connect(combo, &QComboBox::activated, this,
            [this, choose](int index) { model_.editSettings([&](AppSettings& s) { choose(s, index); }); });
    // The caption is worked out from the record at each refresh, so it follows the choice, and an
    // empty text hides it. Without a note function the pointer stays null and the index alone is
    // set.
    syncs_.push_back(
        [combo, note, shownIndex = picker.shownIndex, noteText = picker.note](const AppSettings& s) {
            combo->setCurrentIndex(shownIndex(s));
            if (note) {
                const QString text = noteText(s);
                note->setText(text);
                note->setVisible(!text.isEmpty());
            }
        });
    return combo;
}

void AIProviderSettingsView::buildVideoSection(FormSection* section) {
    // The entries are taken once here, while choosing and showing read the model's list anew, so
    // that list must keep its order while the view lives. A model without a note gives an empty
    // text, which hides the caption.
    addPicker(
        section,
        {"setting-video-model", QStringLiteral("Video model"), modelOptions(model_.videoModels()),
         [this](AppSettings& s, int i) { s.selectedVideoModelId = modelAt(model_.videoModels(), i); },
         [this](const AppSettings& s) { return modelIndex(model_.videoModels(), s.selectedVideoModelId); },
         [this](const AppSettings& s) {
             return QString::fromStdString(
                 AIProviderSettingsModel::modelNote(model_.videoModels(), s.selectedVideoModelId)
                     .value_or(""));
         }});
}

void AIProviderSettingsView::buildAutomaticSection(FormSection* section) {
    // Each switch is tied to its setting by a pointer to member, so one loop body serves both.
    struct SwitchRow {
        const char* name;
        const char* label;
        bool AppSettings::*field;
    };
    for (const SwitchRow& r : {SwitchRow{"setting-auto-video", "Auto-generate video on expansion",
                                         &AppSettings::autoGenerateVideoOnExpand},
                               SwitchRow{"setting-auto-audio", "Auto-generate audio on expansion",
                                         &AppSettings::autoGenerateAudioOnExpand}}) {
        auto* toggle = new ToggleSwitch(design_);
        toggle->setObjectName(QString::fromLatin1(r.name));
        section->addRow(labelledRow(design_, QString::fromUtf8(r.label), toggle));
        // The handlers outlive the list that r refers to, so they capture their own copy of the
        // member pointer.
        const auto field = r.field;
        // clicked comes from the user, while setChecked in the sync emits toggled, so this handler
        // needs no syncing_ test.
        connect(toggle, &QAbstractButton::clicked, this,
                [this, field](bool on) { model_.editSettings([&](AppSettings& s) { s.*field = on; }); });
        syncs_.push_back([toggle, field](const AppSettings& s) { toggle->setChecked(s.*field); });
    }
}

void AIProviderSettingsView::buildVideoDefaultsSection(FormSection* section) {
    addPicker(section, {"setting-video-style", QStringLiteral("Visual style"), caseLabels<VideoStyle>(),
                        [](AppSettings& s, int i) { s.videoCompose.style = caseAt<VideoStyle>(i); },
                        [](const AppSettings& s) { return static_cast<int>(s.videoCompose.style); },
                        [](const AppSettings& s) { return q(description(s.videoCompose.style)); }});

    // Sits right below the style picker, and its sync shows it while the style is custom. Choosing
    // another style hides the row and leaves the stored prompt as it is.
    customPromptRow_ = new QWidget;
    auto* line = new QHBoxLayout(customPromptRow_);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    auto* editor = new PromptEditor(customPromptRow_);
    customPrompt_ = editor;
    customPrompt_->setObjectName(QStringLiteral("setting-video-custom-prompt"));
    const QString title = QStringLiteral("Custom prompt (e.g. \"anime style, pastel colors\")");
    customPrompt_->setPlaceholderText(title);
    customPrompt_->setAccessibleName(title);
    svFont(design_, customPrompt_, TypographyToken::body);
    line->addWidget(customPrompt_);
    section->addRow(customPromptRow_);
    // textChanged also fires for setPlainText, so without the syncing_ test showing a stored
    // prompt would count as an edit.
    connect(customPrompt_, &QPlainTextEdit::textChanged, this, [this] {
        if (syncing_) return;
        const std::string text = customPrompt_->toPlainText().toStdString();
        model_.editSettings([&](AppSettings& s) { s.videoCompose.customPrompt = text; });
    });
    syncs_.push_back([this](const AppSettings& s) {
        customPromptRow_->setVisible(s.videoCompose.style == VideoStyle::custom);
        const QString stored = QString::fromStdString(s.videoCompose.customPrompt);
        // setPlainText resets the cursor and the undo history, so the text is left alone when it
        // already matches, as it does once typed text has been stored.
        if (customPrompt_->toPlainText() != stored) customPrompt_->setPlainText(stored);
    });

    // The other options, each over its field of the video options.
    auto option = [&](const char* name, const char* label, auto field) {
        using E = std::remove_cvref_t<decltype(VideoComposeOptions{}.*field)>;
        // E is the plain type of the member, for &VideoComposeOptions::mood the type of mood;
        // remove_cvref_t is needed because .* on a temporary gives decltype an rvalue reference.
        // No note function is passed, so these rows have no caption.
        addPicker(section,
                  {name, QString::fromUtf8(label), caseLabels<E>(),
                   [field](AppSettings& s, int i) { s.videoCompose.*field = caseAt<E>(i); },
                   [field](const AppSettings& s) { return static_cast<int>(s.videoCompose.*field); }});
    };
    option("setting-video-aspect-ratio", "Aspect ratio", &VideoComposeOptions::aspectRatio);
    option("setting-video-duration", "Duration", &VideoComposeOptions::duration);
    option("setting-video-audio", "Audio direction", &VideoComposeOptions::audio);
    option("setting-video-camera", "Camera motion", &VideoComposeOptions::camera);
    option("setting-video-language", "Narration language", &VideoComposeOptions::language);
    option("setting-video-mood", "Mood", &VideoComposeOptions::mood);
    option("setting-video-pacing", "Pacing", &VideoComposeOptions::pacing);
    option("setting-video-subtitles", "Subtitles", &VideoComposeOptions::subtitles);
}

void AIProviderSettingsView::buildAudioSection(FormSection* section) {
    // As in the video section, the entries are fixed here and the index functions read the speech
    // models anew, so both must stay in the same order.
    addPicker(
        section,
        {"setting-audio-model", QStringLiteral("Audio model"), modelOptions(model_.speechModels()),
         [this](AppSettings& s, int i) { s.selectedAudioModelId = modelAt(model_.speechModels(), i); },
         [this](const AppSettings& s) { return modelIndex(model_.speechModels(), s.selectedAudioModelId); },
         [this](const AppSettings& s) {
             return QString::fromStdString(
                 AIProviderSettingsModel::modelNote(model_.speechModels(), s.selectedAudioModelId)
                     .value_or(""));
         }});
    addPicker(section, {"setting-audio-style", QStringLiteral("Audio voice"), caseLabels<AudioVoiceStyle>(),
                        [](AppSettings& s, int i) { s.audioVoiceStyle = caseAt<AudioVoiceStyle>(i); },
                        [](const AppSettings& s) { return static_cast<int>(s.audioVoiceStyle); },
                        [](const AppSettings& s) { return q(helpText(s.audioVoiceStyle)); }});

    // "Speed": a slider in steps of 0.05 and the stored value with one decimal.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    line->setSpacing(12);
    auto* label =
        new ThemedLabel(design_, QStringLiteral("Speed"), TypographyToken::body, &SVTheme::textPrimary, row);
    line->addWidget(label);
    line->addStretch(1);
    // QSlider holds integers, so the speed is edited as whole positions and divided by kSpeedSteps
    // when stored.
    speed_ = new QSlider(Qt::Horizontal, row);
    speed_->setObjectName(QStringLiteral("setting-audio-speed"));
    speed_->setAccessibleName(QStringLiteral("Speed"));
    speed_->setRange(kSpeedMin, kSpeedMax);
    speed_->setSingleStep(1);
    // A page step is 5 positions, a speed change of 0.25.
    speed_->setPageStep(5);
    speed_->setMinimumWidth(220);
    label->setBuddy(speed_);
    line->addWidget(speed_);
    speedValue_ = new ThemedLabel(design_, {}, TypographyToken::caption, &SVTheme::textSecondary, row);
    speedValue_->setObjectName(QStringLiteral("setting-audio-speed-value"));
    // Reserves room for one digit on each side of the point, so the slider does not shift as the
    // digits change or when the empty label gets its first text.
    speedValue_->setMinimumWidth(QFontMetrics(speedValue_->font()).horizontalAdvance(QStringLiteral("0.0×")) +
                                 4);
    speedValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(speedValue_);
    section->addRow(row);
    // valueChanged fires for setValue too, so without the syncing_ test showing a stored 1.23
    // could overwrite it with the slider's nearest step, 25 / 20 = 1.25.
    connect(speed_, &QSlider::valueChanged, this, [this](int step) {
        if (syncing_) return;
        model_.editSettings([&](AppSettings& s) { s.audioSpeed = static_cast<double>(step) / kSpeedSteps; });
    });
    syncs_.push_back([this](const AppSettings& s) {
        // The slider takes the nearest position in its range, while the label shows the stored
        // value itself: 1.23 * 20 = 24.6 gives position 25 and "1.2×"; 2.0 gives 40, clamped to
        // 30, and "2.0×".
        const long step = std::lround(s.audioSpeed * kSpeedSteps);
        speed_->setValue(static_cast<int>(std::clamp<long>(step, kSpeedMin, kSpeedMax)));
        speedValue_->setText(speedText(s.audioSpeed));
        speed_->setAccessibleDescription(speedValue_->text());
    });
}

void AIProviderSettingsView::refreshSettings() {
    // The controls show the record as it is now; what they emit while being set is not an edit.
    syncing_ = true;
    const AppSettings& s = model_.settings();
    // The syncs run in the order they were built and read the model's record by reference, so a
    // sync must not edit the settings.
    for (const auto& sync : syncs_) sync(s);
    // syncing_ is a plain flag rather than a counter, so a sync must not call refreshSettings: the
    // inner call would clear the flag while the outer loop still runs.
    syncing_ = false;
}

}  // namespace kelvra
