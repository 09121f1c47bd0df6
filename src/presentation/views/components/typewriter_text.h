#pragma once

#include <QTimer>
#include <chrono>

#include "presentation/views/components/typewriter_reveal.h"
#include "presentation/views/richtext/inline_text_view.h"

namespace kelvra {

// A plain text shown word by word as if typed, then in full (TypewriterReveal holds the rules).
// The tick comes every 45 ms while the view is shown, and goes on while everything is out. The
// shown text is selectable and copyable; object name "typewriter-text". With `expands` the text
// asks for all the width offered; without, it takes what its container gives.
class TypewriterText : public InlineTextView {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTickInterval{45};

    TypewriterText(const DesignEnvironment& design, const QString& text, TypographyToken token,
                   ThemeColor color, bool expands, QWidget* parent = nullptr);

    // Changes the text (the reveal goes on from the words shown; an empty text starts over).
    void setText(const QString& text);
    const QString& text() const { return reveal_.text(); }
    const TypewriterReveal& reveal() const { return reveal_; }
    // What the view shows now.
    const QString& displayed() const { return shown_; }
    bool expands() const { return expands_; }
    bool isTicking() const { return timer_.isActive(); }

    // One tick of the timer (the timer calls it; tests call it to step).
    void tick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    const DesignEnvironment& design_;
    TypewriterReveal reveal_;
    QString shown_;
    bool expands_;
    QTimer timer_;
};

}  // namespace kelvra
