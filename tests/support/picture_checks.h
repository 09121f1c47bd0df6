#pragma once

// What a user would see wrong in a grabbed widget: a label whose text is cut off, text that does
// not stand out from what is behind it, a focused button without its ring.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <string>

#include "support/contrast.h"

namespace kelvra::test {

// A label's name for failure messages: its object name, else its text.
inline std::string describeLabel(const QLabel* label) {
    const QString name = label->objectName().isEmpty()
                             ? QStringLiteral("\"") + label->text() + QStringLiteral("\"")
                             : label->objectName();
    return name.toStdString();
}

// The colour most pixels of `area` (clipped to the image) have, leaving out pixels of the colour
// `skip` when there are others: the background behind a label's text, whatever painted it.
inline QColor dominantColor(const QImage& image, const QRect& area, std::optional<QRgb> skip = std::nullopt) {
    const QRect r = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (skip && px == *skip) continue;
            const int n = ++counts[px];
            if (n > bestCount) {
                bestCount = n;
                best = px;
            }
        }
    }
    if (bestCount < 0 && skip) return QColor::fromRgba(*skip);
    return QColor::fromRgba(best);
}

// `over` drawn on the opaque `under` (text colours may be translucent).
inline QColor composited(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

// Checks every visible, enabled label with text under `root` (including `root`) against `grab`, a
// picture of `root` taken just now:
//  - its text fits its rectangle: a wrapping label is as tall as its text needs at its width, any
//    other label as wide and tall as its text (a label that elides by design holds the elided text);
//  - its text colour keeps at least 4.5:1 contrast against the colour behind it in the picture.
// `what` names the picture in failure messages. Answers how many labels were checked.
inline int expectLegibleLabels(QWidget* root, const QImage& grab, const std::string& what) {
    QList<QLabel*> labels = root->findChildren<QLabel*>();
    if (auto* self = qobject_cast<QLabel*>(root)) labels.prepend(self);
    const qreal dpr = grab.devicePixelRatio();
    int checked = 0;
    for (QLabel* label : labels) {
        if (label->text().trimmed().isEmpty() || !label->isVisibleTo(root) || !label->isEnabled()) continue;
        if (label->width() <= 0 || label->height() <= 0) continue;
        // Only labels shown whole: not scrolled away or cut by a folded section around them.
        QRect shown = label->rect();
        for (QWidget* w = label; w != root && w->parentWidget(); w = w->parentWidget())
            shown &= QRect(label->mapFrom(w->parentWidget(), QPoint(0, 0)), w->parentWidget()->size());
        if (shown != label->rect()) continue;
        // A label under another widget (a sheet, a dimming overlay) is not what the user reads.
        if (label != root) {
            QWidget* top = root->childAt(label->mapTo(root, label->rect().center()));
            if (top && top != label && !label->isAncestorOf(top)) continue;
        }
        ++checked;
        const std::string who = what + ": label " + describeLabel(label);
        // One pixel of slack: sizes are rounded.
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1)
                << who << " is cut off below (" << label->width() << "x" << label->height() << ")";
        } else {
            const QSize needed = label->sizeHint();
            EXPECT_LE(needed.width(), label->width() + 1)
                << who << " is cut off at the side (needs " << needed.width() << ", has " << label->width()
                << ")";
            EXPECT_LE(needed.height(), label->height() + 1)
                << who << " is cut off below (needs " << needed.height() << ", has " << label->height()
                << ")";
        }
        const QPoint topLeft = label->mapTo(root, QPoint(0, 0));
        const QRect area(QPoint(qRound(topLeft.x() * dpr), qRound(topLeft.y() * dpr)),
                         QSize(qRound(label->width() * dpr), qRound(label->height() * dpr)));
        // Nothing opaque drawn at a pixel: the user sees the nearest opaque window colour there.
        QColor under = Qt::white;
        for (QWidget* w = label; w; w = w->parentWidget()) {
            const QColor c = w->palette().color(QPalette::Window);
            if (c.alpha() == 255) {
                under = c;
                break;
            }
        }
        const auto opaque = [&](QColor c) { return c.alpha() < 255 ? composited(c, under) : c; };
        const QColor textColour = label->palette().color(QPalette::Active, label->foregroundRole());
        // Large bold text can cover more of its rectangle than the background does: the colour
        // the text itself is drawn in is not its background (unless nothing else is there).
        const QColor first = opaque(dominantColor(grab, area));
        const QColor drawnText = composited(textColour, first);
        const QColor background = opaque(dominantColor(grab, area, drawnText.rgba()));
        // Emoji and symbols bring their own colours; only letters and figures are read.
        if (std::none_of(label->text().cbegin(), label->text().cend(),
                         [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        const QColor text = composited(textColour, background);
        EXPECT_GE(contrastRatio(text, background), 4.5 - 0.01)
            << who << " is hard to read: " << text.name().toStdString() << " on "
            << background.name().toStdString();
    }
    return checked;
}

// When the keyboard focus is on a button (any clickable control) in `root`, checks that it draws
// a focus ring: its picture with the focus differs from its picture without. Answers whether a
// focused button was found. (Text fields and scrolling areas show the focus otherwise.)
inline bool expectFocusRingShown(QWidget* root, const std::string& what) {
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (!focused || !focused->isVisible() || (focused != root && !root->isAncestorOf(focused))) return false;
    // The ring may be drawn just around the control, by the control or its parent.
    QWidget* painter = focused->parentWidget() && focused != root ? focused->parentWidget() : focused;
    const QRect around = focused == painter ? focused->rect()
                                            : QRect(focused->mapTo(painter, QPoint(0, 0)), focused->size())
                                                  .adjusted(-4, -4, 4, 4)
                                                  .intersected(painter->rect());
    const QImage withFocus = painter->grab(around).toImage();
    focused->clearFocus();
    const QImage withoutFocus = painter->grab(around).toImage();
    focused->setFocus(Qt::TabFocusReason);
    EXPECT_NE(withFocus, withoutFocus)
        << what << ": the focused button " << focused->objectName().toStdString() << " shows no focus ring";
    return true;
}

}  // namespace kelvra::test
