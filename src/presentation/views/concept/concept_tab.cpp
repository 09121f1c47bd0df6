/*
 * Builds the tab's frame once and then keeps it current: bind() ties model signals to refresh
 * methods, and each of these reads the model again instead of taking the new value from the
 * signal. Refreshing twice is therefore harmless to the result, and build() can use the same
 * methods for the first fill. User actions go the other way, from banner callbacks to the models,
 * whose signals bring the outcome back. The clipboard has its own path, through checkClipboard()
 * to the quote offer and its button.
 */
#include "presentation/views/concept/concept_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/error_banner.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/views/concept/concept_banners.h"
#include "presentation/views/concept/concept_chat_list.h"
#include "presentation/views/concept/concept_controls.h"
#include "presentation/views/concept/text_clipboard.h"
#include "presentation/views/qt_text.h"

namespace kelvra {
namespace {

// Without an injected clipboard each call makes a new SystemClipboard, so the caller has to keep
// the result; the tab holds it in clipboard_.
std::shared_ptr<TextClipboard> clipboardOf(const ConceptTabServices& services) {
    return services.clipboard ? services.clipboard : std::make_shared<SystemClipboard>();
}

using qt_text::q;

}  // namespace

// The initialisers depend on the order of the members in the class: clipboard_ reads services_,
// which has by then taken over the moved parameter, and quoteOffer_ keeps to the object clipboard_
// points to. Moving these members around would read them before they are set. shownConcept_ starts
// at the current concept, so a signal that names it again is not taken for a change.
ConceptTab::ConceptTab(const DesignEnvironment& design, ConceptTabModels models, int panelWidth,
                       std::function<void()> onSubmitForReview, ConceptTabServices services, QWidget* parent)
    : QWidget(parent),
      design_(design),
      models_(models),
      panelWidth_(panelWidth),
      onSubmitForReview_(std::move(onSubmitForReview)),
      services_(std::move(services)),
      clipboard_(clipboardOf(services_)),
      quoteOffer_(*clipboard_),
      shownConcept_(models.selection.nodeId()) {
    setObjectName(QStringLiteral("concept-tab"));
    // The widgets must exist before bind(), because the connected handlers use their pointers
    // without a null check.
    build();
    bind();
    // A hidden tab ignores clipboard changes; showEvent() looks once when it appears, which
    // catches up on what was copied meanwhile.
    clipboard_->setChangeListener([this] {
        if (isVisible()) checkClipboard();
    });
}

ConceptTab::~ConceptTab() {
    // The listener captures this, and the clipboard is shared, so it may outlive the tab. An empty
    // listener takes the place of the captured one before anything is torn down.
    clipboard_->setChangeListener({});
    // The widgets go first: they may still read the model while they are taken down.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Left to the QWidget base destructor, the children would die after this class's members,
    // which their callbacks and the QPointers still use. The loop runs over a copied list, so
    // removing a child from the parent does not disturb it.
    for (QWidget* child : children) delete child;
}

void ConceptTab::build() {
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(12, 12, 12, 12);
    frame->setSpacing(16);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("concept-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* column = new QWidget(scroll_);
    column->setObjectName(QStringLiteral("concept-column"));
    auto* sections = new QVBoxLayout(column);
    sections->setContentsMargins(0, 0, 4, 0);
    sections->setSpacing(20);

    generationSkills_ = new QWidget(column);
    generationSkills_->setObjectName(QStringLiteral("generation-skills"));
    generationSkillsFlow_ = new FlowLayout(6, 6, generationSkills_);
    generationSkillsFlow_->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(generationSkills_);

    contentStaleBanner_ = new ConceptNoticeBanner(
        design_, QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("Content may not match the updated title."), QStringLiteral("Regenerate"),
        [this] { models_.generation.regenerate(std::nullopt, std::nullopt); }, column);
    contentStaleBanner_->setObjectName(QStringLiteral("content-stale-banner"));
    sections->addWidget(contentStaleBanner_);
    childrenStaleBanner_ = new ConceptNoticeBanner(
        design_, QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("Children were generated for the previous title."), QStringLiteral("Re-expand"),
        [this] { models_.generation.expand({}, false, false); }, column);
    childrenStaleBanner_->setObjectName(QStringLiteral("children-stale-banner"));
    sections->addWidget(childrenStaleBanner_);
    // Starts without text: refreshBanners() fills it in when there is a warning and keeps it
    // hidden otherwise.
    costBanner_ = new ConceptNoticeBanner(
        design_, QStringLiteral("dollarsign.circle.fill"), QString(), QStringLiteral("Dismiss"),
        [this] { models_.generation.dismissCostWarning(); }, column);
    costBanner_->setObjectName(QStringLiteral("cost-warning-banner"));
    sections->addWidget(costBanner_);

    sections->addWidget(buildExplanationCard());
    sections->addWidget(buildMediaSection());

    auto* divider = new QHBoxLayout();
    divider->setSpacing(8);
    auto* chatTitle = new ThemedLabel(design_, QStringLiteral("Chat"), TypographyToken::micro,
                                      &SVTheme::textTertiary, column);
    chatTitle->setObjectName(QStringLiteral("chat-divider-title"));
    chatTitle->setTextFormat(Qt::PlainText);
    divider->addWidget(chatTitle);
    divider->addWidget(new Divider(design_, column), 1, Qt::AlignVCenter);
    sections->addLayout(divider);

    chatList_ = new ConceptChatList(design_, services_.images, column);
    sections->addWidget(chatList_);
    // The stretch takes the spare height when the content is shorter than the view, so the
    // sections stay packed at the top.
    sections->addStretch(1);
    scroll_->setWidget(column);
    frame->addWidget(scroll_, 1);

    // An empty layout between the scroll area and the chat input. The two error banners are added
    // to it when needed and leave it when deleted, so it takes no widget space in between.
    errorSlot_ = new QVBoxLayout();
    errorSlot_->setContentsMargins(0, 0, 0, 0);
    frame->addLayout(errorSlot_);
    frame->addWidget(buildChatInput());

    // Keeps the end of the chat in view while the column grows after a scroll to it, until the
    // user scrolls.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        // New messages change the column's height only when the layout runs, after
        // scrollChatToEnd() has used the old maximum. If the maximum then grows from 400 to 520,
        // this moves the bar on to 520.
        if (stickToEnd_) scroll_->verticalScrollBar()->setValue(max);
    });
    // Qt emits actionTriggered for the user's slider actions but not for setValue(), so the tab's
    // own scrolling leaves the flag set.
    connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { stickToEnd_ = false; });

    // The first fill. Signals tell only of later changes, so the state the models already have
    // must be read here once.
    refreshGenerationSkills();
    refreshBanners();
    refreshError();
    refreshSpeechFailure();
    refreshExplanation();
    refreshMedia();
    chatList_->setMessages(models_.chat.chatMessages());
    if (const auto& reply = models_.chat.streamingChatReply()) chatList_->setStreamingReply(q(*reply));
    refreshChatInput();
    refreshSkillsHeader();
}

// The explanation and the video frame are the parts refreshed for a new width; an unchanged width
// returns early and spares that work.
void ConceptTab::setPanelWidth(int width) {
    if (width == panelWidth_) return;
    panelWidth_ = width;
    refreshExplanation();
    resizeVideoFrame();
}

// The tab is the context object of each connection, so Qt drops them when it is destroyed and no
// lambda runs on a dead this. A model change that touches several sections needs each of them
// refreshed here, as nothing else redraws them.
void ConceptTab::bind() {
    SelectedConcept* selection = &models_.selection;
    ConceptGenerationModel* generation = &models_.generation;
    ConceptChatModel* chat = &models_.chat;
    ConceptMediaModel* media = &models_.media;
    const auto explanationAndMedia = [this] {
        refreshExplanation();
        refreshMedia();
    };
    connect(selection, &SelectedConcept::nodeIdChanged, this, &ConceptTab::onConceptChanged);
    connect(selection, &SelectedConcept::nodeChanged, this, [this] {
        refreshGenerationSkills();
        refreshMedia();
    });
    connect(selection, &SelectedConcept::contentChanged, this, explanationAndMedia);
    connect(media, &ConceptMediaModel::videoProviderConfiguredChanged, this, explanationAndMedia);
    connect(generation, &ConceptGenerationModel::streamingExplanationChanged, this,
            &ConceptTab::refreshExplanation);
    connect(generation, &ConceptGenerationModel::generatingChanged, this, &ConceptTab::refreshExplanation);
    connect(media, &ConceptMediaModel::videoStageChanged, this, &ConceptTab::refreshMedia);
    connect(media, &ConceptMediaModel::videoErrorMessageChanged, this, &ConceptTab::refreshMedia);
    connect(media, &ConceptMediaModel::audioErrorMessageChanged, this, &ConceptTab::refreshMedia);
    connect(generation, &ConceptGenerationModel::lastCostUsdChanged, this, &ConceptTab::refreshCostLine);
    connect(selection, &SelectedConcept::errorMessageChanged, this, &ConceptTab::refreshError);
    connect(generation, &ConceptGenerationModel::costWarningChanged, this, &ConceptTab::refreshBanners);
    connect(selection, &SelectedConcept::staleChanged, this, &ConceptTab::refreshBanners);
    connect(chat, &ConceptChatModel::chatMessagesChanged, this, [this] {
        chatList_->setMessages(models_.chat.chatMessages());
        scrollChatToEnd();
    });
    // A missing reply is passed on as none, which is distinct from a reply that is present but
    // still empty.
    connect(chat, &ConceptChatModel::streamingChatReplyChanged, this, [this] {
        const auto& reply = models_.chat.streamingChatReply();
        chatList_->setStreamingReply(reply ? std::optional<QString>(q(*reply)) : std::nullopt);
        scrollChatToEnd();
    });
    connect(chat, &ConceptChatModel::sendingChatChanged, this, &ConceptTab::refreshChatInput);
    connect(chat, &ConceptChatModel::chatDraftChanged, this, &ConceptTab::refreshChatInput);
    connect(chat, &ConceptChatModel::chatSkillsChanged, this, &ConceptTab::refreshSkillsHeader);
    connect(selection, &SelectedConcept::skillsInstalledChanged, this, &ConceptTab::refreshSkillsHeader);
    // Speech is optional, and connecting a null sender would only produce a Qt warning.
    if (services_.speech)
        connect(services_.speech, &ConceptSpeech::failureChanged, this, &ConceptTab::refreshSpeechFailure);
}

void ConceptTab::onConceptChanged() {
    const std::optional<Uuid> now = models_.selection.nodeId();
    // The signal may arrive without a real change of concept; returning here keeps the reading and
    // the quote offer going.
    if (now == shownConcept_) return;
    shownConcept_ = now;
    if (services_.speech) services_.speech->stop();
    // An edit and a quote offer belong to the concept they were made on.
    if (editing_ && editing_ != now) endEditing();
    // Reports true only if an offer was dropped, so the button is left alone when there was none.
    if (quoteOffer_.conceptChanged()) refreshQuoteButton();
    refreshMedia();
}

void ConceptTab::refreshGenerationSkills() {
    // takeAt() hands the layout item to the caller, and deleting an item does not delete its
    // widget, so both are deleted, the widget first while the item can still name it.
    while (QLayoutItem* item = generationSkillsFlow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& node = models_.selection.node();
    const bool any = node && !node->generationSkillNames.empty();
    if (any) {
        for (const std::string& name : node->generationSkillNames)
            generationSkillsFlow_->addWidget(new SkillChip(design_, q(name), generationSkills_));
    }
    // A hidden widget takes no room in the box layout, so an empty chip row leaves no gap above
    // the banners.
    generationSkills_->setVisible(any);
}

void ConceptTab::refreshBanners() {
    contentStaleBanner_->setVisible(models_.selection.contentStale());
    childrenStaleBanner_->setVisible(models_.selection.childrenStale());
    const auto& warning = models_.generation.costWarning();
    // Without a warning the old text stays in the banner, unseen, because the next line hides it.
    if (warning) costBanner_->setText(q(*warning));
    costBanner_->setVisible(warning.has_value());
}

void ConceptTab::refreshError() {
    const auto& message = models_.selection.errorMessage();
    // Deleting the banner sets the QPointer to null, which lets the next test build a new one.
    // With message A shown, A again keeps the banner and raises no second alert, B replaces it,
    // and none just removes it.
    if (errorBanner_ && (!message || errorBanner_->message() != q(*message))) delete errorBanner_;
    if (message && !errorBanner_) {
        errorBanner_ = new ErrorBanner(design_, q(*message), {}, {}, QStringLiteral("error-banner"), this);
        // What the user asked of the concept failed (a regeneration refused, a reply that did not
        // come): a screen reader hears it as an alert.
        errorBanner_->setHeardAsAlert();
        errorSlot_->addWidget(errorBanner_);
    }
}

void ConceptTab::refreshSpeechFailure() {
    const QString failure = services_.speech ? services_.speech->failure() : QString();
    if (speechBanner_ && speechBanner_->message() != failure) delete speechBanner_;
    // Without a speech service the failure is empty, so the code below is reached only with a
    // non-null speech pointer.
    if (failure.isEmpty() || speechBanner_) return;
    // The callbacks hold this raw pointer, which relies on the service outliving the tab.
    ConceptSpeech* speech = services_.speech;
    // Retry reads the concept shown now; the failure ends with the concept it was met on.
    speechBanner_ = new ErrorBanner(
        design_, failure,
        [this, speech] {
            if (const auto& content = models_.selection.content(); content && !content->empty())
                speech->speak(q(*content));
        },
        [speech] { speech->dismissFailure(); }, QStringLiteral("read-aloud-error-banner"), this);
    errorSlot_->addWidget(speechBanner_);
}

void ConceptTab::scrollChatToEnd() {
    // Without animation, now and each time the column takes a new height, until the user
    // scrolls.
    stickToEnd_ = true;
    // This jump reaches the maximum known now; the rangeChanged handler in build() follows any
    // growth after it.
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ConceptTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The provider flags are read again at each showing; if the video provider's flag changes, its
    // signal refreshes the explanation and the media section.
    models_.media.refreshProviderConfigFlags();
    checkClipboard();
}

void ConceptTab::checkClipboard() {
    // The offer is checked against the explanation as it is now, and the button is touched only
    // when the offer really changed.
    if (quoteOffer_.check(models_.selection.content())) refreshQuoteButton();
}

}  // namespace kelvra
