/*
 * Turns tokens into pixel sizes and weights, and those into QFonts on the application's font
 * family or the platform's fixed-pitch one. font() looks up the token's style, multiplies its size
 * by the text scale and passes it to system(); system() and monospaced() both end in sized(),
 * which sets size and weight. svFont() puts the design environment's font on a widget and does so
 * again whenever the accessibility settings signal a change.
 */
#include "presentation/design/typography.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QWidget>
#include <cmath>

#include "presentation/design/design_environment.h"

namespace kelvra {
namespace {

QString systemFamily() {
    return QApplication::font().family();
}

QString monospaceFamily() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QFont sized(QFont f, double pixelSize, QFont::Weight weight) {
    // Qt takes whole pixel sizes above zero: 14 at scale 1.25 is 17.5 and becomes 18, and a size
    // that rounds to 0 is raised to 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setWeight(weight);
    return f;
}

}  // namespace

TypographyStyle Typography::style(TypographyToken token) {
    switch (token) {
        case TypographyToken::title1:
            return {20, ReferenceTextStyle::title2, QFont::Bold};
        case TypographyToken::title2:
            return {16, ReferenceTextStyle::headline, QFont::DemiBold};
        case TypographyToken::title3:
            return {14, ReferenceTextStyle::subheadline, QFont::DemiBold};
        case TypographyToken::body:
            return {14, ReferenceTextStyle::body, QFont::Normal};
        case TypographyToken::bodySecondary:
            return {14, ReferenceTextStyle::body, QFont::Normal};
        case TypographyToken::caption:
            return {12, ReferenceTextStyle::caption, QFont::Normal};
        case TypographyToken::captionTertiary:
            return {12, ReferenceTextStyle::caption, QFont::Normal};
        case TypographyToken::micro:
            return {11, ReferenceTextStyle::caption2, QFont::Medium};
    }
    return {14, ReferenceTextStyle::body, QFont::Normal};
}

QFont Typography::font(TypographyToken token, double textScale) {
    const TypographyStyle s = style(token);
    return system(s.baseSize * textScale, s.weight);
}

QFont Typography::system(double pixelSize, QFont::Weight weight) {
    return sized(QFont(systemFamily()), pixelSize, weight);
}

QFont Typography::monospaced(double pixelSize, QFont::Weight weight) {
    QFont f(monospaceFamily());
    f.setStyleHint(QFont::Monospace);
    return sized(f, pixelSize, weight);
}

const QFont& Typography::body() {
    // Built on the first call and then kept, so a later change of the application font does not
    // reach it.
    static const QFont f = system(14);
    return f;
}

const QFont& Typography::caption() {
    static const QFont f = system(12);
    return f;
}

const QFont& Typography::captionTertiary() {
    static const QFont f = system(12);
    return f;
}

void svFont(const DesignEnvironment& design, QWidget* widget, TypographyToken token,
            std::optional<QFont::Weight> weight) {
    // The design environment is held by reference and must outlive the connection; the weight is
    // copied, so an override is applied again after each change.
    auto apply = [&design, widget, token, weight] {
        QFont f = design.font(token);
        if (weight) f.setWeight(*weight);
        widget->setFont(f);
    };
    apply();
    // One connection per widget: a later call replaces the token.
    const char* kConnection = "_kelvraSvFontConnection";
    QVariant old = widget->property(kConnection);
    if (old.isValid()) QObject::disconnect(old.value<QMetaObject::Connection>());
    // With the widget as context, Qt drops the connection when the widget is destroyed, so the
    // captured pointer is not used after that.
    auto c = QObject::connect(&design.accessibility(), &AccessibilitySettings::changed, widget, apply);
    widget->setProperty(kConnection, QVariant::fromValue(c));
}

}  // namespace kelvra
