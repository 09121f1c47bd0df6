#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "presentation/views/concept/concept_tab_services.h"
#include "presentation/views/concept/concept_text.h"
#include "shared/uuid.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kelvra {

class ConceptChatList;
class ConceptEditsModel;
class ConceptNoticeBanner;
class ConceptToolButton;
class DesignEnvironment;
class ErrorBanner;
class FlowLayout;
class MarkdownEditorView;
class MarkdownText;
class ConceptChatModel;
class ConceptMediaModel;
class ConceptLoader;
class PlatformButton;
class ConceptGenerationModel;
class SelectedConcept;
class ThemedLabel;
class TypewriterText;

// The models of the selected concept the Concept tab shows and drives.
struct ConceptTabModels {
    // The concept, its explanation, stale marks and failure banner; its Stop.
    SelectedConcept& selection;
    // The detail panel's tab ("More").
    ConceptLoader& loader;
    // The explanation's generation (expand, regenerate, quote expansion), its streamed text,
    // cost and cost warning.
    ConceptGenerationModel& generation;
    ConceptChatModel& chat;
    ConceptMediaModel& media;
    ConceptEditsModel& edits;
};

// The Concept tab of the detail panel: over the selected concept's model it shows, in a scroll
// area, the skills of the last generation, the stale and cost banners, the explanation card
// (streamed text, rendered explanation with find and quote expansion, or the source editor with
// its formatting toolbar) and the chat; below the scroll area the error banner and the chat
// input, which therefore stay visible wherever the scroll area stands.
//
// The tab's own state (the find text, the offered quote, the editor's text and selection, the
// chat's skills panel) lives as long as the tab: selecting another concept keeps it, except
// that an edit or a quote offer of the concept left ends there, so neither can reach another
// concept. Read-aloud stops when the concept changes.
class ConceptTab : public QWidget {
    Q_OBJECT
public:
    // `panelWidth` is the detail panel's own width (not reduced by the panel's insets); the panel
    // hands each new width to setPanelWidth(); `onSubmitForReview` (may be empty) opens the
    // expert-review request and shows "Submit for Review" when set.
    ConceptTab(const DesignEnvironment& design, ConceptTabModels models, int panelWidth,
               std::function<void()> onSubmitForReview, ConceptTabServices services,
               QWidget* parent = nullptr);
    ~ConceptTab() override;

    void setPanelWidth(int width);

    // One look at the clipboard: at every change of it while the tab is shown, and when it shows.
    void checkClipboard();

    // ---- what tests reach
    QScrollArea* scrollArea() const { return scroll_; }
    ConceptChatList* chatList() const { return chatList_; }
    MarkdownText* explanationText() const { return reading_; }
    MarkdownEditorView* editor() const { return editor_; }
    TypewriterText* typewriter() const { return typewriter_; }
    QLineEdit* searchField() const { return searchField_; }
    QPlainTextEdit* chatField() const { return chatField_; }
    bool isEditing() const { return editing_.has_value(); }
    const QString& editedContent() const { return editedContent_; }
    concept_text::Range editorSelection() const { return editorSelection_; }
    // The explanation card's state text, or empty while a text (streamed or stored) shows.
    QString explanationStateText() const;
    const std::optional<QString>& offeredQuote() const { return quoteOffer_.offered(); }
    // Fills `menu` as the rendered explanation's selection menu does for `selected`.
    void buildSelectionMenu(QMenu& menu, const QStringList& selected);
    // Fills `menu` as the Actions menu does when it opens.
    void buildActionsMenu(QMenu& menu);
    // Applies a formatting button to the editor's text.
    void applyFormat(concept_text::Format format);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildExplanationCard();
    QWidget* buildToolbar();
    QWidget* buildSearchField();
    QWidget* buildQuoteStrip();
    QWidget* buildChatInput();
    QWidget* buildMediaSection();
    QWidget* makeGeneratingBar();
    QWidget* makeFailedRow(bool video, const std::optional<std::string>& message);
    QWidget* makeReadyBlock(bool video, const QString& url);
    QWidget* makeAudioProgress();
    // Connects each model's changes to the sections that show them.
    void bind();
    void onConceptChanged();

    // Sections brought up to date with the model.
    void refreshGenerationSkills();
    void refreshBanners();
    void refreshError();
    void refreshSpeechFailure();
    void refreshExplanation();
    void refreshToolbar();
    void refreshCostLine();
    void refreshChatInput();
    void refreshSkillsHeader();
    void refreshMedia();
    void refreshGeneratingBar();
    void resizeVideoFrame();
    void refreshQuoteButton();
    void scrollChatToEnd();

    void toggleEditing();
    void endEditing();
    void expandOfferedQuote();
    void copyAsMarkdown();

    const DesignEnvironment& design_;
    ConceptTabModels models_;
    int panelWidth_;
    std::function<void()> onSubmitForReview_;
    ConceptTabServices services_;
    std::shared_ptr<TextClipboard> clipboard_;
    QuoteOffer quoteOffer_;

    // Tab state.
    QString conceptSearch_;
    bool chatSkillsExpanded_ = false;
    // The concept whose explanation is being edited, while an edit is open.
    std::optional<Uuid> editing_;
    concept_text::Range editorSelection_;
    QString editedContent_;
    std::optional<Uuid> shownConcept_;

    // Frame.
    QScrollArea* scroll_ = nullptr;
    QWidget* generationSkills_ = nullptr;
    FlowLayout* generationSkillsFlow_ = nullptr;
    ConceptNoticeBanner* contentStaleBanner_ = nullptr;
    ConceptNoticeBanner* childrenStaleBanner_ = nullptr;
    ConceptNoticeBanner* costBanner_ = nullptr;
    QVBoxLayout* errorSlot_ = nullptr;
    QPointer<ErrorBanner> errorBanner_;
    QPointer<ErrorBanner> speechBanner_;

    // Explanation card.
    QWidget* card_ = nullptr;
    TypewriterText* typewriter_ = nullptr;
    QWidget* contentView_ = nullptr;
    QWidget* generatingRow_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QWidget* clearSearch_ = nullptr;
    QWidget* formatGroup_ = nullptr;
    ConceptToolButton* editToggle_ = nullptr;
    ConceptToolButton* generateButton_ = nullptr;
    ConceptToolButton* audioButton_ = nullptr;
    ConceptToolButton* expandButton_ = nullptr;
    ConceptToolButton* stopButton_ = nullptr;
    QToolButton* actionsButton_ = nullptr;
    QWidget* editorBox_ = nullptr;
    MarkdownEditorView* editor_ = nullptr;
    QLabel* wordCount_ = nullptr;
    QWidget* readingView_ = nullptr;
    MarkdownText* reading_ = nullptr;
    ConceptToolButton* quoteButton_ = nullptr;
    ThemedLabel* costLine_ = nullptr;

    // Media section: a slot each for the video and the narration, with what each shows now.
    QWidget* media_ = nullptr;
    QVBoxLayout* videoSlot_ = nullptr;
    QVBoxLayout* audioSlot_ = nullptr;
    QWidget* videoContent_ = nullptr;
    QWidget* audioContent_ = nullptr;
    QString videoKey_;
    QString audioKey_;

    // Chat.
    ConceptChatList* chatList_ = nullptr;
    QWidget* skillsHeader_ = nullptr;
    ConceptToolButton* skillsToggle_ = nullptr;
    QWidget* skillsPanel_ = nullptr;
    QPlainTextEdit* chatField_ = nullptr;
    ConceptToolButton* sendButton_ = nullptr;
    QWidget* stopChatButton_ = nullptr;
    bool pushingDraft_ = false;
    // The chat's end is kept in view (set by a new turn or streamed piece, ended by the user's
    // scrolling).
    bool stickToEnd_ = false;
};

}  // namespace kelvra
