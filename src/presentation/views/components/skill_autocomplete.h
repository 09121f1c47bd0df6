#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <vector>

#include "domain/generation/skill.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class FlowLayout;
class InputFrame;
class PlatformButton;
class SkillAutocompleteModel;

// One suggestion: the skill's name and a plus sign across the whole row; a click adds it. It
// never takes the focus (the search field keeps it), and is highlighted only while the
// keyboard has made it the current row.
class SkillSuggestionRow : public QAbstractButton {
    Q_OBJECT
public:
    SkillSuggestionRow(const DesignEnvironment& design, const Skill& skill, QWidget* parent = nullptr);
    const Skill& skill() const { return skill_; }
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DesignEnvironment& design_;
    Skill skill_;
    bool current_ = false;
};

// The skill picker: the chosen skills as removable chips, a search field, and while the field
// has the focus and holds text, the suggestions for it (at most 240 pixels tall, then
// scrolling). The data lives in the model (query, suggestions, chosen skills, debounced search);
// the picker starts the model's search when it shows and stops it when it hides.
//
// Keys in the field: Down and Up move a current suggestion, Return adds it (and does nothing
// without one), Escape leaves the field (the list hides, the text stays). Carries no object
// names of its own: the caller names it.
class SkillAutocomplete : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListMaxHeight = 240;

    SkillAutocomplete(const DesignEnvironment& design, SkillAutocompleteModel& model,
                      const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return field_; }
    QWidget* chipsRow() const { return chips_; }
    QWidget* suggestionList() const { return list_; }
    QScrollArea* suggestionScroll() const { return scroll_; }
    std::vector<SkillSuggestionRow*> suggestionRows() const;
    // The remove buttons of the chips, in the order of the chosen skills.
    std::vector<PlatformButton*> chipRemoveButtons() const;
    // The keyboard's current suggestion, or -1.
    int currentRow() const { return current_; }
    bool fieldHasFocus() const { return focused_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeChip(const Skill& skill);
    void rebuildChips();
    void rebuildSuggestions();
    void updateListVisibility();
    void setCurrent(int row);

    const DesignEnvironment& design_;
    SkillAutocompleteModel& model_;
    QWidget* chips_;
    FlowLayout* chipFlow_;
    InputFrame* fieldFrame_;
    QLineEdit* field_;
    QWidget* list_;
    QScrollArea* scroll_;
    QWidget* rows_;
    QVBoxLayout* rowColumn_;
    bool focused_ = false;
    int current_ = -1;
};

}  // namespace kelvra
