#include "presentation/design/themed_widgets.h"

#include <QPainter>
#include <QPalette>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"

namespace kelvra {

void followDesignEnvironment(QObject* owner, std::function<void()> update) {
    update();
    QObject::connect(&DesignEnvironment::instance(), &DesignEnvironment::changed, owner, update);
}

void applyThemePalette(QWidget* root, ThemeColor background) {
    followDesignEnvironment(root, [root, background] {
        const SVTheme& t = SVTheme::current();
        QPalette p = root->palette();
        const QColor bg = t.*background;
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Window, bg);
            p.setColor(group, QPalette::WindowText, t.textPrimary);
            p.setColor(group, QPalette::Base, bg);
            p.setColor(group, QPalette::AlternateBase, t.inputBackground);
            p.setColor(group, QPalette::Text, t.textPrimary);
            p.setColor(group, QPalette::Button, t.inputBackground);
            p.setColor(group, QPalette::ButtonText, t.textPrimary);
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
        }
        p.setColor(QPalette::Disabled, QPalette::Window, bg);
        p.setColor(QPalette::Disabled, QPalette::Base, bg);
        p.setColor(QPalette::Disabled, QPalette::WindowText, t.textTertiary);
        p.setColor(QPalette::Disabled, QPalette::Text, t.textTertiary);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, t.textTertiary);
        root->setPalette(p);
        root->setAutoFillBackground(true);
        root->update();
    });
}

ThemedLabel::ThemedLabel(const QString& text, TypographyToken token, ThemeColor color, QWidget* parent,
                         std::optional<QFont::Weight> weight)
    : QLabel(text, parent), color_(color) {
    setTextFormat(Qt::PlainText);
    svFont(this, token, weight);
    followDesignEnvironment(this, [this] { refresh(); });
}

void ThemedLabel::setColor(ThemeColor color) {
    color_ = color;
    refresh();
}

void ThemedLabel::refresh() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, SVTheme::current().*color_);
    p.setColor(QPalette::Text, SVTheme::current().*color_);
    setPalette(p);
}

SymbolView::SymbolView(const QString& name, int pixelSize, ThemeColor color, QWidget* parent)
    : QWidget(parent), name_(name), pixelSize_(pixelSize), color_(color) {
    setFixedSize(pixelSize, pixelSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followDesignEnvironment(this, [this] { update(); });
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0,
                 SymbolIcon::pixmap(name_, pixelSize_, SVTheme::current().*color_, devicePixelRatioF()));
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followDesignEnvironment(this, [this] { update(); });
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), SVTheme::current().borderDefault);
}

}  // namespace kelvra
