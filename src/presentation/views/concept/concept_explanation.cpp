// The explanation card of the Concept tab: the state choice, the toolbar with the find field,
// the formatting buttons and the actions, the source editor, the rendered explanation with its
// quote strip, cost line and More link.

#include <QAction>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "presentation/design/activity_spinner.h"
#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/views/components/typewriter_text.h"
#include "presentation/views/concept/concept_chat_list.h"
#include "presentation/views/concept/concept_controls.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/concept/text_clipboard.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/richtext/markdown_editor_view.h"
#include "presentation/views/richtext/markdown_text.h"

namespace kelvra {
namespace {

using qt_text::q;

// A rounded panel: fill and border in theme colours at given opacities; a capsule when the
// radius is negative.
class RoundedPanel : public QWidget {
public:
    // The fill is a pointer to a theme member, not a colour, so each paint reads it from the theme
    // in force at that moment and a theme change needs no more than a repaint.
    RoundedPanel(const DesignEnvironment& design, ThemeColor fill, qreal fillAlpha, qreal radius,
                 qreal borderWidth, qreal borderAlpha, QWidget* parent)
        : QWidget(parent),
          design_(design),
          fill_(fill),
          fillAlpha_(fillAlpha),
          radius_(radius),
          borderWidth_(borderWidth),
          borderAlpha_(borderAlpha) {
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        // Worked out at each paint, so a capsule keeps round ends when its height changes: 30 high
        // gives a radius of 15.
        const qreal r = radius_ < 0 ? box.height() / 2 : radius_;
        // With a border, one call draws both fill and frame; a width of 0 takes the plain path
        // below, and the border opacity is then unused.
        if (borderWidth_ > 0) {
            paintFramedRoundedRect(p, box, r, withOpacity(t.*fill_, fillAlpha_),
                                   withOpacity(t.borderDefault, borderAlpha_), borderWidth_);
            return;
        }
        QPainterPath shape;
        shape.addRoundedRect(box, r, r);
        p.fillPath(shape, withOpacity(t.*fill_, fillAlpha_));
    }

private:
    const DesignEnvironment& design_;
    ThemeColor fill_;
    qreal fillAlpha_, radius_, borderWidth_, borderAlpha_;
};

// Escape in the find field (or on its clear button) with a query typed clears the query, and the
// window stays; with no query it is the window's Escape.
class EscapeClearsQuery final : public QObject {
public:
    // The field is held by reference, so the filter must not outlive it. buildSearchField makes
    // the filter a child of the field for that reason.
    EscapeClearsQuery(QLineEdit& field, QObject* parent) : QObject(parent), field_(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is tested first because the casts below are valid for key events alone. Qt
        // sends ShortcutOverride ahead of the key press, so one Escape passes here twice. Escape
        // with a modifier, or with an empty field, falls through to the default handling.
        const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
        if (key && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && !field_.text().isEmpty()) {
            // Taking the override keeps the window's Escape from firing; the press then clears.
            event->accept();
            if (event->type() == QEvent::KeyPress) field_.clear();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit& field_;
};

}  // namespace

// Builds the widgets for all states of the card at once and leaves the choice to
// refreshExplanation, which shows exactly one of the four parts stacked here: streamed text,
// content, generating row or empty notice. The card is returned without a parent, so the caller
// must place it in a layout; refreshToolbar later looks for that layout.
QWidget* ConceptTab::buildExplanationCard() {
    card_ = new QWidget();
    card_->setObjectName(QStringLiteral("concept-explanation"));
    auto* stack = new QVBoxLayout(card_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    typewriter_ =
        new TypewriterText(design_, QString(), TypographyToken::body, &SVTheme::textPrimary, true, card_);
    typewriter_->setObjectName(QStringLiteral("concept-streaming-explanation"));
    stack->addWidget(typewriter_);

    // Must exist before buildToolbar runs, which uses it as the toolbar's parent.
    contentView_ = new QWidget(card_);
    auto* content = new QVBoxLayout(contentView_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addWidget(buildToolbar());

    editorBox_ = new RoundedPanel(design_, &SVTheme::inputBackground, 1.0, 8, 0, 0, contentView_);
    editorBox_->setObjectName(QStringLiteral("concept-editor-box"));
    auto* editorLayout = new QVBoxLayout(editorBox_);
    editorLayout->setContentsMargins(2, 2, 2, 2);
    editor_ = new MarkdownEditorView(design_, editorBox_);
    editor_->setObjectName(QStringLiteral("concept-editor"));
    editor_->setMinimumHeight(200);
    editorLayout->addWidget(editor_, 1);
    // Under the text's bottom-right corner, where it never covers the text.
    wordCount_ =
        new ThemedLabel(design_, QString(), TypographyToken::micro, &SVTheme::textSecondary, editorBox_);
    wordCount_->setObjectName(QStringLiteral("concept-word-count"));
    wordCount_->setContentsMargins(8, 0, 8, 4);
    editorLayout->addWidget(wordCount_, 0, Qt::AlignRight);
    // editedContent_ is the working copy that toggleEditing saves and applyFormat changes, so each
    // edit has to reach it. The places that set the editor's text themselves also update the count
    // themselves.
    connect(editor_, &MarkdownEditorView::textEdited, this, [this](const QString& text) {
        editedContent_ = text;
        wordCount_->setText(QString::number(concept_text::wordCount(editedContent_)) +
                            QStringLiteral(" words"));
    });
    // Remembered here because applyFormat runs from a toolbar button and takes the range from this
    // field, not from the editor.
    connect(editor_, &MarkdownEditorView::selectionChanged, this, [this](int location, int length) {
        editorSelection_ = {location, length};
    });
    content->addWidget(editorBox_, 1);

    // The counterpart of the editor box in the same column: refreshToolbar shows one of the two,
    // depending on whether an edit is running.
    readingView_ = new QWidget(contentView_);
    auto* reading = new QVBoxLayout(readingView_);
    reading->setContentsMargins(0, 0, 0, 0);
    reading->setSpacing(8);
    reading_ = new MarkdownText(design_, services_.images, readingView_);
    reading_->setObjectName(QStringLiteral("concept-explanation-text"));
    // The menu is filled at the time it is opened, with the text selected then; buildSelectionMenu
    // may add nothing.
    reading_->setSelectionMenuBuilder(
        [this](QMenu& menu, const QStringList& selected) { buildSelectionMenu(menu, selected); });
    reading->addWidget(reading_);
    reading->addWidget(buildQuoteStrip());
    costLine_ =
        new ThemedLabel(design_, QString(), TypographyToken::micro, &SVTheme::textTertiary, readingView_);
    costLine_->setObjectName(QStringLiteral("concept-cost-line"));
    // Without this the label would guess the format and could read characters in the text as
    // markup.
    costLine_->setTextFormat(Qt::PlainText);
    reading->addWidget(costLine_);
    auto* moreRow = new QHBoxLayout();
    moreRow->addStretch(1);
    auto* more = new ConceptToolButton(design_, ConceptToolButton::Kind::link, QStringLiteral("arrow.right"),
                                       QStringLiteral("More…"), readingView_);
    more->setObjectName(QStringLiteral("concept-more-link-bottom"));
    more->setToolTip(QStringLiteral("See sub-concepts and expansion options"));
    more->setAccessibleName(QStringLiteral("More"));
    more->setAccessibleDescription(QStringLiteral("See sub-concepts and expansion options"));
    // Changes the tab through the loader's model and touches no tab widget here.
    connect(more, &QAbstractButton::clicked, this,
            [this] { models_.loader.setSelectedTab(DetailTab::more); });
    moreRow->addWidget(more);
    reading->addLayout(moreRow);
    content->addWidget(readingView_);
    stack->addWidget(contentView_);

    generatingRow_ = new QWidget(card_);
    auto* generating = new QHBoxLayout(generatingRow_);
    generating->setContentsMargins(0, 0, 0, 0);
    generating->setSpacing(8);
    generating->addWidget(new ActivitySpinner(design_, 16, generatingRow_));
    // explanationStateText returns the same words from a literal of its own, so the two must be
    // changed together.
    auto* generatingText = new ThemedLabel(design_, QStringLiteral("Generating explanation…"),
                                           TypographyToken::caption, &SVTheme::textSecondary, generatingRow_);
    generatingText->setObjectName(QStringLiteral("concept-generating"));
    generating->addWidget(generatingText);
    generating->addStretch(1);
    stack->addWidget(generatingRow_);

    // explanationStateText reads its wording back from this label, so the notice is written once,
    // and the label must be built before that method is called.
    emptyText_ =
        new ThemedLabel(design_, QStringLiteral("No explanation yet. Click “Expand” to generate it."),
                        TypographyToken::body, &SVTheme::textSecondary, card_);
    emptyText_->setObjectName(QStringLiteral("concept-empty"));
    emptyText_->setWordWrap(true);
    stack->addWidget(emptyText_);
    return card_;
}

// Adds the controls in the order in which they are shown. What is visible or enabled is not
// settled here but in refreshToolbar, which needs the pointers stored below, so it can run only
// after this method.
QWidget* ConceptTab::buildToolbar() {
    toolbar_ = new RoundedPanel(design_, &SVTheme::inputBackground, 0.55, 8, 0.5, 0.5, contentView_);
    toolbar_->setObjectName(QStringLiteral("concept-toolbar"));
    // The controls wrap onto further lines when the panel is narrow.
    auto* row = new FlowLayout(8, 6, toolbar_);
    row->setContentsMargins(8, 6, 8, 6);
    row->addWidget(buildSearchField());

    formatGroup_ = new QWidget(toolbar_);
    formatGroup_->setObjectName(QStringLiteral("concept-format-group"));
    auto* formats = new QHBoxLayout(formatGroup_);
    formats->setContentsMargins(0, 0, 0, 0);
    formats->setSpacing(2);
    struct FormatButton {
        const char* label;
        const char* help;
        const char* name;
        concept_text::Format format;
    };
    // The table is static, so the literals and entries outlive the buttons. The help text serves
    // as both tooltip and accessible name, because a bare glyph tells a screen reader little.
    static const FormatButton kFormats[] = {
        {"B", "bold", "concept-format-bold", concept_text::Format::bold},
        {"I", "italic", "concept-format-italic", concept_text::Format::italic},
        {"H", "heading", "concept-format-heading", concept_text::Format::heading},
        {"T\u0307x", "clear formatting", "concept-format-clear", concept_text::Format::clearFormatting},
        {"\u2261", "list", "concept-format-list", concept_text::Format::list},
    };
    // The labels are decoded as UTF-8, since two of them hold characters outside Latin-1; names
    // and help are plain ASCII. The format is copied to a local so that the slot keeps the value
    // itself.
    for (const FormatButton& f : kFormats) {
        auto* button = new ConceptToolButton(design_, ConceptToolButton::Kind::format, QString(),
                                             QString::fromUtf8(f.label), formatGroup_);
        button->setObjectName(QLatin1String(f.name));
        button->setToolTip(QLatin1String(f.help));
        button->setAccessibleName(QLatin1String(f.help));
        const concept_text::Format format = f.format;
        connect(button, &QAbstractButton::clicked, this, [this, format] { applyFormat(format); });
        formats->addWidget(button);
    }
    auto* rule = new QFrame(formatGroup_);
    rule->setFrameShape(QFrame::VLine);
    rule->setFixedHeight(14);
    formats->addWidget(rule, 0, Qt::AlignVCenter);
    row->addWidget(formatGroup_);

    editToggle_ =
        new ConceptToolButton(design_, ConceptToolButton::Kind::plain, QStringLiteral("square.and.pencil"),
                              QStringLiteral("Edit"), toolbar_);
    editToggle_->setObjectName(QStringLiteral("concept-edit-toggle"));
    connect(editToggle_, &QAbstractButton::clicked, this, &ConceptTab::toggleEditing);
    row->addWidget(editToggle_);

    // The captures by reference serve only the calls made within this method. The connection
    // stores the handler, which captures this, and ends when the tab is destroyed.
    const auto action = [&](const char* symbol, const char* title, const char* name, auto handler) {
        auto* button = new ConceptToolButton(design_, ConceptToolButton::Kind::action, QLatin1String(symbol),
                                             QLatin1String(title), toolbar_);
        button->setObjectName(QLatin1String(name));
        connect(button, &QAbstractButton::clicked, this, handler);
        row->addWidget(button);
        return button;
    };
    // An empty callback must not be called. refreshToolbar also disables the button in that case,
    // so this test is a second guard; the audio button works the same way.
    generateButton_ = action("video.badge.plus", "Generate", "concept-generate-video", [this] {
        if (services_.composeVideo) services_.composeVideo();
    });
    audioButton_ = action("waveform", "Audio", "concept-generate-audio", [this] {
        if (services_.generateAudio) services_.generateAudio();
    });
    expandButton_ = action("arrow.down.forward.square", "Expand", "concept-expand",
                           [this] { models_.generation.expand({}, false, false); });
    // Shown only while a generation runs; stopping goes through the selection model, not the
    // generation model.
    stopButton_ = action("stop.fill", "Stop", "concept-stop", [this] { models_.selection.stopWork(); });

    // Tested once, while the toolbar is built: a callback set afterwards adds no button.
    if (onSubmitForReview_) {
        auto* review = new PlatformButton(design_, QStringLiteral("Submit for Review"),
                                          QStringLiteral("star.circle.fill"), toolbar_);
        review->setObjectName(QStringLiteral("concept-submit-review"));
        review->setControlSize(PlatformButton::ControlSize::small);
        review->setToolTip(QStringLiteral("Pay $7.99 for an expert review of this concept (result on ") +
                           services_.websiteHost + QStringLiteral(")"));
        connect(review, &QAbstractButton::clicked, this, [this] { onSubmitForReview_(); });
        row->addWidget(review);
    }

    actionsButton_ = new QToolButton(toolbar_);
    actionsButton_->setObjectName(QStringLiteral("concept-actions"));
    actionsButton_->setAccessibleName(QStringLiteral("Actions"));
    actionsButton_->setToolTip(QStringLiteral("Actions"));
    actionsButton_->setAutoRaise(true);
    actionsButton_->setPopupMode(QToolButton::InstantPopup);
    // An instant popup draws a small arrow by default, which would crowd the icon in a 24 pixel
    // button.
    actionsButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    actionsButton_->setFixedSize(24, 24);
    auto* menu = new QMenu(actionsButton_);
    // Refilled at each opening, so the entries match the speech state and the concept of that
    // moment. Without the clear, every opening would append another set.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        buildActionsMenu(*menu);
    });
    actionsButton_->setMenu(menu);
    // The icon is drawn in a fixed colour, so it has to be made again when the theme changes.
    followDesignEnvironment(design_, actionsButton_, [this] {
        actionsButton_->setIcon(
            SymbolIcon::icon(QStringLiteral("ellipsis.circle"), design_.theme().textSecondary, 16));
        actionsButton_->setIconSize(QSize(16, 16));
    });
    row->addWidget(actionsButton_);
    // One height for every control, so that the controls of a line stand centred on it.
    followDesignEnvironment(design_, toolbar_, [this] {
        // The capsule's hint comes from its layout and not from the fixed height set below, so the
        // common height can shrink again as well as grow when the text size changes.
        QWidget* capsule = searchField_->parentWidget();
        const int height = capsule->sizeHint().height();
        // Direct children only, so the format buttons and the parts of the search capsule keep
        // their own heights. The children are looked up on each run, so a control added later gets
        // the height at the next run.
        for (QWidget* item : toolbar_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            item->setFixedHeight(height);
    });
    return toolbar_;
}

// Returns the capsule without a parent for buildToolbar to place. The clear button, the Escape
// filter and typing all lead to the field's textChanged signal, where the query is passed on, so
// there is one place that keeps the highlights in step.
QWidget* ConceptTab::buildSearchField() {
    auto* capsule = new RoundedPanel(design_, &SVTheme::inputBackground, 1.0, -1, 1, 1, nullptr);
    capsule->setObjectName(QStringLiteral("concept-search-capsule"));
    auto* row = new QHBoxLayout(capsule);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    row->addWidget(
        new SymbolView(design_, QStringLiteral("magnifyingglass"), 11, &SVTheme::textTertiary, capsule));
    searchField_ = new QLineEdit(capsule);
    searchField_->setObjectName(QStringLiteral("concept-search"));
    searchField_->setAccessibleName(QStringLiteral("Find in concept"));
    searchField_->setPlaceholderText(QStringLiteral("Find in concept"));
    searchField_->setFrame(false);
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    svFont(design_, searchField_, TypographyToken::caption);
    // 140 wide at the standard text size, wider with larger text.
    followDesignEnvironment(design_, searchField_, [this] {
        // Truncated to whole pixels: a scale of 1.25 gives 175.
        searchField_->setFixedWidth(static_cast<int>(140 * design_.accessibility().textScale()));
    });
    row->addWidget(searchField_);
    auto* clear = new PlatformButton(design_, QString(), QStringLiteral("xmark.circle.fill"), capsule);
    clear->setObjectName(QStringLiteral("concept-search-clear"));
    clear->setAccessibleName(QStringLiteral("Clear search"));
    clear->setLook(PlatformButton::Look::plain);
    clear->setSymbolSize(11);
    clear->setLabelColor(&SVTheme::textTertiary);
    clear->hide();
    clearSearch_ = clear;
    row->addWidget(clear);
    connect(clear, &QAbstractButton::clicked, searchField_, [this] { searchField_->clear(); });
    // One filter watches both widgets, so Escape clears the query whichever of them has the focus.
    // As a child of the field it is deleted with it.
    auto* escape = new EscapeClearsQuery(*searchField_, searchField_);
    searchField_->installEventFilter(escape);
    clear->installEventFilter(escape);
    // textChanged also fires for changes made by code, so clearing updates everything that typing
    // does. The query is kept in conceptSearch_ because refreshExplanation has to apply it to
    // newly loaded text. chatList_ is not made by these builders and must exist before the text
    // first changes.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        conceptSearch_ = text;
        clearSearch_->setVisible(!text.isEmpty());
        reading_->setHighlight(conceptSearch_);
        chatList_->setHighlight(conceptSearch_);
    });
    return capsule;
}

// The strip has no parent until buildExplanationCard adds it to the reading column. Its hint stays
// put, while the button below comes and goes with the offered quote.
QWidget* ConceptTab::buildQuoteStrip() {
    auto* strip = new QWidget();
    strip->setObjectName(QStringLiteral("concept-quote-strip"));
    auto* column = new QVBoxLayout(strip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* hint = new QHBoxLayout();
    hint->setSpacing(4);
    hint->addWidget(new SymbolView(design_, QStringLiteral("text.quote"), 10, &SVTheme::textTertiary, strip));
    auto* hintText =
        new ThemedLabel(design_, QStringLiteral("Select and copy (Ctrl+C) text to expand from it"),
                        TypographyToken::micro, &SVTheme::textTertiary, strip);
    hintText->setWordWrap(true);
    hint->addWidget(hintText, 1);
    column->addLayout(hint);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(0, 0, 4, 6);
    buttonRow->addStretch(1);
    quoteButton_ =
        new ConceptToolButton(design_, ConceptToolButton::Kind::quote, QStringLiteral("quote.bubble"),
                              QStringLiteral("Expand from Quote"), strip);
    quoteButton_->setObjectName(QStringLiteral("concept-expand-quote"));
    quoteButton_->setAccessibleName(QStringLiteral("Expand from quote"));
    quoteButton_->setToolTip(QStringLiteral("Create a new concept from the text you copied"));
    auto* shadow = new QGraphicsDropShadowEffect(quoteButton_);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    // The button takes ownership of the effect.
    quoteButton_->setGraphicsEffect(shadow);
    // Hidden until refreshQuoteButton finds an offered quote.
    quoteButton_->hide();
    connect(quoteButton_, &QAbstractButton::clicked, this, &ConceptTab::expandOfferedQuote);
    buttonRow->addWidget(quoteButton_);
    column->addLayout(buttonRow);
    return strip;
}

// Gives in words the state that refreshExplanation shows, testing in the same order: streamed text
// first, then stored content, then a running generation. An empty result means that explanation
// text is on show. Keep the two methods in the same order.
QString ConceptTab::explanationStateText() const {
    if (models_.generation.streamingExplanation()) return {};
    if (const auto& content = models_.selection.content(); content && !content->empty()) return {};
    if (models_.generation.isGenerating()) return QStringLiteral("Generating explanation…");
    return emptyText_->text();
}

// Derives the whole card from the models, so it can be called after any change. A stream wins over
// stored content: while one runs, the content view is hidden even if there is text, and with
// neither, isGenerating decides between the spinner row and the empty notice.
void ConceptTab::refreshExplanation() {
    const auto& streamed = models_.generation.streamingExplanation();
    const auto& content = models_.selection.content();
    // An empty string counts as no explanation, the same as a missing one.
    const bool hasContent = content && !content->empty();
    typewriter_->setVisible(streamed.has_value());
    if (streamed) typewriter_->setText(q(*streamed));
    contentView_->setVisible(!streamed && hasContent);
    generatingRow_->setVisible(!streamed && !hasContent && models_.generation.isGenerating());
    emptyText_->setVisible(!streamed && !hasContent && !models_.generation.isGenerating());
    // Runs during a stream too, so the hidden view already holds the stored text when it is shown
    // again.
    if (hasContent) {
        // Clamped at 0 for a panel that is still narrow or not yet sized: 360 gives 320, while 30
        // would give -10.
        reading_->setImageMaxWidth(std::max(panelWidth_ - 40, 0));
        reading_->setText(q(*content));
        // Applied after the text, so that a query typed earlier also marks the new explanation.
        reading_->setHighlight(conceptSearch_);
    }
    refreshToolbar();
    refreshCostLine();
}

// Brings the toolbar and the editor or reading view in line with editing_ and the running
// generation. It keeps no state of its own, so whoever changes editing_ must call it, as
// toggleEditing and endEditing do.
void ConceptTab::refreshToolbar() {
    const bool editing = editing_.has_value();
    const bool generating = models_.generation.isGenerating();
    formatGroup_->setVisible(editing);
    editorBox_->setVisible(editing);
    // The editor takes the height the column has to spare.
    if (auto* sections =
            qobject_cast<QBoxLayout*>(card_->parentWidget() ? card_->parentWidget()->layout() : nullptr))
        sections->setStretchFactor(card_, editing ? 100 : 0);
    readingView_->setVisible(!editing);
    // setTitle also renames the button for screen readers, because its accessible name still
    // equals the title.
    editToggle_->setTitle(editing ? QStringLiteral("Save") : QStringLiteral("Edit"));
    editToggle_->setSymbol(editing ? QStringLiteral("checkmark.circle.fill")
                                   : QStringLiteral("square.and.pencil"));
    editToggle_->setLabelColor(editing ? &SVTheme::successGreen : &SVTheme::textSecondary);
    // Needs a configured provider, a callback and no running generation. The tooltip below tests
    // the same three, so a new condition belongs in both.
    generateButton_->setEnabled(models_.media.isVideoProviderConfigured() && !generating &&
                                static_cast<bool>(services_.composeVideo));
    audioButton_->setEnabled(!generating && static_cast<bool>(services_.generateAudio));
    // A disabled action says why.
    const auto reason = [generating](bool wired, bool ready, const QString& feature) {
        if (!wired) return feature + QStringLiteral(" is not available in this version yet.");
        if (!ready) return QStringLiteral("Add your OpenAI API key in Settings to use this.");
        if (generating) return QStringLiteral("Available when the generation has finished.");
        return QString();
    };
    generateButton_->setToolTip(reason(static_cast<bool>(services_.composeVideo),
                                       models_.media.isVideoProviderConfigured(),
                                       QStringLiteral("Making a video")));
    // Narration passes true for readiness, so its tooltip never asks for a key; its enabling above
    // has no such condition either.
    audioButton_->setToolTip(
        reason(static_cast<bool>(services_.generateAudio), true, QStringLiteral("Narration")));
    expandButton_->setEnabled(!generating);
    stopButton_->setVisible(generating);
}

void ConceptTab::refreshCostLine() {
    const auto& cost = models_.generation.lastCostUsd();
    // The order matters: the callback is called only if it is set, and the cost is read below only
    // when there is one. The setting is asked again at each refresh, so a change shows at the next
    // one.
    const bool shown = cost && services_.showTokenCost && services_.showTokenCost();
    if (shown) costLine_->setText(concept_text::costLine(*cost));
    costLine_->setVisible(shown);
}

// Has to be called after each change to the offer, since the button does not follow it by itself.
void ConceptTab::refreshQuoteButton() {
    quoteButton_->setVisible(quoteOffer_.offered().has_value());
}

// One button both starts and saves an edit, and editing_ tells which. It holds the id of the
// concept the edit began on, not just a flag, so that the save can check the target.
void ConceptTab::toggleEditing() {
    if (!editing_) {
        if (!models_.selection.nodeId()) return;
        // The edit works on a copy: the model keeps its text until Save, and a concept without an
        // explanation starts from an empty editor.
        editedContent_ = models_.selection.content() ? q(*models_.selection.content()) : QString();
        editing_ = models_.selection.nodeId();
        editor_->setText(editedContent_);
        wordCount_->setText(QString::number(concept_text::wordCount(editedContent_)) +
                            QStringLiteral(" words"));
        // Comes after editing_ is set, which it reads to show the editor, and before the focus is
        // moved there.
        refreshToolbar();
        editor_->editor()->setFocus();
        return;
    }
    // Saved only into the concept the edit began on.
    if (editing_ == models_.selection.nodeId()) models_.edits.updateContent(editedContent_.toStdString());
    editing_.reset();
    refreshToolbar();
}

// Leaves the edit without saving. The working text stays in editedContent_ until the next edit
// replaces it.
void ConceptTab::endEditing() {
    editing_.reset();
    refreshToolbar();
}

// Formats the working copy with the last selection the editor reported, then puts the whole result
// back into the editor. Ignored outside an edit, when that copy may belong to an earlier concept.
void ConceptTab::applyFormat(concept_text::Format format) {
    if (!editing_) return;
    editedContent_ = concept_text::applyFormat(editedContent_, editorSelection_, format);
    editor_->setText(editedContent_);
    wordCount_->setText(QString::number(concept_text::wordCount(editedContent_)) + QStringLiteral(" words"));
}

void ConceptTab::expandOfferedQuote() {
    // Taken before any check, and the button is refreshed at once, so it follows the offer whether
    // or not the quote turns out to be usable.
    const std::optional<QString> quote = quoteOffer_.take();
    refreshQuoteButton();
    // Looked at again now: the offer was made against the explanation as it stood then.
    if (quote && concept_text::explanationContains(models_.selection.content(), *quote))
        models_.generation.expandQuote(quote->toStdString());
}

// Adds at most one entry, chosen by quoteMenuFor from the joined selection and the state of the
// selected node; with no node selected, no state is passed.
void ConceptTab::buildSelectionMenu(QMenu& menu, const QStringList& selected) {
    const QString quote = concept_text::quoteOfSelection(selected);
    const auto& node = models_.selection.node();
    switch (concept_text::quoteMenuFor(quote, node ? std::optional(node->state) : std::nullopt)) {
        case concept_text::QuoteMenu::nothing:
            return;
        case concept_text::QuoteMenu::flaggedNotice: {
            QAction* notice = menu.addAction(QStringLiteral("Marked incorrect — expand is unavailable."));
            // Disabled because it is a notice to read, with nothing connected to it.
            notice->setEnabled(false);
            return;
        }
        case concept_text::QuoteMenu::expand: {
            QAction* expand = menu.addAction(QStringLiteral("Expand from Quote"));
            expand->setObjectName(QStringLiteral("concept-menu-expand-quote"));
            // The menu was opened on this concept's text: it expands nothing under another.
            connect(expand, &QAction::triggered, this, [this, quote, openedOn = models_.selection.nodeId()] {
                if (models_.selection.nodeId() == openedOn)
                    models_.generation.expandQuote(quote.toStdString());
            });
            return;
        }
    }
}

// Fills an already cleared menu for the present state; buildToolbar connects it to the menu's
// opening.
void ConceptTab::buildActionsMenu(QMenu& menu) {
    // A snapshot from the opening of the menu. It decides what is enabled, and it is the text that
    // Listen speaks, while copyAsMarkdown reads the models again when its entry is chosen.
    const QString content = models_.selection.content() ? q(*models_.selection.content()) : QString();
    const QColor iconColor = design_.theme().textSecondary;
    // Captures by reference and is used only during this call. The handlers run later, so they
    // must capture by value, as the speech entries do with the pointer and the text.
    const auto item = [&](const QString& title, const QString& symbol, bool enabled, auto handler) {
        QAction* action = menu.addAction(SymbolIcon::icon(symbol, iconColor, 16), title);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // Without a speech service the menu starts directly with the copy entry and has no separator.
    if (ConceptSpeech* speech = services_.speech) {
        switch (speech->state()) {
            case ConceptSpeech::State::idle:
                item(QStringLiteral("Listen to this concept"), QStringLiteral("speaker.wave.2"),
                     !content.isEmpty(), [speech, content] { speech->speak(content); });
                break;
            case ConceptSpeech::State::speaking:
                item(QStringLiteral("Pause reading"), QStringLiteral("speaker.wave.2.fill"),
                     !content.isEmpty(), [speech] { speech->pause(); });
                // Enabled even when the concept now selected has no text, so a reading already
                // under way can still be ended; pausing and resuming do depend on that text.
                item(QStringLiteral("Stop reading"), QStringLiteral("stop.fill"), true,
                     [speech] { speech->stop(); });
                break;
            case ConceptSpeech::State::paused:
                item(QStringLiteral("Resume reading"), QStringLiteral("speaker.wave.2.fill"),
                     !content.isEmpty(), [speech] { speech->resume(); });
                item(QStringLiteral("Stop reading"), QStringLiteral("stop.fill"), true,
                     [speech] { speech->stop(); });
                break;
        }
        menu.addSeparator();
    }
    item(QStringLiteral("Copy as Markdown"), QStringLiteral("doc.on.doc"), !content.isEmpty(),
         [this] { copyAsMarkdown(); });
}

// Puts the title as a first-level heading above the explanation: the title "Force" with the text
// "Mass times acceleration" gives "# Force", a blank line and then the text. Without text only the
// heading is copied, and without a node the heading is empty.
void ConceptTab::copyAsMarkdown() {
    const QString title = models_.selection.node() ? q(models_.selection.node()->title) : QString();
    const QString content = models_.selection.content() ? q(*models_.selection.content()) : QString();
    QString text = QStringLiteral("# ") + title;
    if (!content.isEmpty()) text += QStringLiteral("\n\n") + content;
    clipboard_->setText(text);
}

}  // namespace kelvra
