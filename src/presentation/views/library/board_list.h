#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

#include "presentation/viewmodels/workspace/sidebar_view_model.h"

class QMenu;

namespace kelvra {

class AnimatedValue;
class DesignEnvironment;

// The rows of the library, one per board of the model in its order, with what each row shows:
// whether the board is open as a tab, loaded on the canvas (active), locked (stored), locked
// with the lock in force (effectively), a purchased course. Rows are built as they scroll into
// view. Each row's identifier is "sidebar-board-" + its title (its delete button's
// "sidebar-delete-board-" + its title): boards with equal titles share them.
class BoardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        BoardIdRole = Qt::UserRole + 1,
        TitleRole,
        IsOpenRole,
        IsActiveRole,
        IsDurableLockedRole,
        EffectivelyLockedRole,
        IsPurchasedCourseRole,
        IdentifierRole,
        DeleteIdentifierRole,
        DeleteLabelRole,
    };

    explicit BoardListModel(SidebarViewModel& model, QObject* parent = nullptr);

    // The board loaded on the canvas (the active row), or none.
    void setLoadedBoardId(const std::optional<Uuid>& id);
    const std::optional<Uuid>& loadedBoardId() const { return loaded_; }
    const BoardSummary& board(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    int rowOf(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Rows of effectively locked boards cannot be renamed.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A rename: the draft trimmed, stored when it is not empty and differs from the title.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    void reload();
    void flagsChanged();

    SidebarViewModel& model_;
    std::vector<BoardSummary> rows_;
    std::optional<Uuid> loaded_;
};

// Draws a row: the lock and purchased marks, the title (larger while the board is open), the
// tinted background of the active row or the hover background, and the trash button at the
// trailing end (shown while the row is hovered or active, disabled while it is effectively
// locked or being renamed). The rename field ("sidebar-rename-board", placeholder "Board name")
// replaces the title; Return or leaving the field commits, Escape discards.
class BoardRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kContentHorizontal = 8;
    static constexpr int kContentVertical = 7;
    static constexpr int kMinRowHeight = 32;
    static constexpr int kItemSpacing = 8;
    static constexpr int kDeleteInset = 6;
    static constexpr int kDeleteGlyph = 12;
    static constexpr int kPartsSpacing = 4;

    explicit BoardRowDelegate(const DesignEnvironment& design, QObject* parent = nullptr);

    // Where the trash button and the title sit in a row's rectangle.
    static QRect deleteRect(const QRect& row);
    QRect titleRect(const QRect& row, const QModelIndex& index) const;
    // The row being renamed, or -1.
    int renamingRow() const { return renamingRow_; }
    // How far the hover background of `row` has faded in (the view sets it).
    std::function<qreal(int row)> hoverAmount;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void deleteClicked(int row);

private:
    const DesignEnvironment& design_;
    mutable int renamingRow_ = -1;
};

// The board list of the library: a lazily built list of BoardRowDelegate rows. A click opens the
// board (not while its row is being renamed), a double click renames it (not while it is
// effectively locked), the context menu offers the lock, the exports and the deletion.
class BoardListView : public QListView {
    Q_OBJECT
public:
    BoardListView(const DesignEnvironment& design, BoardListModel& rows, QWidget* parent = nullptr);

    BoardRowDelegate* rowDelegate() const { return delegate_; }
    BoardListModel& rows() const { return rows_; }
    // The row under the pointer, or -1.
    int hoveredRow() const { return hoveredRow_; }
    // Starts renaming a row (what a double click does); false for an effectively locked row.
    bool startRename(int row);
    // The context menu of a row: "Remove Lock…" or "Lock Board…", the three exports, "Delete
    // Board…" (exports and deletion disabled while the board is effectively locked).
    QMenu* makeRowMenu(int row, QWidget* parent);

signals:
    void openRequested(const Uuid& id);
    void deleteRequested(const Uuid& id);
    void toggleLockRequested(const Uuid& id);
    void exportPdfRequested(const Uuid& id);
    void exportMarkdownRequested(const Uuid& id);
    void exportBoardRequested(const Uuid& id);

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void setHoveredRow(int row);
    void syncSelection();

    const DesignEnvironment& design_;
    BoardListModel& rows_;
    BoardRowDelegate* delegate_;
    AnimatedValue* hover_;
    int hoveredRow_ = -1;
    QPoint lastReleaseAt_;
};

}  // namespace kelvra
