#pragma once

// The controls the board configuration palette is built from: the frame of one row with its
// "Default"/"Custom" marker and "Reset", a pop-up menu picker, the expansion-level track, a
// borderless text button and a text editor with its counter.

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>
#include <vector>

#include "presentation/design/sv_theme.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/typography.h"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class ThemedLabel;

// The "Custom" capsule of an overridden row.
class CustomBadge : public QWidget {
    Q_OBJECT
public:
    explicit CustomBadge(const DesignEnvironment& design, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
};

// One row of the palette: a title row (title, then "Default", or the "Custom" badge and a
// "Reset" button while the row is overridden) above the row's controls, 4 pixels apart.
class OverrideSection : public QWidget {
    Q_OBJECT
public:
    // `key` names the parts: "board-config-section-<key>", "board-config-default-<key>",
    // "board-config-badge-<key>", "board-config-reset-<key>".
    OverrideSection(const DesignEnvironment& design, const QString& title, const QString& key,
                    QWidget* parent = nullptr);

    void addContent(QWidget* content);
    void setOverridden(bool overridden);
    bool isOverridden() const { return overridden_; }
    QAbstractButton* resetButton() const { return reset_; }

signals:
    void resetRequested();

private:
    bool overridden_ = false;
    QVBoxLayout* column_;
    ThemedLabel* defaultMark_;
    CustomBadge* badge_;
    TextLinkButton* reset_;
};

// A pop-up button offering a fixed list of options; shows the chosen option's text. The owner
// sets the selection (setSelectedIndex, which announces nothing); a user's choice emits
// `optionChosen`, also when it is the option already shown.
class MenuPicker : public QComboBox {
    Q_OBJECT
public:
    // `label` is the picker's accessible name.
    MenuPicker(const DesignEnvironment& design, const QString& label, const QStringList& options,
               QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void optionChosen(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    const DesignEnvironment& design_;
    bool hovered_ = false;
};

// The expansion levels as a track of equal segments; the selected one is tinted with the accent.
// Segment buttons are named "<prefix><stored name>" by the owner through setSegmentNames.
class LevelSegments : public QWidget {
    Q_OBJECT
public:
    LevelSegments(const DesignEnvironment& design, const QStringList& labels, QWidget* parent = nullptr);
    void setSegmentNames(const QStringList& objectNames);
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    QAbstractButton* segment(int index) const;

signals:
    void segmentClicked(int index);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    std::vector<QAbstractButton*> segments_;
    int selected_ = -1;
};

// A multi-line plain-text editor on a rounded field, at least 72 pixels high, with its counter
// row below ("N / 1000" at the leading edge, an optional hint at the trailing edge).
class CountedTextField : public QWidget {
    Q_OBJECT
public:
    // The editor is named `objectName`, the counter "<objectName>-counter", the hint "<objectName>-hint".
    CountedTextField(const DesignEnvironment& design, const QString& objectName,
                     const QString& accessibleName, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    // Shows `text` unless the editor holds it already (the caret stays where it can).
    void showText(const QString& text);
    void showCounter(std::size_t count, std::size_t limit, bool full);
    // An empty hint hides it.
    void showHint(const QString& hint);

signals:
    // The editor's whole text after each edit by the user.
    void edited(const QString& text);

private:
    const DesignEnvironment& design_;
    QWidget* field_;
    QPlainTextEdit* editor_;
    ThemedLabel* counter_;
    bool counterFull_ = false;
    ThemedLabel* hint_;
};

}  // namespace kelvra
