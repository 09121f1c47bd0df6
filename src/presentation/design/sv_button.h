#pragma once

#include <QAbstractButton>
#include <functional>
#include <optional>

#include "presentation/design/sv_theme.h"

namespace kelvra {

class DesignEnvironment;
class PressFeedback;

// The standard button: a filled primary action, a quieter secondary action, or a circular
// icon-only button. Titles are shown verbatim. It sets no object name: callers give their own.
class SVButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary, icon };

    // A text button.
    SVButton(const DesignEnvironment& design, const QString& title, Style style, std::function<void()> action,
             QWidget* parent = nullptr);
    // A symbol button; the spoken label is used by the icon style only.
    SVButton(const DesignEnvironment& design, const QString& systemName, const QString& accessibilityLabel,
             Style style, std::function<void()> action, QWidget* parent = nullptr);
    // A label of a leading symbol and a title (as the library's new-board button has).
    static SVButton* withSymbolAndTitle(const DesignEnvironment& design, const QString& systemName,
                                        const QString& title, Style style, std::function<void()> action,
                                        QWidget* parent = nullptr);

    Style style() const { return style_; }
    QString systemName() const { return systemName_; }
    // The colours of the flat styles: fill, pressed fill, border and label.
    struct FlatColors {
        QColor fill, pressedFill, border, label;
    };
    static FlatColors flatColors(Style style, const SVTheme& theme);
    // The current scale of the press effect (1 at rest, 0.97 pressed).
    qreal pressScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void setUp(std::function<void()> action);

    const DesignEnvironment& design_;
    Style style_;
    QString systemName_;
    PressFeedback* feedback_ = nullptr;
};

}  // namespace kelvra
