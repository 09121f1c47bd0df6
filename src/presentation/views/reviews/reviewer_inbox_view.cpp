/*
 * Runs the consultant inbox window: tabs and a list of requests on the left, the opened request or
 * a message on the right. The models are made and the panes built at the first show; until then a
 * loading page stands. After that, input goes to the models and their signals lead back to
 * refresh() or refreshRight(), which set the widgets from the models' current state. Each half
 * also reads the other's model, the list for the selected id and the right pane for the signed-out
 * state. Polls start on show and stop on hide, close and destruction.
 */
#include "presentation/views/reviews/reviewer_inbox_view.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/reviews/inbox_request_list.h"
#include "presentation/views/reviews/inbox_widgets.h"
#include "presentation/views/reviews/review_request_detail_pane.h"
#include "presentation/views/reviews/reviewer_inbox_texts.h"

namespace kelvra {

using Filter = ReviewerInboxListModel::Filter;

namespace {

// Starting bounds in pixels. fitSidebar() raises the first three when the tabs need more room; the
// right pane's minimum stays fixed.
constexpr int kMinimumWidth = 700;
constexpr int kSidebarMinWidth = 250;
constexpr int kSidebarMaxWidth = 340;
constexpr int kRightPaneMinWidth = 420;

using qt_text::q;

// The stable part of a tab's object name, kept apart from the visible title so that rewording a
// tab leaves the name alone.
const char* filterKey(Filter filter) {
    switch (filter) {
        case Filter::todo:
            return "todo";
        case Filter::writing:
            return "writing";
        case Filter::done:
            return "done";
        case Filter::declined:
            return "declined";
    }
    return "todo";
}

}  // namespace

// Builds only the loading page. The models and the panes wait for the first showEvent(), so every
// method that can run earlier has to cope with empty models.
ReviewerInboxView::ReviewerInboxView(const DesignEnvironment& design, Services services, QWidget* parent)
    : QWidget(parent), design_(design), services_(std::move(services)) {
    setMinimumSize(kMinimumWidth, 560);
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    stack_ = new QStackedLayout(this);

    auto* loading = new QWidget;
    loading->setObjectName(QStringLiteral("inbox-loading"));
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto* spinner = new ActivitySpinner(design_, 32);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new InboxLabel(
        design_, QStringLiteral("Loading inbox…"),
        [this] { return design_.font(TypographyToken::bodySecondary); },
        [this] { return design_.theme().textSecondary; });
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    stack_->addWidget(loading);

    if (services_.applicationEvents)
        connect(services_.applicationEvents, &ApplicationEvents::didBecomeActive, this, [this] {
            // The application can become active before the first show, when there are no models,
            // or while this window is put away, when nothing needs reloading.
            if (models_.request && isVisible()) models_.request->refreshOnActivation();
        });
}

ReviewerInboxView::~ReviewerInboxView() {
    stopPolls();
    // The panes read the models while they go: they go first.
    delete stack_;
    // Deleting the layout leaves its pages alive as children of this widget. Left to the QWidget
    // destructor, they would go only after the members, models_ included, had been destroyed, so
    // they are deleted by hand here.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

std::optional<TimePoint> ReviewerInboxView::date(const std::string& text) {
    return inbox_texts::date(text);
}

QString ReviewerInboxView::tabText(Filter filter, const ReviewerInboxListModel& list) {
    const auto page = list.pages().find(filter);
    // A tab whose page has not been loaded has no entry and counts as 0. The number is the page's
    // total, not how many of its requests are loaded.
    const std::int64_t total = page == list.pages().end() ? 0 : page->second.total;
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(ReviewerInboxListModel::title(filter))).arg(total);
}

QString ReviewerInboxView::emptyText(Filter filter) {
    switch (filter) {
        case Filter::todo:
            return QStringLiteral(
                "Nothing waiting on you — new requests land here the moment an author pays.");
        case Filter::writing:
            return QStringLiteral(
                "Nothing in progress. Accepted requests show here until you publish the review.");
        case Filter::done:
            return QStringLiteral("No published reviews yet.");
        case Filter::declined:
            return QStringLiteral("No declined requests.");
    }
    return {};
}

void ReviewerInboxView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. They neither start nor stop polls; hideEvent() skips them too, so the two stay
    // paired.
    if (event->spontaneous()) return;
    // Models that are still empty mean either the first show or an earlier start() that got none,
    // so each later show tries again.
    if (!models_.list) {
        start();
        return;
    }
    // Shown again after being put away: the polls resume where the window left them.
    startPolls();
}

void ReviewerInboxView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) stopPolls();
}

void ReviewerInboxView::closeEvent(QCloseEvent* event) {
    stopPolls();
    QWidget::closeEvent(event);
}

// Makes the models, then the panes, then the connections, then the first refresh, then the polls.
// The order matters: the detail pane is given a reference to the request model, and refresh()
// touches widgets from both panes.
void ReviewerInboxView::start() {
    if (!services_.makeModels) return;
    models_ = services_.makeModels();
    // Both models or neither: a half set is dropped and the loading page stays up. Other methods
    // rely on this when they test one model and use the other.
    if (!models_.list || !models_.request) {
        models_ = {};
        return;
    }

    auto* split = new QSplitter(Qt::Horizontal);
    split_ = split;
    split->setObjectName(QStringLiteral("inbox-split"));
    split->setChildrenCollapsible(false);
    split->addWidget(buildSidebar());
    split->addWidget(buildRightPane());
    // Extra width goes to the right pane alone; the sidebar keeps its size until the user drags
    // the handle.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({280, 580});
    stack_->addWidget(split);
    stack_->setCurrentWidget(split);

    connect(models_.list.get(), &ReviewerInboxListModel::changed, this, &ReviewerInboxView::refresh);
    // A plain change keeps listedFilter_, so refreshList() leaves the rows alone unless the tab or
    // the selection differs. Only changed pages force the rows to be read again.
    connect(models_.list.get(), &ReviewerInboxListModel::pagesChanged, this, [this] {
        listedFilter_.reset();  // the list is read again
        refresh();
    });
    connect(models_.request.get(), &ReviewerInboxRequestModel::changed, this, &ReviewerInboxView::refresh);
    connect(models_.request.get(), &ReviewerInboxRequestModel::detailChanged, this,
            &ReviewerInboxView::refreshRight);
    // The signals report only what happens from now on, so the state the models already hold is
    // shown by hand.
    refresh();

    startPolls();
}

// Needs both models; callers come here only once start() has kept them.
void ReviewerInboxView::startPolls() {
    models_.list->startInboxPoll();
    models_.request->startDetailPoll();
}

// Can run before start() or after it failed, from a hide, a close or the destructor, hence the two
// tests.
void ReviewerInboxView::stopPolls() {
    if (models_.list) models_.list->stopInboxPoll();
    if (models_.request) models_.request->stopDetailPoll();
}

QWidget* ReviewerInboxView::buildSidebar() {
    auto* pane = new QWidget;
    sidebar_ = pane;
    pane->setObjectName(QStringLiteral("inbox-sidebar"));
    pane->setMinimumWidth(kSidebarMinWidth);
    pane->setMaximumWidth(kSidebarMaxWidth);
    pane->setAutoFillBackground(true);
    applyThemePalette(design_, pane, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(6);
    // The symbol follows the text scale with 2 pixels to spare: 16 at scale 1, 23 at scale 1.5.
    header->addWidget(new SymbolView(design_, QStringLiteral("tray.full"),
                                     static_cast<int>(14 * design_.accessibility().textScale()) + 2,
                                     &SVTheme::textPrimary));
    header->addWidget(new InboxLabel(
        design_, QStringLiteral("Inbox"), [this] { return design_.font(TypographyToken::title3); },
        [this] { return design_.theme().textPrimary; }));
    header->addStretch(1);
    loadingSpinner_ = new ActivitySpinner(design_, 16);
    loadingSpinner_->setObjectName(QStringLiteral("inbox-loading-spinner"));
    loadingSpinner_->setVisible(false);
    header->addWidget(loadingSpinner_);
    column->addLayout(header);
    column->addWidget(new Divider(design_));

    // The four tabs stand on one line: the pane is made as wide as they need (fitSidebar).
    auto* tabs = new QWidget;
    tabsRow_ = tabs;
    tabs->setObjectName(QStringLiteral("inbox-tabs"));
    auto* tabLine = new QHBoxLayout(tabs);
    tabLine->setContentsMargins(16, 8, 16, 8);
    tabLine->setSpacing(6);
    // tabs_ is filled in the order of kFilters, and refresh() pairs the two by index. A tab added
    // in any other way would show another filter's count.
    for (Filter filter : ReviewerInboxListModel::kFilters) {
        auto* tab = new InboxTab(design_);
        tab->setObjectName(QStringLiteral("inbox-tab-%1").arg(QString::fromLatin1(filterKey(filter))));
        // The click only tells the model. Which tab looks current is set in refresh() from the
        // model's filter, so the two cannot drift apart.
        connect(tab, &QAbstractButton::clicked, this, [this, filter] {
            if (models_.list) models_.list->setFilter(filter);
        });
        tabs_.push_back(tab);
        tabLine->addWidget(tab);
    }
    tabLine->addStretch(1);
    column->addWidget(tabs);

    // A reload that failed: said above the list, whose requests stay as they were.
    refreshError_ = new InboxLabel(
        design_, QString(), [this] { return design_.font(TypographyToken::caption); },
        [this] { return legibleOn(design_.theme().errorRed, design_.theme().sidebarBackground); });
    refreshError_->setObjectName(QStringLiteral("inbox-refresh-error"));
    refreshError_->setWordWrap(true);
    refreshError_->setContentsMargins(16, 0, 16, 8);
    refreshError_->hide();
    column->addWidget(refreshError_);

    // The order of the pages is fixed: refreshList() picks index 0 for the empty text and 1 for
    // the list.
    listStack_ = new QStackedWidget;
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("inbox-empty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(16, 16, 16, 16);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new SymbolView(design_, QStringLiteral("tray"), 28, &SVTheme::textTertiary), 0,
                           Qt::AlignHCenter);
    emptyText_ = new InboxLabel(
        design_, QString(), [this] { return design_.font(TypographyToken::bodySecondary); },
        [this] { return legibleOn(design_.theme().textSecondary, design_.theme().sidebarBackground); });
    emptyText_->setObjectName(QStringLiteral("inbox-empty-text"));
    emptyText_->setAlignment(Qt::AlignHCenter);
    emptyText_->setWordWrap(true);
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(1);
    listStack_->addWidget(empty);

    list_ = new InboxRequestList(design_);
    list_->setObjectName(QStringLiteral("inbox-list"));
    list_->onPressRow = [this](const std::string& id) {
        if (models_.request) models_.request->open(id);
    };
    // The filter is read at the moment of the press, so the tab then current is the one extended.
    list_->onLoadMore = [this] {
        if (models_.list) models_.list->loadTab(models_.list->filter(), false);
    };
    listStack_->addWidget(list_);
    column->addWidget(listStack_, 1);
    return pane;
}

// Requires models_.request, which is dereferenced for the detail pane. The page order counts here
// as well: refreshRight() shows index 0 for the opened request and 1 for the message block.
QWidget* ReviewerInboxView::buildRightPane() {
    right_ = new QStackedWidget;
    right_->setObjectName(QStringLiteral("inbox-right"));
    right_->setMinimumWidth(kRightPaneMinWidth);

    // The opened request, its loading indicator over the top trailing corner.
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    detailScroll_ = new QScrollArea;
    detailScroll_->setObjectName(QStringLiteral("inbox-detail-scroll"));
    detailScroll_->setFrameShape(QFrame::NoFrame);
    detailScroll_->setWidgetResizable(true);
    detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the spinner's margin below can reckon with the bar's width however long the
    // request is.
    detailScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detail_ = new ReviewRequestDetailPane(
        design_, *models_.request,
        ReviewRequestDetailPane::Services{.opener = services_.opener, .websiteBase = services_.websiteBase});
    // After a decline from the keyboard the keyboard goes to the list, on the row that took the
    // declined request's place.
    connect(detail_, &ReviewRequestDetailPane::declineStarted, this, [this](const std::string& id) {
        // The row is noted as the decline starts, while the request can still be found in the
        // list. Row 0 stands in when it is not there.
        declinedRow_ = 0;
        const auto& items = list_->items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id) declinedRow_ = static_cast<int>(i);
    });
    connect(detail_, &ReviewRequestDetailPane::declinedFromKeyboard, this, [this] {
        list_->setFocus(Qt::OtherFocusReason);
        const int rows = static_cast<int>(list_->items().size());
        // The next request has moved up into the noted row, unless the last one was declined: row
        // 3 of 4 leaves 3 rows, and min(3, 2) selects the new last row. With no rows left only the
        // focus moves.
        if (rows > 0 && list_->model())
            list_->setCurrentIndex(list_->model()->index(std::min(declinedRow_, rows - 1), 0));
    });
    detailScroll_->setWidget(detail_);
    grid->addWidget(detailScroll_, 0, 0);
    detailSpinner_ = new ActivitySpinner(design_, 16);
    detailSpinner_->setObjectName(QStringLiteral("inbox-detail-spinner"));
    auto* spinnerBox = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    // The right margin adds the scroll bar's width, so the spinner stands beside the bar and not
    // on it: a 16 pixel bar gives 24.
    spinnerLayout->setContentsMargins(8, 8, 8 + detailScroll_->verticalScrollBar()->sizeHint().width(), 8);
    spinnerLayout->addWidget(detailSpinner_);
    // The box lies over the detail pane in the same grid cell; without this it would swallow
    // clicks meant for what is under it.
    spinnerBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(spinnerBox, 0, 0, Qt::AlignTop | Qt::AlignRight);
    right_->addWidget(holder);

    // The hint or the error, with "Retry" while there is a message.
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("inbox-message-block"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(
        new SymbolView(design_, QStringLiteral("doc.text.magnifyingglass"), 30, &SVTheme::textTertiary), 0,
        Qt::AlignHCenter);
    messageSpinner_ = new ActivitySpinner(design_, 16);
    messageSpinner_->setObjectName(QStringLiteral("inbox-request-spinner"));
    messageSpinner_->hide();
    column->addWidget(messageSpinner_, 0, Qt::AlignHCenter);
    messageText_ = new InboxLabel(
        design_, QString(), [this] { return design_.font(TypographyToken::bodySecondary); },
        [this] { return legibleOn(design_.theme().textSecondary, design_.theme().solvarineBackground); });
    messageText_->setObjectName(QStringLiteral("inbox-message-text"));
    messageText_->setAlignment(Qt::AlignHCenter);
    messageText_->setWordWrap(true);
    column->addWidget(messageText_);
    retry_ = new PlatformButton(design_, QStringLiteral("Retry"));
    retry_->setObjectName(QStringLiteral("inbox-retry"));
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        if (!models_.list) return;
        // A picked request whose detail never came is asked for again after the inbox.
        if (models_.request->selectedId() && !models_.request->detail())
            models_.request->refreshOnActivation();
        else
            models_.list->loadInbox();
    });
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    logIn_ = new PlatformButton(design_, QStringLiteral("Log in"));
    logIn_->setObjectName(QStringLiteral("inbox-log-in"));
    logIn_->setLook(PlatformButton::Look::prominent);
    connect(logIn_, &QAbstractButton::clicked, this, [this] {
        if (services_.logIn) services_.logIn();
    });
    logIn_->hide();
    column->addWidget(logIn_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    right_->addWidget(block);
    return right_;
}

// Sets the whole window from the models. refreshList() has to come before refreshRight(), which
// looks at the rows in the list to choose its message.
void ReviewerInboxView::refresh() {
    if (!models_.list) return;
    const ReviewerInboxListModel& model = *models_.list;
    loadingSpinner_->setVisible(model.loading());
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const Filter filter = ReviewerInboxListModel::kFilters[i];
        const QString text = tabText(filter, model);
        // Only a changed text asks for a new layout, since this runs on every model signal. A
        // count going from 9 to 10 can widen the tab, and fitSidebar() measures the row right
        // after the loop.
        if (tabs_[i]->text() != text) {
            tabs_[i]->setText(text);
            tabs_[i]->updateGeometry();
        }
        tabs_[i]->setCurrent(model.filter() == filter);
    }
    fitSidebar();
    refreshList();
    refreshRight();
}

void ReviewerInboxView::refreshList() {
    const ReviewerInboxListModel& model = *models_.list;
    const auto& selectedId = models_.request->selectedId();
    const Filter filter = model.filter();
    // Three cases: another tab, or a listedFilter_ cleared by pagesChanged, reads the rows from
    // the model; a different selection alone passes the present rows again with the new id;
    // otherwise the list is not touched.
    if (listedFilter_ != filter) {
        listedFilter_ = filter;
        std::optional<QString> more;
        if (model.canLoadMore()) {
            const auto page = model.pages().find(filter);
            const std::size_t loaded = page == model.pages().end() ? 0 : page->second.items.size();
            const std::int64_t total = page == model.pages().end() ? 0 : page->second.total;
            // With 20 requests loaded out of 45 the row reads "Load more (20 of 45)".
            more = QStringLiteral("Load more (%1 of %2)").arg(loaded).arg(total);
        }
        list_->setItems(model.filteredItems(), selectedId, more);
    } else if (list_->selectedId() != selectedId) {
        list_->setItems(list_->items(), selectedId, list_->loadMoreText());
    }
    const bool empty = list_->items().empty();
    listStack_->setCurrentIndex(empty ? 0 : 1);
    // A tab that never loaded says why in its own place, not that nothing waits.
    const auto& failure = model.refreshError();
    const bool neverLoaded = !model.pages().contains(filter);
    const bool failed = !model.loading() && failure && neverLoaded;
    // Loading goes before a failure, so a retry replaces the old error text at once. The failure
    // is used only for a tab without a page; a tab that loaded and has no requests keeps its usual
    // text.
    if (model.loading())
        emptyText_->setText(QStringLiteral("Loading…"));
    else if (failed)
        emptyText_->setText(q(*failure));
    else
        emptyText_->setText(emptyText(filter));
    // Nobody signed in is no failure: said in the ordinary tone.
    const bool alarming = failed && !model.signedOut();
    // emptyTextFailed_ holds the tone in force, so the colour is set again only when it switches.
    if (alarming != emptyTextFailed_) {
        emptyTextFailed_ = alarming;
        const ThemeColor tone = alarming ? &SVTheme::errorRed : &SVTheme::textSecondary;
        emptyText_->setColor(
            [this, tone] { return legibleOn(design_.theme().*tone, design_.theme().sidebarBackground); });
    }
    refreshError_->setText(failure ? q(*failure) : QString());
    // Hidden when there are no rows and no page, because the empty page then carries the failure
    // itself. A tab that did load keeps its rows, or its empty text, with the failure above.
    refreshError_->setVisible(failure.has_value() && !(empty && neverLoaded));
}

void ReviewerInboxView::fitSidebar() {
    // Never narrower than the tabs' line, whatever their counts and the text scale; the window
    // keeps room for it beside the request pane.
    const int tabs = tabsRow_->sizeHint().width();
    // Tabs needing 360 pixels make both bounds 360 and the window's minimum 780 plus the handle.
    // Tabs needing 240 leave the bounds at 250 and 340, and the window at 700 for any handle up to
    // 30 pixels.
    const int sidebar = std::max(kSidebarMinWidth, tabs);
    sidebar_->setMinimumWidth(sidebar);
    sidebar_->setMaximumWidth(std::max(kSidebarMaxWidth, tabs));
    setMinimumWidth(std::max(kMinimumWidth, sidebar + kRightPaneMinWidth + split_->handleWidth()));
}

// Chooses what the right side shows, first match wins: a loaded detail, the log-in offer, the
// picked request's loading or failure, then the general hint or error.
void ReviewerInboxView::refreshRight() {
    if (!models_.request) return;
    const ReviewerInboxRequestModel& model = *models_.request;
    // This spinner marks the reload of a detail already on screen; a first load has
    // messageSpinner_ in the message block.
    detailSpinner_->setVisible(model.detailLoading() && model.detail().has_value());
    if (model.detail()) {
        right_->setCurrentIndex(0);
        return;
    }
    right_->setCurrentIndex(1);
    // Nobody signed in: the pane offers the log-in in place of the hint.
    const bool signedOut = models_.list->signedOut() && !models_.list->loading();
    // Without a log-in callback the signed-out text stands alone, with no button that would do
    // nothing.
    logIn_->setVisible(signedOut && services_.logIn);
    const auto message = model.errorMessage();
    // A request picked whose detail has not come: its own loading or its load's failure, nothing of
    // another. The spinner turns only while a load runs (a retry of a failed one included).
    const bool picked = !signedOut && model.selectedId().has_value();
    messageSpinner_->setVisible(picked && model.detailLoading());
    if (signedOut) {
        messageText_->setText(QString::fromLatin1(ReviewerInboxListModel::kSignedOutText));
        retry_->setVisible(false);
        return;
    }
    if (picked) {
        const auto& failure = model.loadError();
        messageText_->setText(failure ? q(*failure) : QStringLiteral("Loading this request\u2026"));
        retry_->setVisible(failure.has_value());
        return;
    }
    const bool listEmpty = list_->items().empty();
    // The error takes the place of the hint only when the list has no rows; with rows there is
    // still something to pick. Retry depends on the message alone.
    messageText_->setText(message && listEmpty ? q(*message) : QStringLiteral("Pick a request on the left."));
    retry_->setVisible(message.has_value());
}

}  // namespace kelvra
