#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

#include "shared/uuid.h"

class QMenu;
class QScrollArea;

namespace kelvra {

class AnimatedValue;
class DesignEnvironment;
class WorkspaceManager;
class WorkspaceTabModel;

// One board tab: the close button (only while the tab is active or under the pointer) and the
// title on one line, over a TabShape that is filled while the tab is active or hovered. The
// whole tab is one button that brings its board to the front. To accessibility it is one page
// tab named by its title ("Board" until the titles are loaded), selected while active, with the
// action "Close Tab". Object name "board-tab-" + the board id.
class WorkspaceTab : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kSpacing = 4;
    static constexpr int kCloseButtonSize = 18;
    static constexpr qreal kCornerRadius = 10;
    static constexpr const char* kCloseTabText = "Close Tab";
    static constexpr const char* kUntitledLabel = "Board";

    WorkspaceTab(const DesignEnvironment& design, const Uuid& boardId, QWidget* parent = nullptr);

    const Uuid& boardId() const { return boardId_; }
    const std::optional<QString>& title() const { return title_; }
    void setTitle(const std::optional<QString>& title);
    bool isActive() const { return active_; }
    void setActive(bool active);
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    // Active or hovered.
    bool showsClose() const { return active_ || hovered_; }
    QAbstractButton* closeButton() const { return close_; }
    // The title, or "Board" while it is not known: the tooltip and the spoken name.
    QString label() const;
    // Where the title starts, from the tab's left edge.
    int titleLeft() const;
    // The context menu: "Close Tab".
    QMenu* makeContextMenu(QWidget* parent);
    void requestClose() { emit closeRequested(); }

signals:
    void closeRequested();
    void pointerEntered();
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    void refreshText();

    const DesignEnvironment& design_;
    Uuid boardId_;
    std::optional<QString> title_;
    bool active_ = false;
    bool hovered_ = false;
    QAbstractButton* close_;
    AnimatedValue* activeAmount_;
    AnimatedValue* hoverAmount_;
};

// The row of board tabs in the main window's top bar, 32 high: one tab per open board in the
// workspace's order, then the circular "+" button (object name "new-board-tab") that creates a
// board. Every tab is tabWidth() wide; when the tabs at their 48-pixel minimum do not fit, the
// row scrolls sideways. Clicking a tab activates its board, its close button (or context menu,
// or accessibility action) closes it. The tab titles are loaded when the strip is first shown
// and again whenever the open boards change.
class WorkspaceTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr int kNewTabSlotWidth = 36;
    static constexpr int kNewTabButtonSize = 28;
    static constexpr double kMinTabWidth = 48;
    static constexpr double kMaxTabWidth = 220;

    // The models must outlive the strip.
    WorkspaceTabBar(const DesignEnvironment& design, WorkspaceManager& workspace, WorkspaceTabModel& titles,
                    QWidget* parent = nullptr);

    // The width of every tab when `offered` is the strip's width: max(48, min(220, max(0, offered −
    // 36) ÷ tabs)); 0 without tabs.
    static double tabWidth(double offered, int tabs);
    double currentTabWidth() const { return tabWidth(width(), static_cast<int>(order_.size())); }

    // The tabs in their order.
    std::vector<WorkspaceTab*> tabs() const;
    WorkspaceTab* tab(const Uuid& boardId) const;
    QAbstractButton* newTabButton() const { return newTab_; }
    const std::optional<Uuid>& hoveredBoardId() const { return hovered_; }
    QScrollArea* scrollArea() const { return scroll_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A board's tab was pressed, the active one included (after it was made active): whoever
    // shows another page over the board takes it away.
    void boardTabPressed(const kelvra::Uuid& boardId);

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncTabs();
    void refreshStates();
    void refreshTitles();
    void relayout();
    void setHovered(const std::optional<Uuid>& id);
    void scrollToActive();

    const DesignEnvironment& design_;
    WorkspaceManager& workspace_;
    WorkspaceTabModel& titles_;
    QScrollArea* scroll_;
    QWidget* row_;
    QAbstractButton* newTab_;
    std::vector<Uuid> order_;
    std::map<Uuid, WorkspaceTab*> tabs_;
    std::optional<Uuid> hovered_;
    bool titlesRequested_ = false;
};

}  // namespace kelvra
