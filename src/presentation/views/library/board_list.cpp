/*
 * Shows the boards as a flat, custom-painted list in which a row can be opened, renamed, deleted
 * or given a context menu. The model turns board summaries and lock, open and active state into
 * roles; the delegate paints from those roles and hosts the rename field; the view turns mouse and
 * keyboard input into signals that carry a board id. Board changes reset the model, while flag
 * changes emit dataChanged, and the view realigns its selection after both. The row being renamed
 * lives in the delegate, the hovered row in the view, and painting depends on both.
 */
#include "presentation/views/library/board_list.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/workspace/board_lock_gate.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/qt_text.h"

namespace kelvra {
namespace {

// Both glyph sizes are used by titleRect() and paint(), so the title starts just past the icons
// that are drawn.
constexpr int kLockGlyph = 10;
constexpr int kBagGlyph = 9;
constexpr qreal kActiveTint = 0.14;
constexpr qreal kDisabledOpacity = 0.35;
constexpr int kRowRadius = 8;

const Animation& rowHoverAnimation() {
    static const Animation token{Animation::Curve::easeInOut, 0.1};
    return token;
}

using qt_text::q;

}  // namespace

BoardListModel::BoardListModel(SidebarViewModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    // A changed board list may add, remove or reorder rows and needs a full reset. Open and lock
    // changes leave the rows in place, so they go through flagsChanged(), which keeps the row
    // numbers valid.
    connect(&model_, &SidebarViewModel::boardsChanged, this, &BoardListModel::reload);
    connect(&model_.workspaceManager(), &WorkspaceManager::openBoardIdsChanged, this,
            &BoardListModel::flagsChanged);
    connect(&model_.locks(), &BoardLockGate::locksChanged, this, &BoardListModel::flagsChanged);
    // The signals report later changes, so the initial rows are loaded here.
    reload();
}

void BoardListModel::reload() {
    beginResetModel();
    rows_ = model_.boards();
    endResetModel();
}

// Announces the whole range without naming roles, so views reread everything: with 3 rows it
// covers rows 0 to 2. An empty list is skipped because it has no first or last index to send.
void BoardListModel::flagsChanged() {
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

void BoardListModel::setLoadedBoardId(const std::optional<Uuid>& id) {
    if (id == loaded_) return;
    // Stored before the notification, because the view's dataChanged handler reads the loaded
    // board to place the selection.
    loaded_ = id;
    flagsChanged();
}

// Linear search by id; -1 means the board is not in the list, which syncSelection() takes as
// nothing to select.
int BoardListModel::rowOf(const Uuid& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

int BoardListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent reports 0, as Qt expects of a flat list.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BoardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const BoardSummary& b = rows_[static_cast<std::size_t>(index.row())];
    // The effective lock comes from the view model and can differ from the stored isLocked flag,
    // which is why the two have separate roles. Painting, editing and most menu items follow the
    // effective one.
    const bool locked = model_.isEffectivelyLocked(b);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case TitleRole:
            return q(b.title);
        case BoardIdRole:
            return q(b.id.toString());
        case IsOpenRole:
            return model_.workspaceManager().isOpen(b.id);
        case IsActiveRole:
            // With no loaded board the empty optional compares unequal to every id, so no row is
            // active.
            return loaded_ == b.id;
        case IsDurableLockedRole:
            return b.isLocked;
        case EffectivelyLockedRole:
            return locked;
        case IsPurchasedCourseRole:
            return b.isPurchasedCourse;
        // The identifiers below are built from the title, so they change with a rename;
        // BoardIdRole is the one tied to the board itself.
        case IdentifierRole:
            return QStringLiteral("sidebar-board-") + q(b.title);
        case DeleteIdentifierRole:
            return QStringLiteral("sidebar-delete-board-") + q(b.title);
        case DeleteLabelRole:
            return QStringLiteral("Delete board ") + q(b.title);
        case Qt::AccessibleTextRole:
            return locked ? QStringLiteral("Locked board ") + q(b.title) : q(b.title);
        case Qt::AccessibleDescriptionRole:
            return locked ? QStringLiteral("Authenticate to open this board")
                          : QStringLiteral("Open this board. Double-click to rename.");
        case Qt::ToolTipRole:
            return plainToolTip(q(b.title));
        default:
            return {};
    }
}

Qt::ItemFlags BoardListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    // Editability is withheld from effectively locked boards, and startRename() relies on this
    // flag to refuse them.
    if (index.isValid() && !model_.isEffectivelyLocked(board(index.row()))) f |= Qt::ItemIsEditable;
    return f;
}

// The delegate's setModelData() ends up here when a rename is committed. The row data is not
// altered here; a new title reaches the list through reload().
bool BoardListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    const BoardSummary& b = board(index.row());
    const std::optional<std::string> title =
        SidebarViewModel::renamedTitle(value.toString().toStdString(), b.title);
    if (!title) return false;  // empty or unchanged: nothing is stored
    model_.renameBoard(b.id, *title);
    return true;
}

BoardRowDelegate::BoardRowDelegate(const DesignEnvironment& design, QObject* parent)
    : QStyledItemDelegate(parent), design_(design) {}

// Square at the row's right edge, centred vertically. QRect::right() is the last pixel inside,
// hence the + 1: for a row spanning x 0 to 199 and a side of 20, the square covers 180 to 199.
// Painting and hit testing share this, so the clickable area matches the drawn button.
QRect BoardRowDelegate::deleteRect(const QRect& row) {
    const int side = kDeleteGlyph + 2 * kDeleteInset;
    return QRect(row.right() + 1 - side, row.top() + (row.height() - side) / 2, side, side);
}

// The space left for the title once the icons, the trash button and the padding are taken off. The
// rename field is placed from the same rectangle, so it lands over the text it replaces. The width
// is clamped to 0 for very narrow rows.
QRect BoardRowDelegate::titleRect(const QRect& row, const QModelIndex& index) const {
    int left = row.left() + kContentHorizontal;
    if (index.data(BoardListModel::EffectivelyLockedRole).toBool()) left += kLockGlyph + kItemSpacing;
    if (index.data(BoardListModel::IsPurchasedCourseRole).toBool()) left += kBagGlyph + kItemSpacing;
    const int right = deleteRect(row).left() - kPartsSpacing - kContentHorizontal;
    return QRect(left, row.top(), std::max(0, right - left), row.height());
}

QSize BoardRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every row is as tall as the taller title style, so the list can lay rows out uniformly.
    const int text = std::max(QFontMetrics(design_.font(TypographyToken::title3)).height(),
                              QFontMetrics(design_.font(TypographyToken::body)).height());
    return QSize(option.rect.width(), std::max(kMinRowHeight, text + 2 * kContentVertical));
}

void BoardRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const SVTheme& t = design_.theme();
    const QRect row = option.rect;
    const bool active = index.data(BoardListModel::IsActiveRole).toBool();
    const bool open = index.data(BoardListModel::IsOpenRole).toBool();
    const bool locked = index.data(BoardListModel::EffectivelyLockedRole).toBool();
    const bool purchased = index.data(BoardListModel::IsPurchasedCourseRole).toBool();
    // renamingRow_ is -1 when no editor is open, which matches no real row.
    const bool renaming = renamingRow_ == index.row();
    const qreal hover = hoverAmount ? hoverAmount(index.row()) : 0;
    // The painter is shared with the other rows, so the font, pen and opacity set below must not
    // outlast this call.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // The content area's background: the active tint first, else the hover colour.
    QRect content = row;
    // The background stops short of the trash button. The extra - 1 is there because setRight()
    // takes the last pixel included.
    content.setRight(deleteRect(row).left() - kPartsSpacing - 1);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(content), kRowRadius, kRowRadius);
    if (active) {
        p->fillPath(shape, withOpacity(t.accentBlue, kActiveTint));
    } else if (hover > 0) {
        // The hover amount serves as the opacity, so the colour fades in as the animation runs
        // from 0 to 1.
        p->fillPath(shape, withOpacity(t.hoverBackground, hover));
    }
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(t.accentBlue, 1.5));
        p->drawPath(shape);
    }

    int x = row.left() + kContentHorizontal;
    const int midY = row.top() + row.height() / 2;
    if (locked) {
        p->drawPixmap(QPointF(x, midY - kLockGlyph / 2.0),
                      SymbolIcon::pixmap(QStringLiteral("lock.fill"), kLockGlyph, t.textSecondary,
                                         p->device()->devicePixelRatioF()));
        x += kLockGlyph + kItemSpacing;
    }
    // x is not advanced after this icon, since the title takes its position from titleRect(),
    // which counts both icons.
    if (purchased) {
        p->drawPixmap(QPointF(x, midY - kBagGlyph / 2.0),
                      SymbolIcon::pixmap(QStringLiteral("bag.fill"), kBagGlyph, t.textSecondary,
                                         p->device()->devicePixelRatioF()));
    }
    // The title is left out during a rename, when the editor sits in its place.
    if (!renaming) {
        const QFont font = design_.font(open ? TypographyToken::title3 : TypographyToken::body);
        const QRect title = titleRect(row, index);
        p->setFont(font);
        p->setPen(t.textPrimary);
        p->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(index.data(BoardListModel::TitleRole).toString(),
                                                  Qt::ElideRight, title.width()));
    }

    // The trash button: seen while the row is hovered or active, dimmed while disabled.
    const bool hovered = (option.state & QStyle::State_MouseOver) || hover > 0;
    if (hovered || active) {
        p->setOpacity(locked || renaming ? kDisabledOpacity : 1.0);
        const QRect trash = deleteRect(row);
        p->drawPixmap(QPointF(trash.left() + kDeleteInset, trash.top() + kDeleteInset),
                      SymbolIcon::pixmap(QStringLiteral("trash"), kDeleteGlyph, t.errorRed,
                                         p->device()->devicePixelRatioF()));
    }
    p->restore();
}

QWidget* BoardRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("sidebar-rename-board"));
    field->setAccessibleName(QStringLiteral("Board name"));
    field->setPlaceholderText(QStringLiteral("Board name"));
    svFont(design_, field, TypographyToken::body);
    // Marks the row as renaming until destroyEditor() resets it. Meanwhile its title is not
    // painted, its trash button is disabled and clicks on it do not open the board.
    renamingRow_ = index.row();
    return field;
}

void BoardRowDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    renamingRow_ = -1;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void BoardRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* field = static_cast<QLineEdit*>(editor);
    // Set once, when renaming starts: the draft is the current title.
    if (field->property("kelvraDraftSet").toBool()) return;
    // Qt calls setEditorData() again when dataChanged covers the row, for instance after a lock
    // change, and that would overwrite what the user has typed. The mark sits on the editor
    // itself, so the next rename starts without it.
    field->setProperty("kelvraDraftSet", true);
    field->setText(index.data(BoardListModel::TitleRole).toString());
    field->selectAll();
}

void BoardRowDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
}

// Widens the title area by 2 pixels on each side and keeps the field inside the row: in a row 34
// high, a field that wants 40 gets 32 and starts 1 pixel down.
void BoardRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    QRect title = titleRect(option.rect, index);
    const int height = std::min(option.rect.height() - 2, editor->sizeHint().height());
    editor->setGeometry(title.left() - 2, option.rect.top() + (option.rect.height() - height) / 2,
                        title.width() + 4, height);
}

// Handles the painted trash button, which is not a widget. Press, release and double-click inside
// it are consumed, but the delete signal is sent only for a left-button release on a row that is
// neither locked nor being renamed.
bool BoardRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (deleteRect(option.rect).contains(mouse->position().toPoint())) {
            const bool enabled =
                !index.data(BoardListModel::EffectivelyLockedRole).toBool() && renamingRow_ != index.row();
            if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && enabled)
                emit deleteClicked(index.row());
            return true;  // the trash area never opens or renames the board
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

BoardListView::BoardListView(const DesignEnvironment& design, BoardListModel& rows, QWidget* parent)
    : QListView(parent),
      design_(design),
      rows_(rows),
      delegate_(new BoardRowDelegate(design, this)),
      hover_(new AnimatedValue(design, viewport())) {
    setObjectName(QStringLiteral("sidebar-boards"));
    setAccessibleName(QStringLiteral("Boards"));
    setModel(&rows_);
    setItemDelegate(delegate_);
    // Lets Qt measure one row and reuse its size, which holds because the delegate's height does
    // not depend on the row.
    setUniformItemSizes(true);
    // Without tracking, move events arrive only while a button is held, and hover would not follow
    // the pointer.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt starts no edits by itself; renaming goes through startRename(), which checks the lock
    // first.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Just the hovered row gets the animated value, so the row the pointer leaves drops to 0 at
    // once.
    delegate_->hoverAmount = [this](int row) { return row == hoveredRow_ ? hover_->value() : 0.0; };

    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || delegate_->renamingRow() == index.row()) return;
        // A click on the trash button is the button's.
        if (BoardRowDelegate::deleteRect(visualRect(index)).contains(lastReleaseAt_)) return;
        emit openRequested(rows_.board(index.row()).id);
    });
    connect(delegate_, &BoardRowDelegate::deleteClicked, this,
            [this](int row) { emit deleteRequested(rows_.board(row).id); });
    // After a reset the old hovered row number may belong to another board, and the selection is
    // gone. Being connected after setModel(), this runs once the view has done its own reset.
    connect(&rows_, &QAbstractItemModel::modelReset, this, [this] {
        setHoveredRow(-1);
        syncSelection();
    });
    connect(&rows_, &QAbstractItemModel::dataChanged, this, [this] { syncSelection(); });
    syncSelection();
    followDesignEnvironment(design_, this, [this] {
        // Row heights follow the text scale.
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
}

void BoardListView::syncSelection() {
    // The selection is the active row, so assistive technology reads it as selected; the user
    // never selects rows (a click opens the board).
    const int active = rows_.loadedBoardId() ? rows_.rowOf(*rows_.loadedBoardId()) : -1;
    if (active >= 0) {
        selectionModel()->select(rows_.index(active), QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
}

void BoardListView::setHoveredRow(int row) {
    if (row == hoveredRow_) return;
    hoveredRow_ = row;
    // Restarts from 0 so a newly entered row fades in from nothing; for -1 the value simply stays
    // at 0.
    hover_->setValue(0);
    if (row >= 0) hover_->animateTo(1, rowHoverAnimation());
    viewport()->update();
}

void BoardListView::mouseMoveEvent(QMouseEvent* e) {
    // Off the rows indexAt() returns an invalid index, whose row is -1, and that clears the hover.
    setHoveredRow(indexAt(e->position().toPoint()).row());
    QListView::mouseMoveEvent(e);
}

void BoardListView::mouseReleaseEvent(QMouseEvent* e) {
    // Must be recorded before the base call, which emits clicked; that handler reads this
    // position.
    lastReleaseAt_ = e->position().toPoint();
    QListView::mouseReleaseEvent(e);
}

void BoardListView::leaveEvent(QEvent* e) {
    setHoveredRow(-1);
    QListView::leaveEvent(e);
}

// Returns false, with nothing opened, for a row outside the list, a locked board or a row already
// being renamed.
bool BoardListView::startRename(int row) {
    const QModelIndex index = rows_.index(row);
    if (!index.isValid() || !(rows_.flags(index) & Qt::ItemIsEditable)) return false;
    if (delegate_->renamingRow() == row) return false;
    setCurrentIndex(index);
    edit(index);
    if (QWidget* field = indexWidget(index)) field->setFocus(Qt::OtherFocusReason);
    return true;
}

void BoardListView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (index.isValid() &&
        !BoardRowDelegate::deleteRect(visualRect(index)).contains(e->position().toPoint())) {
        // The result is ignored on purpose of acceptance: a double-click on a locked row is still
        // consumed and opens no editor.
        startRename(index.row());
        e->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(e);
}

void BoardListView::keyPressEvent(QKeyEvent* e) {
    // While a rename is open, Enter belongs to the editor. Locked boards are not filtered out
    // here, so openRequested is emitted for them as well.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && state() != EditingState &&
        currentIndex().isValid()) {
        emit openRequested(rows_.board(currentIndex().row()).id);
        e->accept();
        return;
    }
    QListView::keyPressEvent(e);
}

// Builds the menu without showing it. The row must be valid, because its board is read directly.
QMenu* BoardListView::makeRowMenu(int row, QWidget* parent) {
    const QModelIndex index = rows_.index(row);
    // The actions keep the id rather than the row, since the list may be reloaded while the menu
    // is open and the row could then mean another board.
    const Uuid id = rows_.board(row).id;
    const bool durable = index.data(BoardListModel::IsDurableLockedRole).toBool();
    const bool locked = index.data(BoardListModel::EffectivelyLockedRole).toBool();
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sidebar-board-menu"));
    auto add = [&](const QString& text, const char* name, bool enabled,
                   void (BoardListView::*signal)(const Uuid&)) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, signal, id] { emit(this->*signal)(id); });
        return action;
    };
    // The wording follows the stored lock, while the items below follow the effective one. A board
    // with a stored lock that is not effectively locked shows "Remove Lock…" with its exports and
    // delete enabled. This item stays enabled for locked boards too.
    add(durable ? QStringLiteral("Remove Lock\u2026") : QStringLiteral("Lock Board\u2026"),
        "sidebar-menu-lock", true, &BoardListView::toggleLockRequested);
    menu->addSeparator();
    add(QStringLiteral("Export as PDF\u2026"), "sidebar-menu-export-pdf", !locked,
        &BoardListView::exportPdfRequested);
    add(QStringLiteral("Export as Markdown\u2026"), "sidebar-menu-export-markdown", !locked,
        &BoardListView::exportMarkdownRequested);
    add(QStringLiteral("Export Board\u2026"), "sidebar-menu-export-board", !locked,
        &BoardListView::exportBoardRequested);
    menu->addSeparator();
    add(QStringLiteral("Delete Board\u2026"), "sidebar-menu-delete", !locked,
        &BoardListView::deleteRequested);
    return menu;
}

void BoardListView::contextMenuEvent(QContextMenuEvent* e) {
    const QModelIndex index = indexAt(e->pos());
    if (!index.isValid()) return;
    QMenu* menu = makeRowMenu(index.row(), this);
    // popup() returns at once, so the menu has to delete itself on closing; otherwise each one
    // would linger as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

}  // namespace kelvra
