/*
 * Drives the reveal from a timer and lays the shown words into the inline text view. setText() and
 * tick() both change reveal_ first and then call refresh(), which compares the new visible string
 * with shown_ and leaves the layout alone when nothing changed. The timer runs only between the
 * show and hide events, so a hidden view keeps its place.
 */
#include "presentation/views/components/typewriter_text.h"

#include "presentation/design/design_environment.h"
#include "presentation/richtext/styled_text.h"

namespace kelvra {
namespace {

InlineTextView::Look lookOf(TypographyToken token, ThemeColor color) {
    InlineTextView::Look look;
    look.token = token;
    look.color = color;
    return look;
}

}  // namespace

TypewriterText::TypewriterText(const DesignEnvironment& design, const QString& text, TypographyToken token,
                               ThemeColor color, bool expands, QWidget* parent)
    : InlineTextView(design, lookOf(token, color), parent),
      design_(design),
      reveal_(text),
      expands_(expands) {
    setObjectName(QStringLiteral("typewriter-text"));
    QSizePolicy policy(expands ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts that the height depends on the width, as wrapped text needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    timer_.setInterval(kTickInterval);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TypewriterText::tick);
    refresh();
}

void TypewriterText::setText(const QString& text) {
    if (text == reveal_.text()) return;
    reveal_.setText(text, design_.accessibility().reduceMotion());
    refresh();
}

void TypewriterText::tick() {
    if (reveal_.tick(design_.accessibility().reduceMotion())) refresh();
}

void TypewriterText::refresh() {
    QString shown = reveal_.displayed();
    // An empty text equals the initial shown_, so the test on the runs lets the first call through
    // to set a styled text.
    if (shown == shown_ && !styledText().runs.empty()) return;
    // While revealing, the shown text grows at its end: only the new words are laid in.
    const bool grows = !shown_.isEmpty() && shown.size() > shown_.size() && shown.startsWith(shown_);
    // The last step can fail the prefix test: for "a  b c" the joined "a b" gives way to the whole
    // text with its two spaces, so everything is laid out again.
    if (grows)
        appendPlainText(shown.mid(shown_.size()));
    else
        setStyledText(StyledText::plain(shown));
    shown_ = std::move(shown);
}

void TypewriterText::showEvent(QShowEvent* event) {
    InlineTextView::showEvent(event);
    timer_.start();
}

void TypewriterText::hideEvent(QHideEvent* event) {
    InlineTextView::hideEvent(event);
    timer_.stop();
}

}  // namespace kelvra
