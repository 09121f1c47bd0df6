#include "app/shell/menu_commands.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QUndoGroup>

#include <algorithm>
#include <memory>

#include "app/shell/update_controller.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/main_window/undo_toast_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/main_window/single_windows.h"

namespace kelvra {

namespace {

// Marks a command whose keys belong to the window in front (Close Board's Ctrl+W closes any other
// window): shareMenuCommands leaves it out.
constexpr const char* kKeysOfTheWindow = "kelvraKeysOfTheWindow";

// Marks a window that was given the menu's commands.
constexpr const char* kTakesMenuCommands = "kelvraTakesMenuCommands";

bool actsInItsWindow(Qt::ShortcutContext context) {
    return context == Qt::WindowShortcut || context == Qt::ApplicationShortcut;
}

// The keys that `window`, or a widget in it, has of its own: its shortcuts and commands that act
// while the window is in front.
QList<QKeySequence> keysOfItsOwn(const QWidget& window) {
    QList<QKeySequence> keys;
    for (const QShortcut* shortcut : window.findChildren<QShortcut*>()) {
        const auto* owner = qobject_cast<const QWidget*>(shortcut->parent());
        if (owner && owner->window() == &window && actsInItsWindow(shortcut->context()))
            keys << shortcut->keys();
    }
    QList<const QWidget*> widgets{&window};
    for (const QWidget* child : window.findChildren<QWidget*>())
        if (child->window() == &window) widgets << child;
    for (const QWidget* widget : widgets)
        for (const QAction* action : widget->actions())
            if (actsInItsWindow(action->shortcutContext())) keys << action->shortcuts();
    return keys;
}

// Whether a modal dialog blocks `window`: one modal to the whole application, or a sheet of the
// window (or of a window it opened).
bool blockedByModal(const QWidget& window) {
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible() || !top->isModal()) continue;
        if (top->windowModality() == Qt::ApplicationModal) return true;
        for (const QWidget* p = top->parentWidget(); p; p = p->parentWidget())
            if (p == &window) return true;
    }
    return false;
}

// Keeps the menu's keys from acting while a sheet blocks the menu's window: shared with another
// window (one the sheet opened, say), a key would otherwise act on the blocked window underneath,
// where the sheet's own keys do nothing.
class BlockedWindowKeys final : public QObject {
public:
    explicit BlockedWindowKeys(QWidget& window) : QObject(&window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Shortcut && blockedByModal(window_)) return true;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
};

QAction* item(QMenu* menu, const QString& title, const QKeySequence& keys, const QString& id,
              std::function<void()> action) {
    // Item titles carry no mnemonics: an "&" in a title is the character itself.
    QAction* a = menu->addAction(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (!keys.isEmpty()) a->setShortcut(keys);
    if (!id.isEmpty()) a->setObjectName(id);
    QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] { action(); });
    return a;
}

std::function<void()> orNotAvailable(std::function<void()> action, QWidget* parent, QString feature) {
    if (action) return action;
    return [parent, feature] {
        QMessageBox::information(parent, feature,
                                 QStringLiteral("%1 is not available in this version.").arg(feature));
    };
}

// Undo: the undo the canvas's toast offers while it is up (the last deletion or rename of a
// concept), else the step of the window in front. Its title and enabled state follow both.
QAction* makeUndoAction(QMenu* menu, QUndoGroup& group, UndoToastModel* toast) {
    auto* undo = new QAction(QStringLiteral("Undo"), menu);
    QPointer<UndoToastModel> offer(toast);
    auto* expiry = new QTimer(undo);
    expiry->setSingleShot(true);
    const auto refresh = [undo, &group, offer, expiry] {
        const UndoToastKind kind = offer ? offer->undoToast() : UndoToastKind::none;
        if (kind != UndoToastKind::none) {
            undo->setText(kind == UndoToastKind::conceptDeleted ? QStringLiteral("Undo Delete Concept")
                                                                : QStringLiteral("Undo Rename Concept"));
            undo->setEnabled(true);
            // Looked at again when the toast's time is up.
            if (const auto end = offer->undoToastExpiry()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - Clock::now());
                expiry->start(
                    static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, 60 * 60 * 1000)));
            }
            return;
        }
        const QString step = group.undoText();
        undo->setText(step.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + step);
        undo->setEnabled(group.canUndo());
    };
    QObject::connect(&group, &QUndoGroup::canUndoChanged, undo, refresh);
    QObject::connect(&group, &QUndoGroup::undoTextChanged, undo, refresh);
    QObject::connect(&group, &QUndoGroup::activeStackChanged, undo, refresh);
    QObject::connect(expiry, &QTimer::timeout, undo, refresh);
    QObject::connect(menu, &QMenu::aboutToShow, undo, refresh);
    if (toast) QObject::connect(toast, &UndoToastModel::changed, undo, refresh);
    QObject::connect(undo, &QAction::triggered, undo, [&group, offer, refresh] {
        if (offer && offer->undoToast() != UndoToastKind::none) {
            offer->undo();
        } else if (group.canUndo()) {
            group.undo();
        }
        refresh();
    });
    refresh();
    return undo;
}

}  // namespace

void toggleDetailPanel(SingleWindows& windows, const CanvasViewportModel& canvas) {
    if (windows.isOpen("detail-panel")) {
        windows.dismiss("detail-panel");
        return;
    }
    if (!canvas.selectedNodeId()) return;
    windows.open("detail-panel");
}

void goToBoard(WorkspaceManager& workspace, const std::vector<Uuid>& openAtBuild, int n) {
    if (n < 1 || n > 8 || n > static_cast<int>(openAtBuild.size())) return;
    const Uuid id = openAtBuild[static_cast<std::size_t>(n - 1)];
    if (!workspace.isOpen(id)) return;  // closed in between
    workspace.activate(id);
}

void installMenuCommands(QMenuBar& bar, MenuContext context) {
    auto ctx = std::make_shared<MenuContext>(std::move(context));
    QWidget* parent = ctx->dialogParent;

    // ---- File
    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    item(file, QStringLiteral("New Knowledge Map"), QKeySequence(QStringLiteral("Ctrl+N")), {},
         [ctx] { ctx->workspace.openNew(); });  // a failure opens no tab; the workspace tells it
    item(file, QStringLiteral("Close Board"), QKeySequence(QStringLiteral("Ctrl+W")), {}, [ctx] {
        if (auto active = ctx->workspace.activeBoardId()) ctx->workspace.close(*active);
    })->setProperty(kKeysOfTheWindow, true);
    item(file, QStringLiteral("Search\u2026"), QKeySequence(QStringLiteral("Ctrl+F")), {}, [ctx, parent] {
        // The overlay is the main window's: from another window the main window comes forward.
        if (parent && !parent->isActiveWindow()) {
            if (parent->isMinimized()) parent->setWindowState(parent->windowState() & ~Qt::WindowMinimized);
            parent->raise();
            parent->activateWindow();
        }
        ctx->sidebar.presentOverlay();
    });
    file->addSeparator();
    item(file, QStringLiteral("Export Workspace\u2026"), {}, QStringLiteral("menu-export-workspace"),
         orNotAvailable(ctx->exportWorkspace, parent, QStringLiteral("Export")));
    item(file, QStringLiteral("Import Workspace\u2026"), {}, QStringLiteral("menu-import-workspace"),
         orNotAvailable(ctx->importWorkspace, parent, QStringLiteral("Import")));
    item(file, QStringLiteral("Import Board"), {}, QStringLiteral("menu-import-board"),
         orNotAvailable(ctx->importBoard, parent, QStringLiteral("Import")));
    file->addSeparator();
    item(file, QStringLiteral("My Courses & Books\u2026"), QKeySequence(QStringLiteral("Ctrl+Shift+M")), {},
         orNotAvailable(ctx->showMyCourses, parent, QStringLiteral("My Courses & Books")));
    file->addSeparator();
    item(file, QStringLiteral("Consultant Inbox\u2026"), QKeySequence(QStringLiteral("Ctrl+Shift+R")), {},
         [ctx] { ctx->windows.open("reviewer-inbox"); });
    file->addSeparator();
    if (ctx->openSettings)
        item(file, QStringLiteral("Settings\u2026"), QKeySequence(QStringLiteral("Ctrl+,")),
             QStringLiteral("menu-settings"), ctx->openSettings);
    if (ctx->updates && ctx->updates->isEnabled())
        item(file, QStringLiteral("Check for Updates\u2026"), {}, QStringLiteral("menu-check-for-updates"),
             orNotAvailable(ctx->checkForUpdates, parent, QStringLiteral("Checking for updates")));
    if (ctx->quit) {
        file->addSeparator();
        item(file, QStringLiteral("Quit"), QKeySequence(QStringLiteral("Ctrl+Q")),
             QStringLiteral("menu-quit"), ctx->quit);
    }

    // ---- Edit
    QMenu* edit = bar.addMenu(QStringLiteral("&Edit"));
    if (ctx->undoGroup) {
        QAction* undo = makeUndoAction(edit, *ctx->undoGroup, ctx->undoToast);
        undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
        undo->setObjectName(QStringLiteral("menu-undo"));
        edit->addAction(undo);
        QAction* redo = ctx->undoGroup->createRedoAction(edit, QStringLiteral("Redo"));
        redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        redo->setObjectName(QStringLiteral("menu-redo"));
        edit->addAction(redo);
        edit->addSeparator();
    }
    QAction* del = item(
        edit, QStringLiteral("Delete Node"), QKeySequence(QStringLiteral("Ctrl+Backspace")),
        QStringLiteral("menu-delete-node"), [ctx, parent] {
            const auto id = ctx->canvas.selectedNodeId();  // read at the moment of the command
            if (!id) return;
            orNotAvailable(ctx->deleteNode ? std::function<void()>([ctx, i = *id] { ctx->deleteNode(i); })
                                           : std::function<void()>{},
                           parent, QStringLiteral("Deleting concepts"))();
        });
    QAction* dup =
        item(edit, QStringLiteral("Duplicate Node"), QKeySequence(QStringLiteral("Ctrl+D")),
             QStringLiteral("menu-duplicate-node"), [ctx, parent] {
                 const auto id = ctx->canvas.selectedNodeId();
                 if (!id) return;
                 orNotAvailable(ctx->duplicateNode
                                    ? std::function<void()>([ctx, i = *id] { ctx->duplicateNode(i); })
                                    : std::function<void()>{},
                                parent, QStringLiteral("Duplicating concepts"))();
             });
    auto followSelection = [ctx, del, dup] {
        const bool selected = ctx->canvas.selectedNodeId().has_value();
        del->setEnabled(selected);
        dup->setEnabled(selected);
    };
    followSelection();
    QObject::connect(&ctx->canvas, &CanvasViewportModel::selectedNodeIdChanged, del, followSelection);

    // ---- View
    QMenu* view = bar.addMenu(QStringLiteral("&View"));
    item(view, QStringLiteral("Show/Hide Detail Panel"), QKeySequence(QStringLiteral("Ctrl+E")),
         QStringLiteral("menu-toggle-detail-panel"), [ctx] { toggleDetailPanel(ctx->windows, ctx->canvas); });
    view->addSeparator();
    // Each item acts on the list of open boards as it was when the items were last brought up to
    // date, and only while its board is still open.
    auto openAtBuild = std::make_shared<std::vector<Uuid>>();
    std::vector<QAction*> goTo;
    for (int n = 1; n <= 8; ++n)
        goTo.push_back(item(view, QStringLiteral("Go to Board %1").arg(n),
                            QKeySequence(QStringLiteral("Ctrl+%1").arg(n)),
                            QStringLiteral("menu-go-to-board-%1").arg(n),
                            [ctx, openAtBuild, n] { goToBoard(ctx->workspace, *openAtBuild, n); }));
    auto followBoards = [ctx, openAtBuild, goTo] {
        *openAtBuild = ctx->workspace.openBoardIds();
        for (int n = 1; n <= 8; ++n)
            goTo[static_cast<std::size_t>(n - 1)]->setEnabled(static_cast<int>(openAtBuild->size()) >= n);
    };
    followBoards();
    QObject::connect(&ctx->workspace, &WorkspaceManager::openBoardIdsChanged, view, followBoards);

    // ---- Help
    QMenu* help = bar.addMenu(QStringLiteral("&Help"));
    item(help, QStringLiteral("Kelvra Help"), QKeySequence(QKeySequence::HelpContents),
         QStringLiteral("menu-help"), [ctx] { ctx->windows.open("help"); });
    help->addSeparator();
    item(help, QStringLiteral("Diagnostics\u2026"), {}, QStringLiteral("menu-diagnostics"),
         [ctx] { ctx->windows.open("diagnostics"); });
    item(help, QStringLiteral("Backups\u2026"), {}, QStringLiteral("menu-backups"),
         [ctx] { ctx->windows.open("backups"); });

    if (QWidget* window = bar.window(); window && window != &bar) {
        auto* blocked = new BlockedWindowKeys(*window);
        for (QAction* menu : bar.actions())
            if (menu->menu())
                for (QAction* command : menu->menu()->actions())
                    if (!command->shortcuts().isEmpty()) command->installEventFilter(blocked);
    }
}

void shareMenuCommands(const QMenuBar& bar, QWidget& window) {
    window.setProperty(kTakesMenuCommands, true);
    // A key the window has of its own stays its own: two commands on one key in one window would
    // both be refused.
    const QList<QKeySequence> own = keysOfItsOwn(window);
    const auto taken = [&own](const QAction* command) {
        const QList<QKeySequence> keys = command->shortcuts();
        return std::any_of(keys.begin(), keys.end(),
                           [&own](const QKeySequence& k) { return own.contains(k); });
    };
    for (QAction* menu : bar.actions()) {
        if (!menu->menu()) continue;
        for (QAction* command : menu->menu()->actions()) {
            if (command->shortcut().isEmpty() || command->property(kKeysOfTheWindow).toBool()) continue;
            if (!taken(command)) window.addAction(command);
        }
    }
}

bool takesMenuCommands(const QWidget& window) {
    return window.property(kTakesMenuCommands).toBool();
}

}  // namespace kelvra
