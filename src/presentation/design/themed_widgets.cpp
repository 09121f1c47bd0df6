/*
 * Provides the shared painting helpers, palettes and small widgets that follow the theme.
 * followDesignEnvironment drives the updates: it applies a callback at once and again on each
 * change. SymbolView and Divider look their colour up while painting and need only a repaint,
 * whereas ThemedLabel and applyThemePalette store colours in a palette and must rebuild it.
 */
#include "presentation/design/themed_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"

namespace kelvra {

// The first call happens before this returns, so constructors must have set whatever `update`
// reads. The function must not be empty.
void followDesignEnvironment(const DesignEnvironment& design, QObject* owner, std::function<void()> update) {
    update();
    // With `owner` as context, Qt drops the connection when it is destroyed, so a callback that
    // captures the owner isn't called afterwards.
    QObject::connect(&design, &DesignEnvironment::changed, owner, update);
}

void paintFramedRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                            const QColor& border, qreal line) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    // A stroke is centred on its path, so the path moves in by half the line. For a line of 2 and
    // radius 8, the edge is inset by 1 with radius 7, and the stroke covers the outer 2 pixels of
    // the fill.
    const qreal half = line / 2;
    QPainterPath edge;
    edge.addRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.strokePath(edge, QPen(border, line));
}

QPalette themePalette(const SVTheme& t, const QColor& background, QPalette p) {
    // Active and inactive get equal colours, so a window looks the same when it loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, t.textPrimary);
        p.setColor(group, QPalette::Base, t.inputBackground);
        p.setColor(group, QPalette::AlternateBase, t.hoverBackground);
        p.setColor(group, QPalette::Text, t.textPrimary);
        p.setColor(group, QPalette::Button, t.inputBackground);
        p.setColor(group, QPalette::ButtonText, t.textPrimary);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, t.accentBlue);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, t.textTertiary);
        p.setColor(group, QPalette::ToolTipBase, t.inputBackground);
        p.setColor(group, QPalette::ToolTipText, t.textPrimary);
        p.setColor(group, QPalette::Light, t.inputBackground);
        p.setColor(group, QPalette::Midlight, t.hoverBackground);
        p.setColor(group, QPalette::Mid, t.borderDefault);
        p.setColor(group, QPalette::Dark, t.borderHover);
        p.setColor(group, QPalette::Shadow, t.borderHover);
        p.setColor(group, QPalette::Link, t.textAccent);
        p.setColor(group, QPalette::LinkVisited, t.textAccent);
    }
    // Only these roles change for disabled widgets; the others keep the values of the palette
    // passed in.
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    p.setColor(QPalette::Disabled, QPalette::Base, t.inputBackground);
    p.setColor(QPalette::Disabled, QPalette::Button, t.inputBackground);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.textTertiary);
    p.setColor(QPalette::Disabled, QPalette::Text, t.textTertiary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.textTertiary);
    p.setColor(QPalette::Disabled, QPalette::Highlight, t.hoverBackground);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, t.textTertiary);
    return p;
}

void applyThemePalette(const DesignEnvironment& design, QWidget* root, ThemeColor background) {
    followDesignEnvironment(design, root, [&design, root, background] {
        const SVTheme& t = design.theme();
        // Starts from the root's current palette and is rebuilt on each change. The lambda holds
        // `design` by reference, so the environment must outlive `root`.
        QPalette p = themePalette(t, t.*background, root->palette());
        // Lists and text areas inside the panel sit on its own colour.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Base, t.*background);
        root->setPalette(p);
        // A plain child widget doesn't paint its window colour unless this is on.
        root->setAutoFillBackground(true);
        root->update();
    });
}

void closeWithWindowKeys(QWidget* window) {
    QList<QKeySequence> closing{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    // The platform's list may already include Ctrl+W. Two shortcuts with the same keys in one
    // window are ambiguous to Qt, and neither would emit activated; calling this function twice on
    // a window would have the same effect.
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closing.contains(keys)) closing << keys;
    for (const QKeySequence& keys : closing) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const SVTheme& theme) {
    paintFocusRing(painter, rect, radius, theme.accentBlue);
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    // Saving and restoring leaves the caller's pen, brush and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, kFocusRingWidth));
    const qreal half = kFocusRingWidth / 2.0;
    // The inset of half the width keeps the ring inside `rect`: radius 4 becomes 3, and radius 0
    // stays 0 instead of going negative.
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half),
                            std::max<qreal>(0, radius - half));
    painter.restore();
}

ThemedLabel::ThemedLabel(const DesignEnvironment& design, const QString& text, TypographyToken token,
                         ThemeColor color, QWidget* parent, std::optional<QFont::Weight> weight)
    : QLabel(text, parent), design_(design), color_(color) {
    // Markup in the text is shown literally; by default QLabel would guess whether the text is
    // rich.
    setTextFormat(Qt::PlainText);
    svFont(design_, this, token, weight);
    // The first refresh runs here, giving the label its initial colour.
    followDesignEnvironment(design_, this, [this] { refresh(); });
}

void ThemedLabel::setColor(ThemeColor color) {
    color_ = color;
    refresh();
}

void ThemedLabel::refresh() {
    // Working on the label's own palette leaves its other roles alone.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, design_.theme().*color_);
    p.setColor(QPalette::Text, design_.theme().*color_);
    setPalette(p);
}

SymbolView::SymbolView(const DesignEnvironment& design, const QString& name, int pixelSize, ThemeColor color,
                       QWidget* parent)
    : QWidget(parent), design_(design), name_(name), pixelSize_(pixelSize), color_(color) {
    setFixedSize(pixelSize, pixelSize);
    // Clicks pass through to the widget underneath, so a symbol placed on a button doesn't block
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followDesignEnvironment(design_, this, [this] { update(); });
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The pixel ratio keeps the symbol sharp on dense screens. An unknown name yields a null
    // pixmap, and nothing is drawn.
    p.drawPixmap(0, 0, SymbolIcon::pixmap(name_, pixelSize_, design_.theme().*color_, devicePixelRatioF()));
}

Divider::Divider(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followDesignEnvironment(design_, this, [this] { update(); });
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), design_.theme().borderDefault);
}

// `host` must not have a layout yet, since Qt refuses a second one. The returned page belongs to
// the scroll area, which belongs to `host`, so the caller doesn't delete it.
QWidget* addVerticalScrollPage(QWidget* host) {
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(host);
    // The page is resized to the viewport's width and grows taller as its layout needs. With the
    // horizontal bar off, content that can't shrink to that width is cut at the edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    return page;
}

}  // namespace kelvra
