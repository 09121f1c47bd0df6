#pragma once

#include <QFrame>
#include <functional>

namespace kelvra {

class DesignEnvironment;
class PlatformButton;
class ThemedLabel;

// A warning row of the Concept tab: a yellow symbol, the text as it stands and one borderless
// button, on a faint yellow rounded panel with a yellow border. The stale-explanation, the
// stale-children and the cost banners share it. Screen readers meet one element with the text
// and the button inside it.
class ConceptNoticeBanner : public QFrame {
    Q_OBJECT
public:
    ConceptNoticeBanner(const DesignEnvironment& design, const QString& symbol, const QString& text,
                        const QString& actionTitle, std::function<void()> action, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    PlatformButton* actionButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    ThemedLabel* label_;
    PlatformButton* button_;
};

}  // namespace kelvra
