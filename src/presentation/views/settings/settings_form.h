#pragma once

// The controls the settings tabs are built from: a grouped form section (header, a rounded
// card of rows, caption footer), a labelled row, an on/off switch, a text link and a caption in
// a status colour made legible on the card.

#include <QAbstractButton>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>
#include <vector>

#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"

class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;

// One section of a grouped form: the header above a card whose rows are parted by thin rules,
// and an optional footer in the caption style below it.
class FormSection : public QWidget {
    Q_OBJECT
public:
    FormSection(const DesignEnvironment& design, const QString& header, const QString& footer = {},
                QWidget* parent = nullptr);

    // Adds a row at the end of the card (a rule above it unless it is the first).
    void addRow(QWidget* row);
    // Makes `rows` the card's rows, in this order. A row in both lists keeps its state (focus,
    // typed text); a row left out is only hidden: it stays the card's child, to be shown again
    // or deleted by the caller.
    void setRows(const std::vector<QWidget*>& rows);
    QWidget* card() const { return card_; }

private:
    const DesignEnvironment& design_;
    QWidget* card_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> rules_;
};

// A card row: `label` at the leading edge and `control` at the trailing edge, vertically
// centred. The label names the control for assistive technology (its accessible name) and
// moves focus to it on a click.
QWidget* labelledRow(const DesignEnvironment& design, const QString& label, QWidget* control,
                     QWidget* parent = nullptr);
// A card row holding one button at its leading edge.
QWidget* buttonRow(QWidget* button);

// The scrolling page of a settings tab, filling `host`: a frameless area that scrolls only
// vertically (named after the host, "<host>-scroll"), the content in the sidebar colour, and
// the column the tab's sections go into.
struct SettingsPage {
    QWidget* content;
    QVBoxLayout* column;
};
SettingsPage scrollingSettingsPage(const DesignEnvironment& design, QWidget* host);

// The inner margins of every card row.
inline constexpr int kFormRowMarginH = 14;
inline constexpr int kFormRowMarginV = 9;

// An on/off switch: a rounded track with a knob, the accent colour when on. Checkable; a click
// or Space toggles it and emits clicked(bool) / toggled(bool).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const DesignEnvironment& design, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    const DesignEnvironment& design_;
};

// A radio button whose indicator is drawn in theme colours (the platform style draws its ring in
// a shade of the window colour, which vanishes on a dark card): a ring in the secondary text
// colour, the accent with a dot while chosen. The label and focus are the style's.
class ChoiceRadio : public QRadioButton {
    Q_OBJECT
public:
    ChoiceRadio(const DesignEnvironment& design, const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DesignEnvironment& design_;
};

// Text in a theme colour that may be too faint for small text ("WarningYellow" on white): it is
// drawn in the nearest colour of the same hue that reads on `background` (see legibleOn).
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    ToneLabel(const DesignEnvironment& design, TypographyToken token, ThemeColor tone, ThemeColor background,
              QWidget* parent = nullptr);
    void setTone(ThemeColor tone);
    ThemeColor tone() const { return tone_; }
    // The colour the text is drawn in now.
    QColor drawnColor() const;

private:
    void refresh();
    const DesignEnvironment& design_;
    ThemeColor tone_;
    ThemeColor background_;
};

}  // namespace kelvra
