/*
 * Draws the library column and passes its clicks on to the view models and to the callbacks it was
 * given. The constructor builds the column once, connects the change signals of the sidebar model,
 * the tour and the design environment, and then runs the refresh methods to take on the present
 * state. Later changes come back the same way: a model's signal runs a refresh method, which
 * shows, hides or rebuilds widgets. A stacked layout holds the column and, while the model
 * presents it, the search overlay. Deleting a board goes through pendingDelete_ and a confirmation
 * first.
 */
#include "presentation/views/library/sidebar_view.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/workspace/board_exports.h"
#include "presentation/viewmodels/workspace/guided_tour.h"
#include "presentation/views/library/board_list.h"
#include "presentation/views/library/search_overlay.h"

namespace kelvra {
namespace {

constexpr int kInsetH = 8;  // the shared row inset of the search trigger, tour and settings rows
constexpr int kInsetV = 6;
constexpr int kSymbolGap = 8;

// The token is built on the first call and shared by later ones. animateOverlay passes it through
// design_.animation(), which may answer that nothing is to be animated.
const Animation& overlayAnimation() {
    static const Animation token{Animation::Curve::easeInOut, 0.2};
    return token;
}

// A plain row button: a symbol and a one-line text with the shared row inset, clickable over its
// whole rectangle. The field look (the search trigger) fills it with the input colour inside a
// thin border.
class RowButton : public QAbstractButton {
public:
    RowButton(const DesignEnvironment& design, QString symbol, int symbolSize, ThemeColor symbolColor,
              const QString& text, bool fieldLook, QWidget* parent = nullptr)
        : QAbstractButton(parent),
          design_(design),
          symbol_(std::move(symbol)),
          symbolSize_(symbolSize),
          symbolColor_(symbolColor),
          fieldLook_(fieldLook),
          hover_(new AnimatedValue(design, this)) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // Tab gives this button the focus and a mouse click does not, so clicking a row leaves no
        // focus ring behind.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        hover_->followHover(AnimationTokens::sidebarHover());
        // A new font or text scale changes the size hint, so the layout has to ask for it again; a
        // repaint alone would leave the row at its old height.
        followDesignEnvironment(design_, this, [this] {
            updateGeometry();
            update();
        });
    }

    // Measured from the current font at each call. With a 12 pixel symbol, text 50.3 wide and a
    // line height of 16.2, the width is 16 + 12 + 8 + (51 + 2) = 89 and the height is 12 + 17 =
    // 29.
    QSize sizeHint() const override {
        const QFontMetricsF fm(design_.font(TypographyToken::body));
        // A pixel or two to spare, so the painted text never meets its own end and elides.
        const int textWidth = static_cast<int>(std::ceil(fm.horizontalAdvance(text()))) + 2;
        return QSize(2 * kInsetH + symbolSize_ + kSymbolGap + textWidth,
                     2 * kInsetV + std::max(static_cast<int>(std::ceil(fm.height())), symbolSize_));
    }
    // The least width holds the symbol and its insets but no text, so a long label cannot force
    // the column wider; paintEvent elides it instead.
    QSize minimumSizeHint() const override { return QSize(2 * kInsetH + symbolSize_, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half a pixel inwards on each side puts the one pixel border on whole pixels inside the
        // widget, where it is neither blurred nor cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The field look keeps its fill and border under the mouse; the hover fill belongs to the
        // plain look alone. The focus ring comes afterwards, so it lies on top of either.
        if (fieldLook_) {
            p.fillPath(shape, t.inputBackground);
            p.setPen(QPen(t.borderDefault, 1));
            p.drawPath(shape);
        } else if (hover_->value() > 0) {
            p.fillPath(shape, withOpacity(t.hoverBackground, 0.6 * hover_->value()));
        }
        if (hasFocus()) {
            p.setPen(QPen(t.accentBlue, 1.5));
            p.drawPath(shape);
        }
        // The colour is held as a pointer to a theme member and read at each paint, so a theme
        // change needs no new button, just a repaint.
        p.drawPixmap(QPointF(kInsetH, (height() - symbolSize_) / 2.0),
                     SymbolIcon::pixmap(symbol_, symbolSize_, t.*symbolColor_, devicePixelRatioF()));
        const QFont font = design_.font(TypographyToken::body);
        p.setFont(font);
        p.setPen(t.textSecondary);
        const int left = kInsetH + symbolSize_ + kSymbolGap;
        // Clamped at zero because the least width leaves no room for text: with a 14 pixel symbol
        // the row may be 30 wide and left is 30, so 30 - 30 - 8 would give -8.
        const QRect textRect(left, 0, std::max(0, width() - left - kInsetH), height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    const DesignEnvironment& design_;
    QString symbol_;
    int symbolSize_;
    ThemeColor symbolColor_;
    bool fieldLook_;
    AnimatedValue* hover_;
};

// A button showing only a symbol in a square frame, clickable as a whole.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const DesignEnvironment& design, QString symbol, int symbolSize, int frame,
                 QWidget* parent = nullptr)
        : QAbstractButton(parent),
          design_(design),
          symbol_(std::move(symbol)),
          symbolSize_(symbolSize),
          hover_(new AnimatedValue(design, this)) {
        hover_->followHover(AnimationTokens::sidebarHover());
        setFixedSize(frame, frame);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The frame is fixed and does not depend on the font, so a repaint is enough here, unlike
        // in RowButton.
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hover_->value() > 0 || hasFocus()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            // With keyboard focus and no hover the opacity works out to 0.6 * 0 = 0, so just the
            // ring drawn below is seen.
            p.fillPath(shape, withOpacity(t.hoverBackground, 0.6 * hover_->value()));
            if (hasFocus()) {
                p.setPen(QPen(t.accentBlue, 1.5));
                p.drawPath(shape);
            }
        }
        // Centred in the frame: a 14 pixel symbol in a frame of 30 starts at (30 - 14) / 2 = 8
        // from the left and the top.
        p.drawPixmap(QPointF((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0),
                     SymbolIcon::pixmap(symbol_, symbolSize_, t.textSecondary, devicePixelRatioF()));
    }

private:
    const DesignEnvironment& design_;
    QString symbol_;
    int symbolSize_;
    AnimatedValue* hover_;
};

}  // namespace

// The table lives as long as the program and its fields point to string literals, so click
// handlers may keep a link's path without copying the text. The footer shows the links in this
// order.
const std::array<SupportLink, 3>& SidebarView::supportLinks() {
    static const std::array<SupportLink, 3> links = {{
        {"support", "Support", "Support", "/help"},
        {"privacy", "Privacy", "Privacy Policy", "/privacy"},
        {"reportIssue", "Report Issue", "Report an Issue", "/contact"},
    }};
    return links;
}

// Takes the larger of two widths. At text scale 1.5 the first is 240 * 1.5 = 360; a scale below 1
// counts as 1 and gives 240. For the second, footer margins of 16, units of 60, 80 and 100 and two
// gaps of 4 make 264, and the column margins bring it to 288, which wins at scale 1. Before the
// footer exists its part is 0.
void SidebarView::fitWidth() {
    // The standard width grown with the text, and never so narrow that the footer's links
    // leave their one line.
    int footerLine = footer_ ? footer_->contentsMargins().left() + footer_->contentsMargins().right() : 0;
    for (std::size_t i = 0; i < footerUnits_.size(); ++i)
        footerLine += footerUnits_[i]->sizeHint().width() + (i ? kFooterSpacing : 0);
    const int sideMargins = 2 * kColumnMargin;
    const double scale = std::max(1.0, design_.accessibility().textScale());
    setFixedWidth(std::max(static_cast<int>(std::lround(kWidth * scale)), footerLine + sideMargins));
}

QUrl SidebarView::site(const std::string& websiteBase, const char* path) {
    std::string base = websiteBase;
    // Each path brings its own leading slash, so a base ending in one would put two in the
    // address. Just one is removed: a base ending in two keeps the other.
    if (!base.empty() && base.back() == '/') base.pop_back();
    // Strict parsing makes a malformed address an invalid QUrl instead of repairing it, and the
    // footer's click handler tests for that.
    return QUrl(QString::fromStdString(base + path), QUrl::StrictMode);
}

// Members are initialised in the order the class declares them, not the order written here. rows_
// must stay declared before list_, which is given *rows_. The widgets made without a parent get
// one when they enter a layout further down.
SidebarView::SidebarView(const DesignEnvironment& design, Dependencies deps, QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(deps.model),
      onOpenBoard_(std::move(deps.onOpenBoard)),
      onNewBoard_(std::move(deps.onNewBoard)),
      onSelectResult_(std::move(deps.onSelectResult)),
      tour_(deps.tour),
      exports_(deps.exports),
      confirmations_(deps.confirmations),
      websiteBase_(std::move(deps.websiteBase)),
      actions_(std::move(deps.actions)),
      stack_(new QStackedLayout(this)),
      content_(new QWidget),
      rows_(new BoardListModel(deps.model, this)),
      list_(new BoardListView(design, *rows_)),
      empty_(new ThemedLabel(design, QString::fromLatin1(kEmptyText), TypographyToken::caption,
                             &SVTheme::textSecondary)) {
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Library"));
    // A first width for the time before the footer is built; the fitWidth call after the footer
    // sets the real one, and later design changes run it again.
    setFixedWidth(kWidth);
    connect(&design_, &DesignEnvironment::changed, this, &SidebarView::fitWidth);
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    stack_->setStackingMode(QStackedLayout::StackOne);
    stack_->addWidget(content_);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(kColumnMargin, kColumnMargin, kColumnMargin, kColumnMargin);
    column->setSpacing(12);

    // The search trigger.
    auto* search = new RowButton(design_, QStringLiteral("magnifyingglass"), 12, &SVTheme::textTertiary,
                                 QStringLiteral("Search\u2026"), true);
    search->setObjectName(QStringLiteral("sidebar-search"));
    search->setAccessibleName(QStringLiteral("Search concepts"));
    // The click goes to the model and builds nothing here. refreshOverlay makes the overlay when
    // overlayChanged arrives and the model says it is presented.
    connect(search, &QAbstractButton::clicked, this, [this] { model_.presentOverlay(); });
    column->addWidget(search);
    column->addWidget(new Divider(design_));

    // The heading, the new-board button and the list.
    auto* boards = new QVBoxLayout;
    boards->setSpacing(8);
    auto* heading =
        new ThemedLabel(design_, QStringLiteral("Boards"), TypographyToken::micro, &SVTheme::textTertiary);
    heading->setObjectName(QStringLiteral("sidebar-heading"));
    heading->setContentsMargins(4, 0, 4, 0);
    boards->addWidget(heading);
    auto* newBoard = SVButton::withSymbolAndTitle(
        design_, QStringLiteral("plus"), QStringLiteral("New Board"), SVButton::Style::primary, [this] {
            // Calling an empty std::function throws, so each optional callback is tested first;
            // without one the click does nothing.
            if (onNewBoard_) onNewBoard_();
        });
    newBoard->setObjectName(QStringLiteral("sidebar-new-board"));
    newBoard->setAccessibleName(QStringLiteral("New Board"));
    newBoard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    boards->addWidget(newBoard);
    empty_->setObjectName(QStringLiteral("sidebar-empty"));
    empty_->setWordWrap(true);
    empty_->setContentsMargins(4, 4, 4, 0);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    boards->addWidget(empty_);
    boards->addWidget(list_, 1);
    // The stretch hands this block the column's spare height, which keeps the tour row, the
    // settings and the footer at the bottom even when there are few boards or none.
    column->addLayout(boards, 1);
    // Tops the gap up to 12. With the spacing set above this is 12 - 12 = 0; a column spacing of 8
    // would add 4.
    column->addSpacing(12 - column->spacing() > 0 ? 12 - column->spacing() : 0);

    // The tour row.
    tourRow_ =
        new RowButton(design_, QStringLiteral("lightbulb.fill"), 14, &SVTheme::accentBlue, QString(), false);
    tourRow_->setObjectName(QStringLiteral("sidebar-tour"));
    // The same call serves both captions, the one for resuming and the one for taking the tour
    // again; refreshTour changes the words and not the action.
    connect(tourRow_, &QAbstractButton::clicked, this, [this] { tour_.resumeTour(); });
    column->addWidget(tourRow_);

    // Settings and the logged events.
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setSpacing(4);
    auto* settings = new RowButton(design_, QStringLiteral("gearshape"), 14, &SVTheme::textSecondary,
                                   QStringLiteral("Settings"), false);
    settings->setObjectName(QStringLiteral("sidebar-settings"));
    settings->setAccessibleName(QStringLiteral("Settings"));
    // Replaces RowButton's expanding policy: the button stays as wide as its text at most, and the
    // stretch after it pushes the logged-events button to the right edge.
    settings->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (actions_.openSettings) actions_.openSettings();
    });
    settingsRow->addWidget(settings);
    settingsRow->addStretch(1);
    auto* analytics = new SymbolButton(design_, QStringLiteral("chart.bar.xaxis"), 14, 30);
    analytics->setObjectName(QStringLiteral("sidebar-logged-events"));
    analytics->setAccessibleName(QStringLiteral("Logged Events"));
    analytics->setToolTip(QStringLiteral("Logged Events"));
    connect(analytics, &QAbstractButton::clicked, this, [this] {
        if (actions_.openWindow) actions_.openWindow(QStringLiteral("logged-events"));
    });
    settingsRow->addWidget(analytics);
    column->addLayout(settingsRow);

    // The footer links, wrapping onto a second line when a large text size needs it (a dot
    // stays with the link it precedes).
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("sidebar-footer"));
    footer->setContentsMargins(8, 4, 8, 0);
    // fitWidth adds up the footer with this same spacing and the units' size hints. If the two
    // differ, the computed width no longer matches the line that is laid out.
    auto* flow = new FlowLayout(kFooterSpacing, 2, footer);
    flow->setContentsMargins(0, 0, 0, 0);
    bool first = true;
    for (const SupportLink& link : supportLinks()) {
        auto* unit = new QWidget;
        auto* unitRow = new QHBoxLayout(unit);
        unitRow->setContentsMargins(0, 0, 0, 0);
        unitRow->setSpacing(4);
        if (!first) {
            auto* dot = new ThemedLabel(design_, QStringLiteral("\u00B7"), TypographyToken::captionTertiary,
                                        &SVTheme::textTertiary);
            dot->setObjectName(QStringLiteral("sidebar-link-separator"));
            dot->setAccessibleName(QString());
            unitRow->addWidget(dot);
        }
        first = false;
        auto* button = new TextLinkButton(design_, QString::fromLatin1(link.label),
                                          TypographyToken::captionTertiary, &SVTheme::textTertiary);
        button->setFocusPolicy(Qt::TabFocus);
        button->setObjectName(QStringLiteral("sidebar-link-") + QString::fromLatin1(link.id));
        button->setAccessibleName(QString::fromLatin1(link.accessibilityLabel));
        button->setAccessibleDescription(QStringLiteral("Opens in your web browser"));
        button->setToolTip(QString::fromLatin1(link.accessibilityLabel));
        // The path pointer is copied into the handler because the loop's link is gone by the time
        // of a click; the text it points to is a literal and stays.
        connect(button, &QAbstractButton::clicked, this, [this, path = link.path] {
            const QUrl url = site(websiteBase_, path);
            if (!url.isValid()) return;  // a base that makes no address opens nothing
            if (actions_.openUrl) {
                actions_.openUrl(url);
            } else {
                QDesktopServices::openUrl(url);
            }
        });
        unitRow->addWidget(button);
        flow->addWidget(unit);
        footerUnits_.push_back(unit);
    }
    column->addWidget(footer);
    footer_ = footer;
    // This has to follow the loop and the assignment of footer_, since it reads the footer's
    // margins and the size hint of every unit.
    fitWidth();

    // Rows turn their callbacks into the model's operations.
    connect(list_, &BoardListView::openRequested, this, [this](const Uuid& id) {
        if (onOpenBoard_) onOpenBoard_(id);
    });
    connect(list_, &BoardListView::deleteRequested, this, &SidebarView::requestDelete);
    connect(list_, &BoardListView::toggleLockRequested, this, [this](const Uuid& id) {
        // The row hands over just an id, so the board is looked up at the moment of the click; if
        // the model does not find it, nothing is toggled.
        if (auto board = model_.board(id)) model_.toggleLock(*board);
    });
    connect(list_, &BoardListView::exportPdfRequested, this,
            [this](const Uuid& id) { exports_.exportMapPDF(id, std::nullopt); });
    connect(list_, &BoardListView::exportMarkdownRequested, this,
            [this](const Uuid& id) { exports_.exportMapMarkdown(id, std::nullopt); });
    connect(list_, &BoardListView::exportBoardRequested, this,
            [this](const Uuid& id) { exports_.exportBoardJSON(id); });

    connect(&model_, &SidebarViewModel::overlayChanged, this, &SidebarView::refreshOverlay);
    connect(&model_, &SidebarViewModel::boardsChanged, this, &SidebarView::refreshEmpty);
    connect(&tour_, &GuidedTour::changed, this, &SidebarView::refreshTour);
    // The signals tell of changes alone, so the present state is read once here. By now the
    // widgets sit in the column; showing one that had no parent yet would open it as a window of
    // its own.
    refreshTour();
    refreshEmpty();
    refreshOverlay();
}

// The child widgets and the row model belong to Qt's parent tree, so nothing is deleted by hand.
SidebarView::~SidebarView() = default;

void SidebarView::setLoadedBoardId(const std::optional<Uuid>& id) {
    rows_->setLoadedBoardId(id);
}

// Shows either the hint or the list, never both, as they share the same place under the button.
void SidebarView::refreshEmpty() {
    const bool none = model_.boards().empty();
    empty_->setVisible(none);
    list_->setVisible(!none);
}

// The row depends on where the tour stands. With 5 tips, index 2 and the tour dismissed, it offers
// to resume; index 2 without dismissal means it is running and hides the row; index 5 counts as
// finished, dismissed or not. With no tips the index is at the end too, so isAvailable() must
// decide whether the row appears.
void SidebarView::refreshTour() {
    const int tips = tour_.tipCount();
    const bool paused = tour_.isDismissed() && tour_.tipIndex() < tips;
    const bool finished = tour_.tipIndex() >= tips;
    // Absent while the tour runs, and where there is no tour.
    tourRow_->setVisible(tour_.isAvailable() && (paused || finished));
    if (paused) {
        tourRow_->setText(QStringLiteral("Resume tour \u00B7 ") + tour_.progressLabel());
        tourRow_->setToolTip(QStringLiteral("Continue the guided tour"));
    } else {
        tourRow_->setText(QStringLiteral("Take the tour"));
        tourRow_->setToolTip(QStringLiteral("Replay the guided tour"));
    }
    // Set after the caption and the tooltip, because both are read back here for screen readers.
    tourRow_->setAccessibleName(tourRow_->text());
    tourRow_->setAccessibleDescription(tourRow_->toolTip());
    tourRow_->updateGeometry();
    tourRow_->update();
}

// Compares what the model wants with whether an overlay exists and acts on a difference alone, so
// a repeated signal neither builds a second overlay nor restarts the fade.
void SidebarView::refreshOverlay() {
    const bool presented = model_.overlay().isPresented;
    if (presented && !overlay_) {
        // Made anew at every opening: the field takes the focus and rows fade in again.
        overlay_ = new SearchOverlay(design_, model_, onSelectResult_, [this] { model_.dismissOverlay(); });
        stack_->addWidget(overlay_);
        stack_->setCurrentWidget(overlay_);
        overlay_->field()->setFocus(Qt::OtherFocusReason);
        animateOverlay(true);
    } else if (!presented && overlay_) {
        SearchOverlay* leaving = overlay_;
        // Cleared before the pages change, so searchOverlay() and any further refresh already see
        // the overlay as closed.
        overlay_ = nullptr;
        stack_->setCurrentWidget(content_);
        // Removing a page from the stack neither hides nor deletes it, so both are done by hand
        // below.
        stack_->removeWidget(leaving);
        leaving->hide();
        // Deleted from the event loop and not at once: the dismissal can come from the overlay's
        // own callback, whose code would then still be running inside the deleted object.
        leaving->deleteLater();
        animateOverlay(false);
    }
}

// Fades the page that has just become current, from 0 to 1. The leaving page is not animated: it
// is already hidden when this runs.
void SidebarView::animateOverlay(bool in) {
    // The overlay slides in from the top edge and fades in; the content fades back when it goes.
    QWidget* moving = in ? static_cast<QWidget*>(overlay_) : content_;
    if (!moving) return;
    const auto token = design_.animation(overlayAnimation());
    // A hidden view is skipped as well, which covers the refresh made in the constructor. No
    // effect has been set at this point, so the page simply stands at full opacity.
    if (!token || !isVisible()) return;  // at once under reduce motion
    auto* effect = new QGraphicsOpacityEffect(moving);
    moving->setGraphicsEffect(effect);
    // The animation is a child of the page it moves, so an overlay deleted in mid-slide takes its
    // animation with it.
    auto* animation = new QVariantAnimation(moving);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(token->durationMs());
    animation->setEasingCurve(token->easingCurve());
    // The resting place is noted before the first step moves the page; every step is measured from
    // it, so rounding does not add up.
    const QPoint home = moving->pos();
    // A newer fade replaces (and deletes) this effect while this animation may still run.
    QPointer<QGraphicsOpacityEffect> guarded(effect);
    connect(animation, &QVariantAnimation::valueChanged, moving,
            [moving, guarded, home, in](const QVariant& v) {
                const qreal t = v.toReal();
                if (guarded) guarded->setOpacity(t);
                // The start lies a quarter of the height above the resting place. For a page 400
                // high the offset is 100 at t = 0, 50 at t = 0.5 and 0 at t = 1.
                if (in)
                    moving->move(home.x(), home.y() - static_cast<int>((1 - t) * moving->height() * 0.25));
            });
    // Puts the page exactly in place and drops the effect, so that it paints directly again. The
    // comparison leaves a newer fade's effect alone.
    connect(animation, &QVariantAnimation::finished, moving, [moving, guarded, home] {
        moving->move(home);
        if (guarded && moving->graphicsEffect() == guarded) moving->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Keeps a summary of the board for the alert. An id the model does not find clears any earlier
// request and opens nothing; a second request made before the alert opens replaces the first. The
// timer is bound to this view and does not fire once the view is gone.
void SidebarView::requestDelete(const Uuid& id) {
    pendingDelete_ = model_.board(id);
    if (!pendingDelete_) return;
    // The alert opens once the click that asked for it has been handled.
    QTimer::singleShot(0, this, &SidebarView::confirmPendingDelete);
}

void SidebarView::confirmPendingDelete() {
    if (!pendingDelete_) return;
    // A copy, because pendingDelete_ is cleared before the id is used for the deletion. The member
    // itself stays set while the alert is up, so pendingDeleteBoard() can tell which board is
    // being asked about.
    const BoardSummary board = *pendingDelete_;
    ConfirmationRequest request;
    request.title = QStringLiteral("Delete the board \u201C") + QString::fromStdString(board.title) +
                    QStringLiteral("\u201D and all of its concepts?");
    request.confirmText = QStringLiteral("Delete");
    request.cancelText = QStringLiteral("Cancel");
    request.destructive = true;
    const bool confirmed = confirmations_.confirm(this, request);
    // Cleared before deleteBoard, so whatever reacts to the deletion no longer finds a board
    // waiting.
    pendingDelete_.reset();  // however the alert was dismissed
    if (confirmed) model_.deleteBoard(board.id);
}

// The fill is read from the current theme at each paint and is what shows through while the
// overlay or the content fades in.
void SidebarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), design_.theme().sidebarBackground);
}

}  // namespace kelvra
