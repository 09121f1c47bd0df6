/*
 * Builds the common shell of a utility window and configures the list and text widgets that go in
 * it. setUpUtilityWindow() nests a panel in the window's layout, lets the caller fill the top of
 * the panel's column, adds a divider and returns the column for the rest. A helper object then
 * watches the window's events and raises its minimum size as the content grows. The two row
 * functions only set widget options and share no state with the frame.
 */
#include "presentation/design/utility_window.h"

#include <QEvent>
#include <QListView>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {
namespace {

// Keeps a window's minimum size at least what its content needs (a toolbar grows with the text
// scale), and never below the window's own floor.
class MinimumFollowsContent : public QObject {
public:
    // The window is the parent, so it deletes this object, and the raw window_ pointer needs no
    // check.
    MinimumFollowsContent(QWidget* window, QSize floor) : QObject(window), window_(window), floor_(floor) {
        window->installEventFilter(this);
    }

    void apply() {
        if (!window_->layout()) return;
        // Takes the larger width and the larger height separately: a floor of 400x300 with content
        // needing 450x200 gives 450x300. The minimum shrinks back towards the floor when the
        // content does.
        const QSize needed = floor_.expandedTo(window_->layout()->totalMinimumSize());
        if (window_->minimumSize() != needed) window_->setMinimumSize(needed);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt posts LayoutRequest when a child's size needs change; Show catches what changed while
        // the window was hidden.
        if (watched == window_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
            apply();
        // The event is only observed, so the window still handles it.
        return false;
    }

private:
    QWidget* window_;
    QSize floor_;
};

}  // namespace

UtilityWindowFrame setUpUtilityWindow(const DesignEnvironment& design, QWidget* window, const QString& name,
                                      const QString& title, QSize size, QSize minimumSize,
                                      const std::function<void(QWidget* panel)>& buildToolbar) {
    window->setObjectName(name);
    window->setWindowTitle(title);
    window->resize(size);
    window->setMinimumSize(minimumSize);
    setAccessibleRole(window, QAccessible::Window);

    // The window must come without a layout, as Qt does not replace an existing one.
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(window);
    panel->setObjectName(name + QStringLiteral("-window"));
    outer->addWidget(panel);
    applyThemePalette(design, panel, &SVTheme::sidebarBackground);
    // Heard as the window's pane, named by its title (not as an unnamed filler).
    setAccessibleRole(panel, QAccessible::Pane);
    panel->setAccessibleName(title);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The callback gets only the panel and can reach the column through its layout, so the column
    // must exist by now. Whatever it adds lands above the divider.
    buildToolbar(panel);
    column->addWidget(new Divider(design, panel));
    (new MinimumFollowsContent(window, minimumSize))->apply();
    return {panel, column};
}

void setUpRowList(QListView* list, int batchSize) {
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // In per-pixel mode the step counts pixels; per item it would jump 16 rows.
    list->verticalScrollBar()->setSingleStep(16);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMouseTracking(true);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    // Batched layout returns to the event loop between batches, so a long list does not block the
    // window while it is laid out.
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(batchSize);
}

QTextEdit* makeRowTextOverlay(QWidget* parent, const QString& name, const QFont& font) {
    auto* text = new QTextEdit(parent);
    text->setObjectName(name);
    text->setFocusPolicy(Qt::ClickFocus);
    text->setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own and would drop selection
    // by keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->document()->setDocumentMargin(0);
    text->setContentsMargins(0, 0, 0, 0);
    text->setFont(font);
    return text;
}

}  // namespace kelvra
