/*
 * Keeps a table of window kinds and a map from identifier to the live window, so that an
 * identifier has at most one window at a time. Opening looks in the map first, and otherwise
 * builds the content, turns it into a top-level window, sizes, places and prepares it, records it
 * and shows it. Closing deletes the widget, which empties its weak pointer in the map and lets the
 * next opening start afresh. Kinds and contents, as well as the anchor and prepare hooks, must be
 * set before the openings that should use them.
 */
#include "presentation/views/main_window/single_windows.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/window_room.h"

namespace kelvra {

SingleWindows::SingleWindows(QObject* parent) : QObject(parent) {}

// Hidden windows are still alive and are deleted here too. Those already closed have left a null
// QPointer, so nothing is deleted twice.
SingleWindows::~SingleWindows() {
    for (auto& [id, window] : open_)
        if (window) delete window.data();
}

// The empty fourth field is the content factory, to be filled by registerWindow(); until then
// open() shows a placeholder. The final flags are closesOnKeys and, for help and profile,
// growsWithContent.
std::vector<SingleWindows::Kind> SingleWindows::standardKinds() {
    return {
        // Controls of the detail panel that use Escape themselves (the rename, the find bar) take
        // it before the window does.
        {QStringLiteral("detail-panel"), QStringLiteral("Detail"), {800, 600}, {}, true},
        {QStringLiteral("creator-profile"), QStringLiteral("Creator Profile"), {560, 620}, {}, true},
        {QStringLiteral("diagnostics"), QStringLiteral("Diagnostics"), {760, 500}, {}, true},
        {QStringLiteral("help"), QStringLiteral("Kelvra Help"), {780, 620}, {}, true, true},
        {QStringLiteral("backups"), QStringLiteral("Backups"), {560, 440}, {}, true},
        {QStringLiteral("logged-events"), QStringLiteral("Logged Events"), {600, 460}, {}, true},
        {QStringLiteral("reviewer-inbox"), QStringLiteral("Consultant Inbox"), {860, 620}, {}, true},
        {QStringLiteral("profile"), QStringLiteral("Profile"), {480, 520}, {}, true, true},
    };
}

// The whole entry is replaced, its factory included. Adding a kind without content after
// registerWindow() therefore drops the registered content.
void SingleWindows::add(Kind kind) {
    for (auto& existing : kinds_)
        if (existing.id == kind.id) {
            existing = std::move(kind);
            return;
        }
    kinds_.push_back(std::move(kind));
}

// Only the factory changes on a known kind; title, size and flags stay. An unknown one gets an
// empty title and an invalid size, which open() takes as "leave title and size alone".
void SingleWindows::registerWindow(const QString& identifier, Make make) {
    for (auto& existing : kinds_)
        if (existing.id == identifier) {
            existing.make = std::move(make);
            return;
        }
    kinds_.push_back(Kind{identifier, {}, {}, std::move(make), true});
}

// The pointer leads into the vector and holds only until the next add() or registerWindow() that
// grows it.
const SingleWindows::Kind* SingleWindows::kind(const QString& identifier) const {
    for (const auto& k : kinds_)
        if (k.id == identifier) return &k;
    return nullptr;
}

// A closed window's entry stays in the map with a null pointer, so both cases answer null.
QWidget* SingleWindows::window(const QString& identifier) const {
    const auto found = open_.find(identifier);
    return found == open_.end() ? nullptr : found->second.data();
}

QWidget* SingleWindows::open(const QString& identifier) {
    if (window(identifier)) {
        makeKeyAndOrderFront(identifier);
        return window(identifier);
    }
    const Kind* k = kind(identifier);
    if (!k) return nullptr;
    // A factory may also return null, which leads to the same placeholder as having none.
    QWidget* content = k->make ? k->make() : nullptr;
    if (!content) {
        content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* label = new QLabel(QStringLiteral("%1 is not available in this version.").arg(k->title));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    content->setWindowFlag(Qt::Window, true);
    // Deletion on close is what makes the map's QPointer null, and so what window() relies on to
    // tell closed from hidden.
    content->setAttribute(Qt::WA_DeleteOnClose, true);
    content->setObjectName(identifier);
    // A window that titles itself (the detail window, after its concept) keeps its own title.
    if (!k->title.isEmpty() && content->windowTitle().isEmpty()) {
        content->setWindowTitle(k->title);
        if (content->accessibleName().isEmpty()) content->setAccessibleName(k->title);
    }
    // Its content is a plain widget, which assistive technologies would hear as a filler.
    setAccessibleRole(content, QAccessible::Window);
    if (k->closesOnKeys) closeWithWindowKeys(content);
    // A widget without a layout has the hint (-1, -1); expanding to (0, 0) keeps negative values
    // out of setMinimumSize().
    content->setMinimumSize(content->minimumSizeHint().expandedTo(QSize(0, 0)));
    // With a default of 780×620 and a minimum hint of 800×500 the size is 800×620. If the kind
    // grows and its size hint is 700×900, it becomes 800×900.
    if (k->defaultSize.isValid()) {
        QSize size = k->defaultSize.expandedTo(content->minimumSizeHint());
        if (k->growsWithContent) size = size.expandedTo(content->sizeHint());
        content->resize(size);
    }
    if (anchor_) placeOver(content, anchor_());
    if (prepare_) prepare_(*content);
    // Recorded before showing, because makeKeyAndOrderFront() finds the window through this map.
    open_[identifier] = content;
    makeKeyAndOrderFront(identifier);
    emit windowOpened(identifier);
    return content;
}

void SingleWindows::placeOver(QWidget* window, const QWidget* anchor) {
    if (!window || !anchor) return;
    const QScreen* screen = anchor->screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = windowFrame(*window);
    const QSize room = windowRoom(*screen, *window);
    // The minimum size is applied last and wins over the room on the screen, so a window with a
    // large minimum can still be bigger than the screen.
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size()) window->resize(size);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(anchor->isVisible() ? anchor->frameGeometry().center() : available.center());
    // Right and bottom are corrected first so that left and top have the last word. On a screen
    // spanning 0 to 1919, a frame 2000 wide is first moved to left = -80 and then back to 0, which
    // keeps its top left corner visible.
    if (outer.right() > available.right()) outer.moveRight(available.right());
    if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
    if (outer.left() < available.left()) outer.moveLeft(available.left());
    if (outer.top() < available.top()) outer.moveTop(available.top());
    window->move(outer.topLeft());  // a window's position is its frame's
}

void SingleWindows::dismiss(const QString& identifier) {
    if (QWidget* w = window(identifier)) w->close();
}

// The hidden widget stays in the map, so isOpen() remains true and the next open() shows the same
// content again.
void SingleWindows::orderOut(const QString& identifier) {
    if (QWidget* widget = window(identifier)) widget->hide();
}

void SingleWindows::makeKeyAndOrderFront(const QString& identifier) {
    QWidget* widget = window(identifier);
    if (!widget) return;
    // A minimised window comes back as it was (maximised or not); show() alone leaves it an icon.
    if (widget->isMinimized()) widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    widget->show();
    widget->raise();
    widget->activateWindow();
}

}  // namespace kelvra
