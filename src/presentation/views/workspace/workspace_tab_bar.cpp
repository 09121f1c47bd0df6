/*
 * Draws a row of tabs that mirrors the workspace's open boards and sends presses back to it. A tab
 * does not change its own active or hovered flag on input: it emits a signal, the bar passes that
 * to the workspace or records the hovered id, and refreshStates() pushes the flags back down.
 * tabs() looks up each id of order_ in tabs_, so syncTabs() must bring the two into step before
 * anything is laid out. Titles come separately from the title model and are first requested when
 * the bar is shown.
 */
#include "presentation/views/workspace/workspace_tab_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/workspace/tab_shape.h"

namespace kelvra {
namespace {

constexpr qreal kHoverFill = 0.5;        // the hovered tab's fill
constexpr qreal kCloseHoverFill = 0.65;  // the close button's circle under the pointer
constexpr qreal kNewTabHoverFill = 0.6;  // the "+" button's circle under the pointer
constexpr int kCloseGlyph = 8;
constexpr int kPlusGlyph = 14;
constexpr int kTitleSize = 12;

// A round button drawing a symbol over a circle that fades in under the pointer.
class CircleSymbolButton : public QAbstractButton {
public:
    CircleSymbolButton(const DesignEnvironment& design, QString symbol, int diameter, int glyph,
                       qreal hoverFill, ThemeColor restColor, ThemeColor hoverColor, QWidget* parent)
        : QAbstractButton(parent),
          design_(design),
          symbol_(std::move(symbol)),
          glyph_(glyph),
          hoverFill_(hoverFill),
          restColor_(restColor),
          hoverColor_(hoverColor),
          hover_(new AnimatedValue(design, this)) {
        setFixedSize(diameter, diameter);
        setCursor(Qt::PointingHandCursor);
        hover_->followHover(AnimationTokens::sidebarHover());
        followDesignEnvironment(design_, this, [this] { update(); });
    }
    // Reads the animation's target, not its current value, so the glyph changes colour at once
    // while the circle is still fading.
    bool isPointerOver() const { return hover_->target() > 0; }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The two factors multiply: a close button halfway through its fade asks for 0.65 × 0.5 =
        // 0.325 opacity.
        p.setBrush(withOpacity(t.hoverBackground, hoverFill_ * hover_->value()));
        p.drawEllipse(QRectF(rect()));
        const QColor glyphColor = isPointerOver() ? t.*hoverColor_ : t.*restColor_;
        const QPixmap glyph = SymbolIcon::pixmap(symbol_, glyph_, glyphColor, devicePixelRatioF());
        // Centres the glyph by its logical size: 8 in an 18-wide button starts at 5.
        p.drawPixmap(QPointF((width() - glyph_) / 2.0, (height() - glyph_) / 2.0), glyph);
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(t.accentBlue, 1.5));
            // The 1.5-wide pen reaches 0.75 to each side of its line, so an inset of 1 keeps the
            // ring inside the widget.
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    const DesignEnvironment& design_;
    QString symbol_;
    int glyph_;
    qreal hoverFill_;
    // Pointers to theme members rather than colours: they are resolved on each paint, so a theme
    // change needs only a repaint.
    ThemeColor restColor_, hoverColor_;
    AnimatedValue* hover_;
};

// A tab to accessibility: one page tab (its close button left out), named by its title,
// selected while active, pressed to activate, with the action "Close Tab".
class TabAccessible : public QAccessibleWidget {
public:
    explicit TabAccessible(WorkspaceTab* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    // QAccessibleWidget would report the close button as a child widget; these three overrides
    // must agree that there is none.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return tab()->label();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        // Starting from the base state keeps what Qt already reports, such as focus and disabled.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tab()->isActive();
        return s;
    }
    QStringList actionNames() const override {
        return {pressAction(), QString::fromLatin1(WorkspaceTab::kCloseTabText)};
    }
    // Both actions take the same signals as the pointer does, clicked and closeRequested, so the
    // bar needs no separate handling. Other names are ignored.
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            tab()->click();
        } else if (name == QLatin1String(WorkspaceTab::kCloseTabText)) {
            tab()->requestClose();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts nothing but a WorkspaceTab.
    WorkspaceTab* tab() const { return static_cast<WorkspaceTab*>(widget()); }
};

// Qt may ask this about any object in the application; nullptr leaves those that are not tabs to
// the other factories.
QAccessibleInterface* tabAccessibleFactory(const QString&, QObject* object) {
    if (auto* tab = qobject_cast<WorkspaceTab*>(object)) return new TabAccessible(tab);
    return nullptr;
}

}  // namespace

WorkspaceTab::WorkspaceTab(const DesignEnvironment& design, const Uuid& boardId, QWidget* parent)
    : QAbstractButton(parent),
      design_(design),
      boardId_(boardId),
      close_(new CircleSymbolButton(design, QStringLiteral("xmark"), kCloseButtonSize, kCloseGlyph,
                                    kCloseHoverFill, &SVTheme::textTertiary, &SVTheme::textPrimary, this)),
      activeAmount_(new AnimatedValue(design, this)),
      hoverAmount_(new AnimatedValue(design, this)) {
    // A static local is initialised once, so the first tab installs the factory and later tabs do
    // not install it again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tabAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("board-tab-") + QString::fromStdString(boardId.toString()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kHeight);
    close_->setObjectName(QStringLiteral("board-tab-close-") + QString::fromStdString(boardId.toString()));
    // Keeps each tab a single keyboard stop.
    close_->setFocusPolicy(Qt::NoFocus);
    // A new tab is neither active nor hovered. Hiding the button explicitly also keeps it from
    // appearing when the tab itself is shown.
    close_->hide();
    connect(close_, &QAbstractButton::clicked, this, &WorkspaceTab::closeRequested);
    followDesignEnvironment(design_, this, [this] { update(); });
    // Needed here for the fallback label: setTitle() returns early while the title stays unset.
    refreshText();
}

QString WorkspaceTab::label() const {
    // Only an unset title falls back; an empty one is returned as it is.
    return title_ ? *title_ : QString::fromLatin1(kUntitledLabel);
}

void WorkspaceTab::refreshText() {
    setPlainToolTip(this, label());
    setAccessibleName(label());
    update();
}

void WorkspaceTab::setTitle(const std::optional<QString>& title) {
    if (title == title_) return;
    title_ = title;
    refreshText();
}

void WorkspaceTab::setActive(bool active) {
    if (active == active_) return;
    // Must be set before showsClose() is asked below, since that reads the flag.
    active_ = active;
    activeAmount_->animateTo(active ? 1 : 0, AnimationTokens::tabSwitch());
    close_->setVisible(showsClose());
    QAccessible::State changed;
    // Marks which state changed, not its new value, so it is true on deactivation too; the value
    // itself comes from TabAccessible::state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

// Called by the bar, which holds the one hovered id; the tab's own enter and leave events only
// emit signals.
void WorkspaceTab::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    hoverAmount_->animateTo(hovered ? 1 : 0, AnimationTokens::sidebarHover());
    close_->setVisible(showsClose());
    update();
}

int WorkspaceTab::titleLeft() const {
    // Gives 8 + 18 + 4 = 30 with the close button and 8 without. The title jumps between the two
    // at once, while the fill fades.
    return kHorizontalPadding + (showsClose() ? kCloseButtonSize + kSpacing : 0);
}

QMenu* WorkspaceTab::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("board-tab-menu"));
    QAction* close = menu->addAction(QString::fromLatin1(kCloseTabText));
    close->setObjectName(QStringLiteral("board-tab-menu-close"));
    // With the tab as receiver, the connection ends if the tab is destroyed before the menu.
    connect(close, &QAction::triggered, this, &WorkspaceTab::closeRequested);
    return menu;
}

void WorkspaceTab::resizeEvent(QResizeEvent* e) {
    close_->move(kHorizontalPadding, (height() - kCloseButtonSize) / 2);
    QAbstractButton::resizeEvent(e);
}

void WorkspaceTab::enterEvent(QEnterEvent* e) {
    emit pointerEntered();
    QAbstractButton::enterEvent(e);
}

void WorkspaceTab::leaveEvent(QEvent* e) {
    emit pointerLeft();
    QAbstractButton::leaveEvent(e);
}

void WorkspaceTab::contextMenuEvent(QContextMenuEvent* e) {
    // popup() returns at once, so the menu has to live on the heap and delete itself on closing.
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void WorkspaceTab::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = TabShape{kCornerRadius}.path(QRectF(rect()));
    // Invisible at rest, the hover tint under the pointer, the input colour while active.
    const QColor hover = withOpacity(t.hoverBackground, kHoverFill * hoverAmount_->value());
    const QColor fill = blendColors(hover, t.inputBackground, activeAmount_->value());
    if (fill.alpha() > 0) p.fillPath(shape, fill);

    // Until a title is set nothing is written on the tab, although its tooltip and accessible name
    // already show the fallback label.
    if (title_) {
        // The title grows with the text scale, as far as one line fits the tab.
        const double size = std::min(kTitleSize * design_.accessibility().textScale(), kHeight * 0.6);
        // The size stops growing at 30 × 0.6 = 18, reached at a text scale of 1.5.
        const QFont font = Typography::system(size, active_ ? QFont::DemiBold : QFont::Normal);
        p.setFont(font);
        p.setPen(active_ ? t.textAccent : t.textSecondary);
        const int left = titleLeft();
        // A 48-wide tab with its close button leaves 48 − 30 − 8 = 10 for text; the lower bound
        // stops a narrower one from giving a negative width.
        const QRect textRect(left, 0, std::max(0, width() - left - kHorizontalPadding), height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(*title_, Qt::ElideRight, textRect.width()));
    }
    if (hasFocus()) {
        p.setPen(QPen(t.accentBlue, 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset at the left, top and right so the stroke is not clipped there; the bottom stays
        // flush with the tab's edge.
        p.drawPath(TabShape{kCornerRadius}.path(QRectF(rect()).adjusted(1, 1, -1, 0)));
    }
}

// newTab_ is a child of row_, so row_ must be declared before it in the class. row_ starts without
// a parent and passes to the scroll area in setWidget().
WorkspaceTabBar::WorkspaceTabBar(const DesignEnvironment& design, WorkspaceManager& workspace,
                                 WorkspaceTabModel& titles, QWidget* parent)
    : QWidget(parent),
      design_(design),
      workspace_(workspace),
      titles_(titles),
      scroll_(new QScrollArea(this)),
      row_(new QWidget),
      newTab_(new CircleSymbolButton(design, QStringLiteral("plus"), kNewTabButtonSize, kPlusGlyph,
                                     kNewTabHoverFill, &SVTheme::textSecondary, &SVTheme::textSecondary,
                                     row_)) {
    setObjectName(QStringLiteral("workspace-tab-bar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The tabs and "+" are the stops; the strip that scrolls them is none.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // Hidden bars still keep their range and value, which eventFilter() uses to scroll.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout() sizes the row itself; a resizable widget would be stretched or squeezed to the
    // viewport instead.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    row_->setAutoFillBackground(false);
    scroll_->setWidget(row_);
    // Wheel events reach the viewport, not this widget, hence the filter.
    scroll_->viewport()->installEventFilter(this);

    newTab_->setObjectName(QStringLiteral("new-board-tab"));
    newTab_->setAccessibleName(QStringLiteral("New board"));
    newTab_->setToolTip(QStringLiteral("New board"));
    newTab_->setFocusPolicy(Qt::TabFocus);
    // The result and any failure are the workspace's business; the strip follows its lists.
    connect(newTab_, &QAbstractButton::clicked, this, [this] { workspace_.openNew(); });

    // Tabs are made before titles are requested, so a title change that follows finds them in
    // tabs_.
    connect(&workspace_, &WorkspaceManager::openBoardIdsChanged, this, [this] {
        syncTabs();
        refreshTitles();
    });
    // Activation changes no widths, so no relayout is needed.
    connect(&workspace_, &WorkspaceManager::activeBoardIdChanged, this, [this] {
        refreshStates();
        scrollToActive();
    });
    connect(&titles_, &WorkspaceTabModel::boardTitlesChanged, this, [this] {
        // A board absent from the model's titles goes back to the fallback label rather than
        // keeping its old title.
        for (auto& [id, tab] : tabs_) {
            auto it = titles_.boardTitles().find(id);
            tab->setTitle(it == titles_.boardTitles().end()
                              ? std::nullopt
                              : std::optional<QString>(QString::fromStdString(it->second)));
        }
    });
    // The signals report only later changes, so the boards already open are picked up here.
    syncTabs();
}

double WorkspaceTabBar::tabWidth(double offered, int tabs) {
    if (tabs <= 0) return 0;
    // A strip 1000 wide leaves 964 for tabs: 4 tabs would get 241 and are held to 220, 10 get
    // 96.4, and 30 would get about 32 and are raised to 48.
    return std::max(kMinTabWidth, std::min(kMaxTabWidth, std::max(0.0, offered - kNewTabSlotWidth) / tabs));
}

std::vector<WorkspaceTab*> WorkspaceTabBar::tabs() const {
    std::vector<WorkspaceTab*> out;
    // at() throws for an id without a tab, so this may be called only once syncTabs() has filled
    // the map for the current order.
    for (const Uuid& id : order_) out.push_back(tabs_.at(id));
    return out;
}

WorkspaceTab* WorkspaceTabBar::tab(const Uuid& boardId) const {
    auto it = tabs_.find(boardId);
    return it == tabs_.end() ? nullptr : it->second;
}

QSize WorkspaceTabBar::sizeHint() const {
    // The width at which every tab reaches its maximum: 3 tabs ask for 660 + 36 = 696.
    return QSize(static_cast<int>(std::ceil(order_.size() * kMaxTabWidth)) + kNewTabSlotWidth, kHeight);
}

QSize WorkspaceTabBar::minimumSizeHint() const {
    // Leaves the tabs out, so many open boards do not force the window wider; the row scrolls
    // instead.
    return QSize(kNewTabSlotWidth, kHeight);
}

void WorkspaceTabBar::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A widget can be shown many times; only the first show loads from here.
    if (!titlesRequested_) {
        titlesRequested_ = true;
        titles_.loadTitles(workspace_.openBoardIds());
    }
}

void WorkspaceTabBar::refreshTitles() {
    // Changes before the first show are skipped, as that show requests the whole current list.
    if (titlesRequested_) titles_.loadTitles(workspace_.openBoardIds());
}

void WorkspaceTabBar::syncTabs() {
    order_ = workspace_.openBoardIds();
    // Tabs are kept by board, so each keeps its own state while others come and go.
    for (auto it = tabs_.begin(); it != tabs_.end();) {
        if (std::find(order_.begin(), order_.end(), it->first) == order_.end()) {
            // Clears the id along with its tab, so hoveredBoardId() does not name a board that has
            // gone.
            if (hovered_ == it->first) hovered_.reset();
            // The tab's own close signal may still be on the call stack, so deletion waits for the
            // event loop; hide() takes it off the screen now.
            it->second->deleteLater();
            it->second->hide();
            // erase() returns the next entry; advancing the erased iterator would be invalid.
            it = tabs_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Uuid& id : order_) {
        if (tabs_.contains(id)) continue;
        auto* tab = new WorkspaceTab(design_, id, row_);
        auto known = titles_.boardTitles().find(id);
        if (known != titles_.boardTitles().end()) tab->setTitle(QString::fromStdString(known->second));
        // The id is captured by copy: the loop variable refers into order_, which the next sync
        // replaces.
        connect(tab, &QAbstractButton::clicked, this, [this, id] {
            workspace_.activate(id);
            emit boardTabPressed(id);
        });
        connect(tab, &WorkspaceTab::closeRequested, this, [this, id] { workspace_.close(id); });
        connect(tab, &WorkspaceTab::pointerEntered, this, [this, id] { setHovered(id); });
        connect(tab, &WorkspaceTab::pointerLeft, this, [this, id] {
            // Only while it still names this tab: a quick move to the next tab keeps the newer one.
            if (hovered_ == id) setHovered(std::nullopt);
        });
        // A child added to a parent that is already visible stays hidden until shown.
        tab->show();
        tabs_.emplace(id, tab);
    }
    // Keyboard focus follows the tab order.
    QWidget* previous = nullptr;
    for (WorkspaceTab* tab : tabs()) {
        // Chains neighbours in pairs: A to B, B to C, then C to the "+" button.
        if (previous) setTabOrder(previous, tab);
        previous = tab;
    }
    if (previous) setTabOrder(previous, newTab_);
    refreshStates();
    // The number of tabs decides their width, so existing tabs move as well.
    relayout();
}

void WorkspaceTabBar::refreshStates() {
    for (auto& [id, tab] : tabs_) {
        // An unset active or hovered id equals no tab's id, which clears the flag everywhere. The
        // setters ignore unchanged values, so only affected tabs animate.
        tab->setActive(workspace_.activeBoardId() == id);
        tab->setHovered(hovered_ == id);
    }
}

void WorkspaceTabBar::setHovered(const std::optional<Uuid>& id) {
    if (id == hovered_) return;
    hovered_ = id;
    refreshStates();
}

void WorkspaceTabBar::relayout() {
    const double w = currentTabWidth();
    const std::vector<WorkspaceTab*> ordered = tabs();
    // Fractional widths are spread over whole pixels so the row ends exactly at n × w.
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        // Each edge is rounded from its exact position, so one tab's right is the next one's left.
        // At w = 96.4 the edges are 0, 96, 193 and 289, giving widths of 96, 97 and 96.
        const int left = static_cast<int>(std::lround(static_cast<double>(i) * w));
        const int right = static_cast<int>(std::lround(static_cast<double>(i + 1) * w));
        ordered[i]->setGeometry(left, kHeight - WorkspaceTab::kHeight, right - left, WorkspaceTab::kHeight);
    }
    const int tabsEnd = static_cast<int>(std::lround(static_cast<double>(ordered.size()) * w));
    const int slotTop = kHeight - WorkspaceTab::kHeight;
    // Centres the button in its slot: (36 − 28) / 2 = 4 from the last tab and (30 − 28) / 2 = 1
    // below the slot's top.
    newTab_->move(tabsEnd + (kNewTabSlotWidth - kNewTabButtonSize) / 2,
                  slotTop + (WorkspaceTab::kHeight - kNewTabButtonSize) / 2);
    // Once the row is wider than the viewport, the difference becomes the scroll range.
    row_->resize(tabsEnd + kNewTabSlotWidth, kHeight);
    scroll_->setGeometry(rect());
}

void WorkspaceTabBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

void WorkspaceTabBar::scrollToActive() {
    if (!workspace_.activeBoardId()) return;
    // Does nothing if the active board has no tab yet. Zero margins scroll just far enough to show
    // the whole tab.
    if (WorkspaceTab* active = tab(*workspace_.activeBoardId())) scroll_->ensureWidgetVisible(active, 0, 0);
}

bool WorkspaceTabBar::eventFilter(QObject* watched, QEvent* event) {
    // A vertical wheel scrolls the row sideways.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas are used where the device supplies them; otherwise a usual wheel notch of
        // 120 becomes 30 pixels.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 4 : wheel->pixelDelta();
        // The larger axis wins, so a sideways swipe works too; a tie goes to the vertical one.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        // Subtracting makes a positive delta move towards the first tab, and setValue() clamps at
        // both ends.
        scroll_->horizontalScrollBar()->setValue(scroll_->horizontalScrollBar()->value() - step);
        // Consumes the event even at the end of the range, so the scroll area does not handle it
        // again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvra
