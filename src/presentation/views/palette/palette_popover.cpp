#include "presentation/views/palette/palette_popover.h"

#include <QApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

PalettePopover::PalettePopover(const DesignEnvironment& design, QWidget* anchor)
    : QWidget(anchor->window()), design_(design), anchor_(anchor) {
    setObjectName(QStringLiteral("board-config-popover"));
    hide();
    // Nothing of its own is drawn: the content is the card, corners and all.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("board-config-popover-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    followDesignEnvironment(design_, this, [this] {
        if (isVisible()) place();
    });
}

void PalettePopover::open(QWidget* content) {
    content_ = content;
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);
    // Presses anywhere in the application are looked at (a press elsewhere closes the card), and
    // the window's size decides where the card fits.
    qApp->installEventFilter(this);
    place();
    show();
    raise();
    if (QWidget* first = content_->nextInFocusChain(); first && isAncestorOf(first)) {
        // The first control that takes focus from the keyboard, in the card's own order.
        QWidget* w = first;
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) break;
            w = w->nextInFocusChain();
        } while (w != first && isAncestorOf(w));
        if (isAncestorOf(w)) w->setFocus(Qt::PopupFocusReason);
    }
}

QRect PalettePopover::placement(QSize wanted, QRect anchor, QRect bounds) {
    const QRect room = bounds.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const int width = std::min(wanted.width(), std::max(0, room.width()));
    const int height = std::min(wanted.height(), std::max(0, room.height()));
    int x = std::clamp(anchor.left(), room.left(), std::max(room.left(), room.right() + 1 - width));
    int y = anchor.top() - kMargin - height;
    y = std::clamp(y, room.top(), std::max(room.top(), room.bottom() + 1 - height));
    return {x, y, width, height};
}

void PalettePopover::place() {
    if (!content_ || !anchor_ || !parentWidget()) return;
    QWidget* window = parentWidget();
    content_->adjustSize();
    QSize wanted = content_->sizeHint().expandedTo(content_->minimumSizeHint());
    // Within the window's content: a main window's menu bar stays clear too.
    QRect bounds = window->rect();
    if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
        bounds = main->centralWidget()->geometry();
    const QRect anchor(anchor_->mapTo(window, QPoint(0, 0)), anchor_->size());
    // A card cut short scrolls, with room for the scroll bar beside its content.
    if (wanted.height() > bounds.height() - 2 * kMargin)
        wanted.rwidth() += scroll_->verticalScrollBar()->sizeHint().width();
    setGeometry(placement(wanted, anchor, bounds));
}

bool PalettePopover::eventFilter(QObject* watched, QEvent* event) {
    if (!isVisible()) return QWidget::eventFilter(watched, event);
    // The window's new size, or content that asks for another size (a loader that shows the
    // palette once the board is read), places the card again, once the layouts have settled.
    if ((watched == parentWidget() && event->type() == QEvent::Resize) ||
        (watched == content_ && event->type() == QEvent::LayoutRequest)) {
        if (!placing_) {
            placing_ = true;
            QTimer::singleShot(0, this, [this] {
                placing_ = false;
                place();
            });
        }
    }
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // A press in this window outside the card closes it; one in a list the card opened (a
        // picker's menu, a window of its own) or on the anchor (which closes it itself) does not.
        // The place decides, not the widget: a press the pressed widget passes on to its parents
        // is still the same press.
        auto* pressed = static_cast<QWidget*>(watched);
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const auto inside = [&at](const QWidget* w) {
            return w && w->isVisible() && QRect(w->mapToGlobal(QPoint()), w->size()).contains(at);
        };
        if (pressed->window() == parentWidget()->window() && !inside(this) && !inside(anchor_)) hide();
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        watched->isWidgetType() &&
        (static_cast<QWidget*>(watched) == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
        hide();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool PalettePopover::focusNextPrevChild(bool next) {
    QList<QWidget*> stops;
    for (QWidget* w = nextInFocusChain(); w != this && stops.size() < 10000; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() && !w->focusProxy())
            stops << w;
    }
    if (stops.isEmpty()) return QWidget::focusNextPrevChild(next);
    qsizetype at = -1;
    for (QWidget* w = QApplication::focusWidget(); at < 0 && w && w != this; w = w->parentWidget())
        at = stops.indexOf(w);
    const qsizetype count = stops.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void PalettePopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    qApp->removeEventFilter(this);
    // Focus that was in the card goes back to the button that opened it.
    if (QWidget* focus = QApplication::focusWidget();
        anchor_ && (!focus || focus == this || isAncestorOf(focus)))
        anchor_->setFocus(Qt::PopupFocusReason);
    emit closed();
}

}  // namespace kelvra
