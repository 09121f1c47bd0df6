/*
 * Assembles the main window's content: a column of top bar, health banner, breadcrumbs and a row
 * with sidebar and canvas area, plus the sheets, alerts, export progress and tour card that lie
 * over it. Callbacks given to the child views call the models and the navigator and leave the
 * views alone. Change signals then run the refresh methods, which read the current state again
 * instead of relying on signal arguments. The progress overlay and the tour card are outside the
 * layout, so resizing places them by hand. Keyboard focus follows an order computed from the
 * positions on screen.
 */
#include "presentation/views/main_window/content_view.h"
#include "presentation/views/main_window/guided_tooltip_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/account_sheets_model.h"
#include "presentation/viewmodels/main_window/board_navigator.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/main_window/in_app_notifications.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/main_window_model.h"
#include "presentation/viewmodels/main_window/navigation_history.h"
#include "presentation/viewmodels/teach_me/teach_me_entry_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/views/main_window/bound_sheet.h"
#include "presentation/views/main_window/breadcrumb_bar.h"
#include "presentation/views/main_window/canvas_area.h"
#include "presentation/views/main_window/export_progress_overlay.h"
#include "presentation/views/main_window/graph_health_banner.h"
#include "presentation/views/main_window/market_sheets.h"
#include "presentation/views/main_window/top_bar.h"

namespace kelvra {

namespace {

// The canvas area's frame: its top-leading corner rounded (radius 12), the others square.
class CanvasFrame : public QWidget {
public:
    CanvasFrame(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {}

protected:
    void resizeEvent(QResizeEvent*) override {
        // The corner is cut with a mask, which clips the child widgets as well; painting a rounded
        // background would leave the canvas square on top of it. The mask depends on the size and
        // is rebuilt on every resize.
        QPainterPath path;
        const QRectF r = rect();
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + 12);
        path.quadTo(r.left(), r.top(), r.left() + 12, r.top());
        path.lineTo(r.right() + 1, r.top());
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    const DesignEnvironment& design_;
};

}  // namespace

// Returns an empty QUrl unless the result is a valid http or https address with a host, and
// callers test for that. One trailing slash is removed so that the joined path has a single one.
// An empty base leaves just "/market", which has no scheme and is refused.
QUrl ContentView::marketAddress(const std::string& websiteBase) {
    QString base = QString::fromStdString(websiteBase);
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url(base + QStringLiteral("/market"), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.host().isEmpty())
        return {};
    return url;
}

ContentView::ContentView(const DesignEnvironment& design, MainWindowModels models,
                         InAppNotifications& notifications, HostedViews views, Options options,
                         QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(models.window),
      accounts_(models.accounts),
      teachMeEntry_(models.teachMe),
      notifications_(notifications),
      views_(std::move(views)),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("main-window-content"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // Standard child widgets of the hosted views (scroll areas, lists, fields) take the theme.
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    const auto& deps = model_.dependencies();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The callbacks below capture these pointers by value instead of `this`, so what they need
    // alive is the models.
    MainWindowModel* m = &model_;
    AccountSheetsModel* account = &accounts_;
    TeachMeEntryModel* teach = &teachMeEntry_;
    topBar_ = new TopBar(
        design_,
        TopBar::Items{
            .tabStrip = views_.tabStrip(this),
            .memoryIndicator = views_.memoryIndicator(this),
            .notificationBell = views_.notificationBell(this),
            .userMenu = views_.userMenu(
                UserMenuActions{
                    .onRegister = [account] { account->requestRegistration(); },
                    .onLogin = [account] { account->requestLogin(); },
                    .onProfile = [account] { account->openProfile(); },
                    .onDelete = [account] { account->deleteAccount(); },
                    .isSignedIn = [account] { return account->dependencies().accounts.isLoggedIn(); }},
                this),
        },
        [this] {
            // An unusable base address makes the button do nothing. A caller that sets
            // options_.openUrl receives the address in place of the desktop's browser.
            const QUrl url = marketAddress(options_.websiteBase);
            if (url.isEmpty()) return;
            if (options_.openUrl) {
                options_.openUrl(url);
            } else {
                QDesktopServices::openUrl(url);
            }
        },
        [teach] { teach->openTeachMe(); }, this);
    column->addWidget(topBar_);

    // Dismissing only sets the model's flag; graphHealthDismissedChanged then hides the banner
    // through refreshBanner().
    banner_ = new GraphHealthBanner(
        design_, [m] { m->setGraphHealthDismissed(true); }, this);
    column->addWidget(banner_);

    BoardNavigator* navigator = &deps.navigator;
    // A click on a crumb goes to the navigator. The bar itself changes only when the history or
    // the boards report a change.
    breadcrumbs_ = new BreadcrumbBar(
        design_,
        [navigator](const NavigationHistory::Destination& d) { return navigator->breadcrumbDisplayTitle(d); },
        [navigator](const NavigationHistory::Destination& d) { navigator->restore(d); }, this);
    column->addWidget(breadcrumbs_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = views_.sidebar(
        SidebarCallbacks{
            .onOpenBoard = [navigator](const Uuid& id) { navigator->navigateToBoard(id); },
            .onNewBoard = [m] { m->newBoard(); },
            .onSelectResult =
                [navigator](const SearchResult& hit) { navigator->navigateToSearchResult(hit); },
        },
        this);
    row->addWidget(sidebar_);
    auto* frame = new CanvasFrame(design_, this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // views_ is copied here, not moved, because the factories for the sheets and the tour card are
    // still read from it below.
    canvasArea_ = new CanvasArea(design_, models, views_, CanvasAreaOptions{options_.particles}, frame);
    frameLayout->addWidget(canvasArea_);
    row->addWidget(frame, 1);
    column->addLayout(row, 1);

    // Kept out of the layout so that it can cover everything. resizeEvent() uses it unchecked, so
    // it has to be made here even while no export runs.
    progress_ = new ExportProgressOverlay(design_, this);
    progress_->hide();

    // The binding ties the sheet to one flag: `get` reads it, `set` writes it, and the signal
    // tells of changes. `content` holds its own copy of the factory and asks for the pending book
    // when it is called, not now.
    teachMe_ = new BoundSheet(design_, QStringLiteral("teach-me-sheet-window"), this,
                              BoundSheet::Binding{
                                  .get = [teach] { return teach->teachMePresented(); },
                                  .set = [teach](bool shown) { teach->setTeachMePresented(shown); },
                                  .content =
                                      [teach, make = views_.teachMe](QWidget* parent) {
                                          return make(
                                              teach->pendingTeachBook(),
                                              [teach] { teach->setTeachMePresented(false); }, parent);
                                      },
                              },
                              teach, &TeachMeEntryModel::teachMePresentedChanged);
    MainRouter* router = &deps.router;
    // Registration and login share one pattern. The router's flags say whether a sheet is wanted,
    // while the buttons inside report to the account model, which decides what follows. Nothing
    // here closes one sheet or opens the other directly.
    registration_ =
        new BoundSheet(design_, QStringLiteral("registration-sheet-window"), this,
                       BoundSheet::Binding{
                           .get = [router] { return router->requiresRegistration(); },
                           .set = [router](bool shown) { router->setRequiresRegistration(shown); },
                           .content =
                               [account, make = views_.registration](QWidget* parent) {
                                   return make([account] { account->registrationWantsLogin(); },
                                               [account] { account->finishRegistration(); }, parent);
                               },
                           .scrollsWhenShort = true,
                       },
                       router, &MainRouter::requiresRegistrationChanged);
    login_ = new BoundSheet(design_, QStringLiteral("login-sheet-window"), this,
                            BoundSheet::Binding{
                                .get = [router] { return router->requiresLogin(); },
                                .set = [router](bool shown) { router->setRequiresLogin(shown); },
                                .content =
                                    [account, make = views_.login](QWidget* parent) {
                                        return make([account] { account->finishLogin(); },
                                                    [account] { account->loginWantsRegistration(); }, parent);
                                    },
                                .scrollsWhenShort = true,
                            },
                            router, &MainRouter::requiresLoginChanged);
    auto* market = new MarketSheets(design_, accounts_.dependencies().exports, notifications_, views_, this);
    publish_ = market->publishSheet();
    myCourses_ = market->myCoursesSheet();

    // The factory may also return null. In both cases without a card, placeTooltip() finds no
    // tooltip_ and returns.
    if (QWidget* tooltip = views_.guidedTooltip(this); tooltip && deps.launch.skipOnboarding) {
        delete tooltip;  // a launch that skips the tour shows no card at all
    } else if (tooltip) {
        tooltip_ = tooltip;
        // A GuidedTooltipView reports changes to its content, which can alter its height, so it is
        // placed again then. A tooltip of another type is placed on resize only.
        if (auto* card = qobject_cast<GuidedTooltipView*>(tooltip)) {
            connect(card, &GuidedTooltipView::contentChanged, this, &ContentView::placeTooltip);
        }
    }

    connect(&notifications_, &InAppNotifications::posted, this,
            [teach](const QString& name, const QVariant& object) {
                // The channel carries other names too; those are ignored here.
                if (name == QLatin1String(InAppNotifications::kOpenTeachMeWithBook))
                    teach->receiveTeachMeRequest(object);
            });
    connect(&deps.graph, &GraphViewModel::allNodesChanged, this, &ContentView::refreshBanner);
    connect(&deps.graph, &GraphViewModel::nodesBeyondLimitChanged, this, &ContentView::refreshBanner);
    connect(&deps.graph, &GraphViewModel::currentGraphChanged, this, &ContentView::refreshTeachMeHelp);
    connect(&model_, &MainWindowModel::graphHealthDismissedChanged, this, &ContentView::refreshBanner);
    connect(&deps.navigator.history(), &NavigationHistory::entriesChanged, this,
            &ContentView::refreshBreadcrumbs);
    connect(&deps.sidebar, &SidebarViewModel::boardsChanged, this, &ContentView::refreshBreadcrumbs);
    auto& exports = accounts_.dependencies().exports;
    connect(&exports, &ExportStatusModel::busyChanged, this, &ContentView::refreshProgress);
    connect(&exports, &ExportStatusModel::progressChanged, this, &ContentView::refreshProgress);
    connect(&exports, &ExportStatusModel::errorMessageChanged, this, &ContentView::refreshExportAlert);
    connect(&accounts_, &AccountSheetsModel::accountErrorMessageChanged, this,
            &ContentView::refreshAccountAlert);
    // Signals tell only of later changes, so the state that already exists is read once by hand.
    refreshBanner();
    refreshBreadcrumbs();
    refreshProgress();
    refreshTeachMeHelp();
    refreshExportAlert();
}

ContentView::~ContentView() = default;

void ContentView::showEvent(QShowEvent*) {
    // Qt sends a show event each time the widget is shown, so appear() can run more than once in
    // the life of this view.
    model_.appear();
}

// Lists the widgets that Tab can reach, sorted by region, then top edge, then left edge. It is
// computed afresh on each call, so it takes in widgets that were added, hidden or disabled since
// the last one.
QList<QWidget*> ContentView::tabChain() const {
    const QList<const QWidget*> regions{topBar_, breadcrumbs_, sidebar_, canvasArea_};
    const auto regionOf = [&](const QWidget* w) {
        for (int i = 0; i < regions.size(); ++i)
            if (regions[i] && (regions[i] == w || regions[i]->isAncestorOf(w))) return i;
        return 0;  // the notices between the top bar and the breadcrumb bar go with the top bar
    };
    struct Stop {
        QWidget* widget;
        int region;
        QPoint at;
    };
    // The top bar and the breadcrumb bar are rows: their stops go left to right, whatever their
    // heights put their top edges at.
    const auto placeOf = [&](QWidget* w) {
        // Take two controls in the top bar at (100, 12) and (200, 8). By their own top edges the
        // right one would come first; given the bar's y, both tie and x puts the left one first.
        QPoint at = w->mapTo(this, QPoint());
        for (const QWidget* row :
             {static_cast<const QWidget*>(topBar_), static_cast<const QWidget*>(breadcrumbs_)})
            if (row && row->isAncestorOf(w)) at.setY(row->mapTo(this, QPoint()).y());
        return at;
    };
    std::vector<Stop> stops;
    for (QWidget* w : findChildren<QWidget*>()) {
        // Widgets that take focus by click only are left out. One with a focus proxy passes focus
        // on to another widget, so it is no stop of its own.
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        stops.push_back({w, regionOf(w), placeOf(w)});
    }
    // The sort is stable, so widgets at the same place keep the order in which findChildren()
    // returned them.
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        if (a.region != b.region) return a.region < b.region;
        if (a.at.y() != b.at.y()) return a.at.y() < b.at.y();
        return a.at.x() < b.at.x();
    });
    QList<QWidget*> chain;
    for (const Stop& stop : stops) chain << stop.widget;
    return chain;
}

// Qt's default handling passes Tab and Shift+Tab from a child up through its parents, so they
// arrive here. Without a focused widget, without stops, or with focus outside the chain, Qt's own
// order applies.
bool ContentView::focusNextPrevChild(bool next) {
    QWidget* current = QApplication::focusWidget();
    const QList<QWidget*> chain = tabChain();
    if (!current || chain.isEmpty()) return QWidget::focusNextPrevChild(next);
    // A focused control without a stop of its own (inside a compound control) counts as the
    // stop that holds it.
    qsizetype at = chain.indexOf(current);
    for (QWidget* up = current; at < 0 && up && up != this; up = up->parentWidget()) at = chain.indexOf(up);
    if (at < 0) return QWidget::focusNextPrevChild(next);
    const qsizetype count = chain.size();
    // Going back adds count - 1 instead of subtracting 1, so the index cannot turn negative. With
    // five stops, back from 0 gives 4 % 5 = 4, the last, and forward from 4 gives 5 % 5 = 0, the
    // first.
    QWidget* target = chain[(at + (next ? 1 : count - 1)) % count];
    // The reason tells the control how focus came; a line edit, for one, selects its text on Tab.
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// The view becomes the notice's parent and so owns it. Index 1 is right below the top bar, so a
// later notice appears above the earlier ones. tabChain() counts such notices with the top bar.
void ContentView::addNotice(QWidget* notice) {
    notice->setParent(this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, notice);
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), design_.theme().sidebarBackground);
}

void ContentView::resizeEvent(QResizeEvent*) {
    // Neither overlay belongs to the layout, so both need a new geometry whenever the size
    // changes.
    progress_->setGeometry(rect());
    placeTooltip();
}

void ContentView::placeTooltip() {
    if (!tooltip_) return;
    if (auto* card = qobject_cast<GuidedTooltipView*>(tooltip_)) {
        // The card spans the width less 24 on each side and sits 16 above the bottom (lower while
        // it slides in or out); its widget reaches past that by the room its shadow needs.
        constexpr int m = GuidedTooltipView::kShadowMargin;
        // In a window 1000 wide the card takes 952 and the widget 952 + 2 * m, starting at 24 - m,
        // so the card runs from 24 to 976. The max() keeps the card's width from going negative in
        // a window narrower than 48.
        const int w = std::max(0, width() - 48) + 2 * m;
        // The height depends on the width, so the width has to be settled first.
        const int h = tooltip_->heightForWidth(w);
        tooltip_->setGeometry(
            24 - m, height() - 16 - h + m + GuidedTooltipView::kShadowDrop + card->slideOffset(), w, h);
    } else {
        // Any other tooltip widget keeps its size hint, centred and 16 above the bottom: 300 wide
        // in a window of 800 starts at x = 250.
        const QSize size = tooltip_->sizeHint();
        tooltip_->setGeometry((width() - size.width()) / 2, height() - size.height() - 16, size.width(),
                              size.height());
    }
    tooltip_->raise();
}

// Runs for node counts as well as for the dismissed flag, since either can change the model's
// answer. The text is set only when there is a warning.
void ContentView::refreshBanner() {
    const auto warning = model_.healthBannerWarning();
    banner_->setVisible(warning.has_value());
    if (warning) banner_->setWarning(*warning);
}

// Also runs when the boards change, because a renamed board needs a new crumb text and setCrumbs()
// asks for each title again. The bar takes no room while the history is empty. From eight entries,
// lastCrumbs() keeps the last five.
void ContentView::refreshBreadcrumbs() {
    const auto& entries = model_.dependencies().navigator.history().entries();
    breadcrumbs_->setVisible(!entries.empty());
    breadcrumbs_->setCrumbs(BreadcrumbBar::lastCrumbs(entries));
}

void ContentView::refreshProgress() {
    const auto& exports = accounts_.dependencies().exports;
    progress_->setVisible(exports.isBusy());
    // Size and stacking are renewed on every report of progress, so the overlay also covers
    // widgets raised or added since the export began.
    if (exports.isBusy()) {
        progress_->setProgress(exports.progress());
        progress_->setGeometry(rect());
        progress_->raise();
    }
}

void ContentView::refreshTeachMeHelp() {
    topBar_->teachMeButton()->setToolTip(QString::fromStdString(teachMeEntry_.teachMeHelp()));
}

// Keeps one box in step with the model's message: a first message opens it, a later one replaces
// its text, and a message that is gone closes it.
void ContentView::refreshExportAlert() {
    auto& exports = accounts_.dependencies().exports;
    const auto& message = exports.errorMessage();
    if (message && !exportAlert_) {
        exportAlert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export error"),
                                       QString::fromStdString(*message), QMessageBox::NoButton, this);
        exportAlert_->setObjectName(QStringLiteral("export-error-alert"));
        // Plain text keeps markup inside the message from being interpreted.
        exportAlert_->setTextFormat(Qt::PlainText);
        exportAlert_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        // The box deletes itself on closing, so exportAlert_ must be cleared by then; the
        // `finished` handler and the last branch below both see to that.
        exportAlert_->setAttribute(Qt::WA_DeleteOnClose);
        exportAlert_->setWindowModality(Qt::WindowModal);
        // "OK", Escape and any other close all clear the message.
        connect(exportAlert_, &QMessageBox::finished, this, [this] {
            // Cleared before the model is told: if closeExportError() brings a change signal,
            // refreshExportAlert() must not find the box that is closing.
            exportAlert_ = nullptr;
            accounts_.closeExportError();
        });
        // open() returns at once, unlike exec(), so this method ends while the box is still up and
        // the model can go on changing.
        exportAlert_->open();
    } else if (message && exportAlert_) {
        exportAlert_->setText(QString::fromStdString(*message));
    } else if (!message && exportAlert_) {
        // Closing makes the box emit `finished`, which runs the handler above. The pointer is
        // taken out first, so a nested refresh does not close the same box twice.
        QMessageBox* alert = std::exchange(exportAlert_, nullptr);
        alert->close();
    }
}

void ContentView::refreshAccountAlert() {
    const auto& message = accounts_.accountErrorMessage();
    // Unlike the export alert, a box that is already open is left alone, whether the message
    // changes or goes away.
    if (!message || accountAlert_) return;
    accountAlert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Your account was not deleted"),
                                    QString::fromStdString(*message), QMessageBox::NoButton, this);
    accountAlert_->setObjectName(QStringLiteral("account-error-alert"));
    accountAlert_->setTextFormat(Qt::PlainText);
    accountAlert_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    accountAlert_->setAttribute(Qt::WA_DeleteOnClose);
    accountAlert_->setWindowModality(Qt::WindowModal);
    connect(accountAlert_, &QMessageBox::finished, this, [this] {
        // The pointer goes first here too, so that a message arriving after this one can open a
        // box of its own.
        accountAlert_ = nullptr;
        accounts_.setAccountErrorMessage(std::nullopt);
    });
    accountAlert_->open();
}

}  // namespace kelvra
