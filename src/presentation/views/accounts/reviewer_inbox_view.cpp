/*
 * Shows review requests in a tabbed list beside the opened request, and polls for news while the
 * view is shown. Until the first show there is only a loading page; start() then makes the model,
 * builds both panes, connects the signals and begins polling. Clicks only call the model, and its
 * signals bring the result back: changed and pagesChanged refresh everything, detailChanged just
 * the right pane. The panes use the model, so it has to be created before them and destroyed after
 * them.
 */
#include "presentation/views/accounts/reviewer_inbox_view.h"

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
#include "presentation/design/flow_layout.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/views/accounts/inbox_request_list.h"
#include "presentation/views/accounts/inbox_widgets.h"
#include "presentation/views/accounts/review_request_detail_pane.h"
#include "presentation/views/accounts/reviewer_inbox_texts.h"

namespace kelvra {

using Filter = ReviewerInboxModel::Filter;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Gives the fixed key used in the tabs' object names, such as "inbox-tab-writing". It is separate
// from the visible title, so changing a title leaves the object names alone.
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
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new filter is not handled.
    return "todo";
}

}  // namespace

// Builds just the loading page. Model and panes wait for the first show, so a view that is never
// shown starts no polling.
ReviewerInboxView::ReviewerInboxView(const DesignEnvironment& design, Services services, QWidget* parent)
    : QWidget(parent), design_(design), services_(std::move(services)) {
    // The width leaves room for both panes at their minimum, 250 + 420 = 670, plus the splitter
    // handle.
    setMinimumSize(700, 560);
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    stack_ = new QStackedLayout(this);

    auto* loading = new QWidget;
    loading->setObjectName(QStringLiteral("inbox-loading"));
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto* spinner = new ActivitySpinner(design_, 32);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    // The label takes functions rather than fixed values, so font and colour are read from the
    // design whenever they are called.
    auto* loadingText = new InboxLabel(
        design_, QStringLiteral("Loading inbox…"),
        [this] { return design_.font(TypographyToken::bodySecondary); },
        [this] { return design_.theme().textSecondary; });
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    stack_->addWidget(loading);

    if (services_.applicationEvents)
        connect(services_.applicationEvents, &ApplicationEvents::didBecomeActive, this, [this] {
            // The application can become active before the first show or while the view is put
            // away; neither case should cause a request.
            if (model_ && isVisible()) model_->refreshOnActivation();
        });
}

// Members such as model_ are destroyed after this body but before ~QWidget deletes the children.
// Left to that order, the panes would outlive the model they refer to, so they are deleted here by
// hand.
ReviewerInboxView::~ReviewerInboxView() {
    if (model_) model_->stopPolls();
    // The panes read the model while they go: they go first.
    delete stack_;
    // Deleting the layout leaves its widgets alive as children of this view, so they are found
    // here. Only direct children are listed, because each takes its own descendants with it; a
    // deeper search would delete those twice.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

std::optional<TimePoint> ReviewerInboxView::date(const std::string& text) {
    return inbox_texts::date(text);
}

// Shows the page's total, not the number of items loaded so far: 20 loaded of 57 still reads 57. A
// filter whose page has not arrived counts as 0.
QString ReviewerInboxView::tabText(Filter filter, const ReviewerInboxModel& model) {
    const auto page = model.pages().find(filter);
    const std::int64_t total = page == model.pages().end() ? 0 : page->second.total;
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(ReviewerInboxModel::title(filter))).arg(total);
}

// Each filter explains its own emptiness; the empty string at the end serves only values outside
// the enumerators.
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
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored. hideEvent() skips them too, so the polls were not stopped and need no restart.
    if (event->spontaneous()) return;
    // start() begins the polls itself, hence the return. If it got no model, model_ stays null and
    // the next show tries again.
    if (!model_) {
        start();
        return;
    }
    // Shown again after being put away: the polls resume where the window left them.
    model_->startInboxPoll();
    model_->startDetailPoll();
}

void ReviewerInboxView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous() && model_) model_->stopPolls();
}

// Closing normally hides the view as well, so stopPolls() can run here, in hideEvent() and again
// in the destructor; it has to bear repeated calls.
void ReviewerInboxView::closeEvent(QCloseEvent* event) {
    if (model_) model_->stopPolls();
    QWidget::closeEvent(event);
}

// Replaces the loading page with the working view. Without a factory, or when the factory gives
// nothing, it returns early and the loading page stays.
void ReviewerInboxView::start() {
    if (!services_.makeModel) return;
    model_ = services_.makeModel();
    if (!model_) return;

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("inbox-split"));
    split->setChildrenCollapsible(false);
    split->addWidget(buildSidebar());
    // The right pane binds to *model_ while being built, so this must not move above the null
    // check.
    split->addWidget(buildRightPane());
    // When the window is resized the sidebar keeps its width and the right pane takes up the
    // difference.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({280, 580});
    stack_->addWidget(split);
    stack_->setCurrentWidget(split);

    // Connected after both panes exist, because refresh() uses their widgets without checking
    // them.
    connect(model_.get(), &ReviewerInboxModel::changed, this, &ReviewerInboxView::refresh);
    connect(model_.get(), &ReviewerInboxModel::pagesChanged, this, [this] {
        // Changed pages can leave the filter the same. Clearing the remembered filter makes
        // refreshList() see a difference and take the items anew.
        listedFilter_.reset();  // the list is read again
        refresh();
    });
    connect(model_.get(), &ReviewerInboxModel::detailChanged, this, &ReviewerInboxView::refreshRight);
    refresh();

    // Polling starts last, when the signals are connected and the first state is on screen.
    model_->startInboxPoll();
    model_->startDetailPoll();
}

QWidget* ReviewerInboxView::buildSidebar() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("inbox-sidebar"));
    pane->setMinimumWidth(250);
    pane->setMaximumWidth(340);
    pane->setAutoFillBackground(true);
    applyThemePalette(design_, pane, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(6);
    // The icon grows with the text scale: 14 + 2 = 16 at scale 1, 21 + 2 = 23 at 1.5. The size is
    // worked out once, when the sidebar is built.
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

    auto* tabs = new QWidget;
    tabs->setObjectName(QStringLiteral("inbox-tabs"));
    auto* flow = new FlowLayout(6, 6, tabs);
    flow->setContentsMargins(16, 8, 16, 8);
    // Tabs are stored in the order of kFilters, and refresh() pairs the two by index, so both must
    // keep the same order.
    for (Filter filter : ReviewerInboxModel::kFilters) {
        auto* tab = new InboxTab(design_);
        tab->setObjectName(QStringLiteral("inbox-tab-%1").arg(QString::fromLatin1(filterKey(filter))));
        // The click changes only the model's filter; the highlighted tab follows when refresh()
        // runs.
        connect(tab, &QAbstractButton::clicked, this, [this, filter] {
            if (model_) model_->setFilter(filter);
        });
        tabs_.push_back(tab);
        flow->addWidget(tab);
    }
    column->addWidget(tabs);

    // The page order matters: refreshList() selects by index, 0 for the empty text and 1 for the
    // list.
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
        if (model_) model_->open(id);
    };
    list_->onLoadMore = [this] {
        // The filter is read when the button is pressed, so one callback serves whichever tab is
        // open.
        if (model_) model_->loadTab(model_->filter(), false);
    };
    listStack_->addWidget(list_);
    column->addWidget(listStack_, 1);
    return pane;
}

// Stacks two pages that refreshRight() selects by index: 0 for the opened request, 1 for the
// message. It dereferences model_, so the model must exist first.
QWidget* ReviewerInboxView::buildRightPane() {
    right_ = new QStackedWidget;
    right_->setObjectName(QStringLiteral("inbox-right"));
    right_->setMinimumWidth(420);

    // The opened request, its loading indicator over the top trailing corner.
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    detailScroll_ = new QScrollArea;
    detailScroll_->setObjectName(QStringLiteral("inbox-detail-scroll"));
    detailScroll_->setFrameShape(QFrame::NoFrame);
    detailScroll_->setWidgetResizable(true);
    detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the content width steady and makes the spinner's margin
    // below right for short requests too.
    detailScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detail_ = new ReviewRequestDetailPane(
        design_, *model_,
        ReviewRequestDetailPane::Services{.opener = services_.opener, .websiteBase = services_.websiteBase});
    detailScroll_->setWidget(detail_);
    grid->addWidget(detailScroll_, 0, 0);
    detailSpinner_ = new ActivitySpinner(design_, 16);
    detailSpinner_->setObjectName(QStringLiteral("inbox-detail-spinner"));
    auto* spinnerBox = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    // The right margin adds the scroll bar's width to the usual 8, so the spinner stands beside
    // the bar: a bar of 15 gives 23.
    spinnerLayout->setContentsMargins(8, 8, 8 + detailScroll_->verticalScrollBar()->sizeHint().width(), 8);
    spinnerLayout->addWidget(detailSpinner_);
    // The box lies over the request, so without this it would catch clicks and wheel turns meant
    // for the content below.
    spinnerBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Shares grid cell 0,0 with the scroll area. It is added later and so is drawn on top.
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
        if (model_) model_->loadInbox();
    });
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    right_->addWidget(block);
    return right_;
}

// Brings the header, tabs, list and right pane in line with the model.
void ReviewerInboxView::refresh() {
    if (!model_) return;
    loadingSpinner_->setVisible(model_->loading());
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const Filter filter = ReviewerInboxModel::kFilters[i];
        const QString text = tabText(filter, *model_);
        // An unchanged text is left alone to spare the layout. A new one may be wider, say 9
        // becoming 10, so updateGeometry() lets the tabs flow again.
        if (tabs_[i]->text() != text) {
            tabs_[i]->setText(text);
            tabs_[i]->updateGeometry();
        }
        tabs_[i]->setCurrent(model_->filter() == filter);
    }
    // The list comes first because refreshRight() looks at list_->items() to choose its message.
    refreshList();
    refreshRight();
}

// Reads the model's items only when the filter differs from the one listed, so a plain change
// signal does not rebuild the list from the model. It relies on refresh() having checked model_.
void ReviewerInboxView::refreshList() {
    const Filter filter = model_->filter();
    // An empty listedFilter_ compares unequal to any filter, which covers both the first run and
    // the reset after pagesChanged.
    if (listedFilter_ != filter) {
        listedFilter_ = filter;
        // Stays empty when nothing more can be loaded; otherwise it reads, for example, "Load more
        // (20 of 57)".
        std::optional<QString> more;
        if (model_->canLoadMore()) {
            const auto page = model_->pages().find(filter);
            const std::size_t loaded = page == model_->pages().end() ? 0 : page->second.items.size();
            const std::int64_t total = page == model_->pages().end() ? 0 : page->second.total;
            more = QStringLiteral("Load more (%1 of %2)").arg(loaded).arg(total);
        }
        list_->setItems(model_->filteredItems(), model_->selectedId(), more);
    } else if (list_->selectedId() != model_->selectedId()) {
        // Only the selection has moved, so the list gets back its own items and load-more text
        // along with the new id.
        list_->setItems(list_->items(), model_->selectedId(), list_->loadMoreText());
    }
    const bool empty = list_->items().empty();
    listStack_->setCurrentIndex(empty ? 0 : 1);
    // An empty list during loading is not yet known to be empty, so the filter's explanation waits
    // until loading ends.
    emptyText_->setText(model_->loading() ? QStringLiteral("Loading…") : emptyText(filter));
}

// Is also connected directly to detailChanged, so it checks model_ itself instead of relying on
// refresh().
void ReviewerInboxView::refreshRight() {
    if (!model_) return;
    // The spinner lies over an opened request, so it is wanted only when one is already there and
    // is being read again.
    detailSpinner_->setVisible(model_->detailLoading() && model_->detail().has_value());
    if (model_->detail()) {
        right_->setCurrentIndex(0);
        return;
    }
    right_->setCurrentIndex(1);
    const auto& message = model_->errorMessage();
    const bool listEmpty = list_->items().empty();
    // The error text takes the hint's place only while the list is empty; with requests listed,
    // the reader is still told to pick one.
    messageText_->setText(message && listEmpty ? q(*message) : QStringLiteral("Pick a request on the left."));
    retry_->setVisible(message.has_value());
}

}  // namespace kelvra
