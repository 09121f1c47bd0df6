/*
 * Shows the selected concept as a header, a tab bar and one tab's content, or an empty page while
 * nothing is selected. Clicks and typing call into the models, whose change signals come back to
 * the refresh methods, and these set the widgets from the models again. refreshAll covers the
 * whole panel; narrower signals redo only the header, the tabs or the content. The panel itself
 * remembers view matters, such as whether the title is being edited and which tab is built. Both
 * pages must be built before the first refresh, which uses their widgets.
 */
#include "presentation/views/detail/detail_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_tab_bar.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/views/detail/breadcrumb_view.h"
#include "presentation/views/detail/detail_widgets.h"
#include "presentation/views/detail/markdown_copy.h"
#include "presentation/views/detail/more_tab.h"
#include "presentation/views/detail/node_options_menu.h"
#include "presentation/views/detail/notes_tab.h"
#include "presentation/views/detail/quiz_tab.h"

namespace kelvra {

// `actions_` is filled before the pages are built, because buildConceptView looks at
// onRequestReview to decide whether the menu gets a review action. The callbacks capture `this`
// and read `actions_` when they run.
NodeDetailPanel::NodeDetailPanel(const DesignEnvironment& design, const DetailPanelModels& models,
                                 DetailPanelActions actions, DetailPanelParts parts, QWidget* parent)
    : QWidget(parent),
      design_(design),
      models_(models),
      actions_(std::move(actions)),
      parts_(std::move(parts)) {
    setObjectName(QStringLiteral("node-detail-panel"));
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    // A plain widget does not paint its palette's background unless this is set.
    setAutoFillBackground(true);
    pages_ = new QStackedLayout(this);
    emptyPage_ = buildEmptyState();
    conceptPage_ = buildConceptView();
    pages_->addWidget(emptyPage_);
    pages_->addWidget(conceptPage_);
    connect(&models_.selection, &SelectedConcept::nodeChanged, this, &NodeDetailPanel::refreshAll);
    connect(&models_.loader, &ConceptLoader::breadcrumbChanged, this, &NodeDetailPanel::refreshHeader);
    connect(&models_.loader, &ConceptLoader::titleDraftChanged, this, &NodeDetailPanel::onTitleDraftChanged);
    connect(&models_.loader, &ConceptLoader::selectedTabChanged, this,
            &NodeDetailPanel::onSelectedTabChanged);
    // The Quiz tab's badge.
    connect(&models_.quiz, &ConceptQuizModel::quizSetChanged, this, &NodeDetailPanel::refreshTabs);
    // Signals tell only of later changes, so a concept selected before the panel existed is drawn
    // here.
    refreshAll();
}

NodeDetailPanel::~NodeDetailPanel() = default;

// The one table between tabs and the tab bar's ids; tabFromId searches it backwards instead of
// keeping a second one. A new tab also has to join the list in tabFromId, or clicks on it would be
// dropped.
QString NodeDetailPanel::tabId(DetailTab tab) {
    switch (tab) {
        case DetailTab::concept_:
            return QStringLiteral("concept");
        case DetailTab::more:
            return QStringLiteral("more");
        case DetailTab::notes:
            return QStringLiteral("notes");
        case DetailTab::quiz:
            return QStringLiteral("quiz");
    }
    return QStringLiteral("concept");
}

// Tries each tab's id in turn: "notes" fails for concept and more, then matches. The comparison is
// case-sensitive, so "Notes" gives nullopt, as does any unknown id.
std::optional<DetailTab> NodeDetailPanel::tabFromId(const QString& id) {
    for (DetailTab tab : {DetailTab::concept_, DetailTab::more, DetailTab::notes, DetailTab::quiz}) {
        if (tabId(tab) == id) return tab;
    }
    return std::nullopt;
}

QWidget* NodeDetailPanel::buildEmptyState() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("detail-empty"));
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(8);
    // Equal stretches here and at the end hold the icon and texts in the vertical middle.
    stack->addStretch(1);
    stack->addWidget(new SymbolView(design_, QStringLiteral("sidebar.right"), 28, &SVTheme::textTertiary), 0,
                     Qt::AlignHCenter);
    auto* title = new ThemedLabel(design_, QString::fromUtf8(kEmptyTitle), TypographyToken::title3,
                                  &SVTheme::textPrimary);
    title->setObjectName(QStringLiteral("detail-empty-title"));
    title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title);
    auto* text = new ThemedLabel(design_, QString::fromUtf8(kEmptyText), TypographyToken::caption,
                                 &SVTheme::textSecondary);
    text->setObjectName(QStringLiteral("detail-empty-text"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    stack->addWidget(text);
    stack->addStretch(1);
    return page;
}

QWidget* NodeDetailPanel::buildConceptView() {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("detail-header"));
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(20, 20, 20, 20);
    headerStack->setSpacing(4);
    // Starts with an empty path, which refreshHeader replaces.
    breadcrumb_ = new BreadcrumbView(design_, {}, [this](const Uuid& id) {
        if (actions_.onNavigate) actions_.onNavigate(id);
    });
    headerStack->addWidget(breadcrumb_);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // Holds the icon's place in the row while refreshHeader creates and deletes the icon itself.
    iconSlot_ = new QWidget;
    iconSlot_->setLayout(new QHBoxLayout);
    iconSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(iconSlot_, 0, Qt::AlignVCenter);

    auto* titleStack = new QHBoxLayout;
    titleStack->setSpacing(4);
    title_ = new LineLimitedText(design_, QString(), TypographyToken::title1, &SVTheme::textPrimary, 2);
    title_->setObjectName(QStringLiteral("detail-title"));
    title_->setToolTip(QStringLiteral("Double-click to rename"));
    title_->setAccessibleDescription(QStringLiteral("Rename this concept"));
    setAccessibleRole(title_, QAccessible::Button);  // Return, Enter or F2 renames
    // Without focus the title would receive no key presses, and the event filter could not start a
    // rename from the keyboard.
    title_->setFocusPolicy(Qt::StrongFocus);
    title_->installEventFilter(this);
    titleStack->addWidget(title_);
    // Shares its place with the title label; `editingTitle_` decides which of the two is visible.
    titleField_ = new QLineEdit;
    titleField_->setObjectName(QStringLiteral("detail-title-edit"));
    titleField_->setAccessibleName(QStringLiteral("Title"));
    titleField_->setPlaceholderText(QStringLiteral("Title"));
    titleField_->installEventFilter(this);
    titleField_->hide();
    styleInputField(design_, titleField_, TypographyToken::title1, 6, QSize(6, 2));
    // textEdited reports the user's typing but not setText, so filling the field from the draft
    // does not write the draft back.
    connect(titleField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { models_.loader.setTitleDraft(text.toStdString()); });
    connect(titleField_, &QLineEdit::returnPressed, this, &NodeDetailPanel::commitTitle);
    titleStack->addWidget(titleField_, 1);
    flagMark_ = new SymbolView(design_, QStringLiteral("xmark.circle.fill"), 16, &SVTheme::errorRed);
    flagMark_->setObjectName(QStringLiteral("detail-flag-mark"));
    titleStack->addWidget(flagMark_, 0, Qt::AlignVCenter);
    titleStack->addStretch(1);
    titleRow->addLayout(titleStack, 1);
    titleRow->addSpacing(8);

    // The actions look up the selected concept when chosen, not when the menu is built, so one
    // menu serves every concept the panel shows.
    NodeOptionsActions menuActions{
        .onRegenerate = [this] { models_.generation.regenerate(); },
        .onToggleFlag =
            [this] {
                if (const auto& id = models_.selection.nodeId()) models_.edits.toggleFlag(*id);
            },
        .onShowHistory =
            [this] {
                if (actions_.onShowHistory) actions_.onShowHistory();
            },
        .onCopyMarkdown = [this] { copyMarkdown(); },
        .onExport =
            [this] {
                if (actions_.onExport) actions_.onExport();
            },
        .onShareImage =
            [this] {
                if (actions_.onShareImage) actions_.onShareImage();
            },
        .onSubmitForReview = {},
    };
    // Stays an empty function when the panel was given no review callback, which lets the menu
    // tell the two cases apart.
    if (actions_.onRequestReview) menuActions.onSubmitForReview = [this] { requestReview(); };
    menu_ = new NodeOptionsMenu(design_, false, std::move(menuActions));
    titleRow->addWidget(menu_, 0, Qt::AlignVCenter);
    headerStack->addLayout(titleRow);
    stack->addWidget(header);

    tabBar_ = new SVTabBar(design_);
    tabBar_->setObjectName(QStringLiteral("detail-tabs"));
    tabBar_->setAccessibleName(QStringLiteral("Concept sections"));
    // A click only asks for a tab. The loader takes the choice, and its selectedTabChanged then
    // moves the bar's selection and swaps the content.
    connect(tabBar_, &SVTabBar::selectionRequested, this, [this](const QString& id) {
        if (auto tab = tabFromId(id)) models_.loader.setSelectedTab(*tab);
    });
    stack->addWidget(tabBar_);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detail-tab-content"));
    contentSlot_ = new QVBoxLayout(content);
    contentSlot_->setContentsMargins(16, 16, 16, 16);
    contentSlot_->setSpacing(0);
    // The only part with a stretch, so it takes the height the header and the tab bar leave.
    stack->addWidget(content, 1);
    return page;
}

void NodeDetailPanel::onTitleDraftChanged() {
    // Typing "Ab" sets the draft to "Ab", which comes back here equal and is left alone; setting
    // the text again would move the cursor to the end and clear the undo history. Only a draft
    // changed from elsewhere gets into the field. Outside an edit nothing is needed, since
    // beginTitleEdit loads the draft.
    if (editingTitle_ && titleField_->text().toStdString() != models_.loader.titleDraft())
        titleField_->setText(QString::fromStdString(models_.loader.titleDraft()));
}

void NodeDetailPanel::onSelectedTabChanged() {
    refreshTabs();
    refreshContent();
}

void NodeDetailPanel::refreshAll() {
    const bool shown = models_.selection.node().has_value();
    pages_->setCurrentWidget(shown ? conceptPage_ : emptyPage_);
    // With no concept the hidden page keeps its old contents; the next selected concept refreshes
    // it as it comes into view.
    if (!shown) return;
    refreshHeader();
    refreshTabs();
    refreshContent();
}

void NodeDetailPanel::refreshHeader() {
    const auto& node = models_.selection.node();
    // A new breadcrumb can be announced while no concept is selected, and everything below reads
    // the node.
    if (!node) return;
    breadcrumb_->setSegments(models_.loader.breadcrumb());
    breadcrumb_->setVisible(!models_.loader.breadcrumb().empty());

    // The icon: only with the setting on and a symbol of that name in the bundle.
    const QString iconName = node->iconName ? QString::fromStdString(*node->iconName) : QString();
    const bool wantIcon = parts_.conceptIconsEnabled && parts_.conceptIconsEnabled() && !iconName.isEmpty() &&
                          SymbolIcon::exists(iconName);
    // An icon that is unwanted or has another name goes; one that still fits passes both tests and
    // stays. Going from one symbol to another deletes the first here and makes the second below.
    // Resetting the pointer matters, as the next test and the slot's visibility both go by it.
    if (icon_ && (!wantIcon || icon_->symbolName() != iconName)) {
        delete icon_;
        icon_ = nullptr;
    }
    if (wantIcon && !icon_) {
        icon_ = new SymbolView(design_, iconName, 22, &SVTheme::accentBlue);
        icon_->setObjectName(QStringLiteral("detail-icon"));
        iconSlot_->layout()->addWidget(icon_);
    }
    // An empty slot is hidden so that it leaves no gap before the title.
    iconSlot_->setVisible(icon_ != nullptr);

    refreshTitle();
    const bool flagged = node->state == NodeState::flagged;
    // The mark makes way for the edit field and returns when endTitleEdit refreshes the header.
    flagMark_->setVisible(flagged && !editingTitle_);
    menu_->setFlagged(flagged);
}

// The label shows the node's title, never the draft, so typing does not alter it; a rename shows
// once the node itself has changed.
void NodeDetailPanel::refreshTitle() {
    const auto& node = models_.selection.node();
    title_->setText(node ? QString::fromStdString(node->title) : QString());
    title_->setVisible(!editingTitle_);
    titleField_->setVisible(editingTitle_);
}

void NodeDetailPanel::refreshTabs() {
    std::vector<SVTab> tabs{{QStringLiteral("concept"), QStringLiteral("Concept"), std::nullopt},
                            {QStringLiteral("more"), QStringLiteral("More…"), std::nullopt},
                            {QStringLiteral("notes"), QStringLiteral("Notes"), std::nullopt}};
    if (quizAvailable(models_)) {
        const auto badge = models_.quiz.quizBadge();
        tabs.push_back({QStringLiteral("quiz"), QStringLiteral("Quiz"),
                        badge ? std::optional(QString::fromStdString(*badge)) : std::nullopt});
    }
    // Quiz changes and tab switches both come here, mostly with the same tabs, so the bar is
    // refilled only when a title, a badge or the number of tabs differs. The selection follows
    // last, when the tab it names can be in place.
    if (tabs != tabBar_->tabs()) tabBar_->setTabs(std::move(tabs));
    tabBar_->setSelection(tabId(models_.loader.selectedTab()));
}

void NodeDetailPanel::refreshContent() {
    if (!models_.selection.node()) return;
    DetailTab wanted = models_.loader.selectedTab();
    // Only the content falls back to Concept; the loader's own choice is left as it is.
    if (wanted == DetailTab::quiz && !quizAvailable(models_)) wanted = DetailTab::concept_;
    // `shownTab_` holds some tab from the start, so it needs `contentBuilt_` to tell whether
    // anything was built. A tab already shown is not rebuilt for another concept, so its widget
    // has to follow its models by itself.
    if (contentBuilt_ && wanted == shownTab_) return;
    contentBuilt_ = true;
    shownTab_ = wanted;

    // The Concept tab is built once and only hidden when left, which keeps its widget state. The
    // other tabs are discarded and built anew at each visit.
    if (current_ && current_ != conceptTab_) {
        discardLater(current_);
    } else if (current_) {
        current_->hide();
    }
    // Points at the same widget as `current_` while More is shown. It is cleared because
    // resizeEvent would otherwise reach a tab that has been discarded.
    moreTab_ = nullptr;
    switch (wanted) {
        case DetailTab::concept_:
            if (!conceptTab_) {
                std::function<void()> onSubmit;
                if (actions_.onRequestReview) onSubmit = [this] { requestReview(); };
                // If there is no factory, or it returns null, an empty widget stands in, so that
                // `current_` is valid for the show below.
                conceptTab_ = parts_.makeConceptTab ? parts_.makeConceptTab(std::move(onSubmit)) : nullptr;
                if (!conceptTab_) conceptTab_ = new QWidget;
                // setParent hides a widget, so the show at the end is needed for a new tab as well
                // as for one hidden earlier.
                conceptTab_->setParent(this);
                contentSlot_->addWidget(conceptTab_);
            }
            current_ = conceptTab_;
            break;
        case DetailTab::more:
            // Starts from the present width; later widths arrive through resizeEvent.
            moreTab_ = new MoreTab(design_, models_, width(), [this](const Uuid& id) {
                if (actions_.onNavigate) actions_.onNavigate(id);
            });
            current_ = moreTab_;
            contentSlot_->addWidget(current_);
            break;
        case DetailTab::notes:
            current_ = new NotesTab(design_, models_.notes);
            contentSlot_->addWidget(current_);
            break;
        case DetailTab::quiz:
            current_ = new QuizTab(design_, models_.quiz);
            contentSlot_->addWidget(current_);
            break;
    }
    current_->show();
}

// The flag comes first because refreshHeader turns it into which widget is visible, and the focus
// comes once the field is on show. The field starts from the draft, not the node's title, so text
// left by an Escape is there again unless the draft has changed since.
void NodeDetailPanel::beginTitleEdit() {
    if (editingTitle_) return;
    editingTitle_ = true;
    titleField_->setText(QString::fromStdString(models_.loader.titleDraft()));
    refreshHeader();
    titleField_->setFocus();
    // Puts the cursor behind the last character without selecting anything.
    titleField_->end(false);
}

void NodeDetailPanel::endTitleEdit() {
    if (!editingTitle_) return;
    editingTitle_ = false;
    // Read before the refresh, since hiding the field takes its focus away. The title gets the
    // focus only if the field had it, so an edit ended from elsewhere does not pull it back.
    const bool hadFocus = titleField_->hasFocus();
    refreshHeader();
    if (hadFocus) title_->setFocus();
}

void NodeDetailPanel::commitTitle() {
    if (!editingTitle_) return;
    // Copied before the edit ends, so nothing that follows can change what is renamed. The edit is
    // over before rename runs, so a refresh it sets off finds the label in place. The draft is
    // passed on as typed, even when empty, and the check above makes a second call do nothing.
    const std::string draft = models_.loader.titleDraft();
    endTitleEdit();
    if (const auto& id = models_.selection.nodeId()) models_.edits.rename(*id, draft);
}

void NodeDetailPanel::requestReview() {
    const auto& node = models_.selection.node();
    if (!node || !actions_.onRequestReview) return;
    // A concept without content is sent with an empty string, so the callback still receives its
    // title.
    actions_.onRequestReview(node->title, models_.selection.content().value_or(std::string()));
}

void NodeDetailPanel::copyMarkdown() {
    // A clipboard handed in with the parts takes precedence over the application's own.
    QClipboard* clipboard = parts_.clipboard ? parts_.clipboard : QGuiApplication::clipboard();
    const auto& node = models_.selection.node();
    MarkdownCopy::copy(*clipboard, node ? node->title : std::string(), models_.selection.content());
}

void NodeDetailPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Set only while the More tab is on show; any other tab gets its width from the layout alone.
    if (moreTab_) moreTab_->setPanelWidth(width());
    emit panelWidthChanged(width());
}

// Watches the title label and the edit field, on which buildConceptView installed it. Returning
// true keeps an event from the widget; the rest go to the base class and on to their widget as
// usual.
bool NodeDetailPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == title_) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            beginTitleEdit();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // The keyboard's way to the rename a double click starts.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) {
                beginTitleEdit();
                return true;
            }
        }
    } else if (watched == titleField_ &&
               (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape ends the edit and keeps the draft as typed; nothing is renamed. Taken before the
        // window's own Escape (which closes the window) can see it.
        event->accept();
        // Qt sends ShortcutOverride ahead of the key press, and accepting it makes Escape arrive
        // as an ordinary key instead of a shortcut. The edit ends only at the press, because
        // hiding the field at the first event could send the press to another widget.
        if (event->type() == QEvent::KeyPress) endTitleEdit();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvra
