#pragma once

#include <QLabel>

namespace kelvra {

class DesignEnvironment;

// A person's initials in white on an "AccentBlue" disc of `diameter`, the letters `letterPixels`
// high and cut with "…" when they do not fit. The text is plain; the disc is hidden from
// accessibility (the name stands next to it).
class LetterDisc final : public QLabel {
    Q_OBJECT
public:
    LetterDisc(const DesignEnvironment& design, int diameter, int letterPixels, const QString& letters = {},
               QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
};

}  // namespace kelvra
