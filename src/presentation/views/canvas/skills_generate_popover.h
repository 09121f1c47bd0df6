#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/generation/skill.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;

// The small panel over a concept waiting for its first generation: optional skills to add to the
// prompt, then "Generate"; while that generation runs, a progress bar and a note instead. It
// never closes itself: its caller shows and hides it. The chosen skills belong to the caller
// (handed back through onSelectionChanged).
class SkillsGeneratePopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 8;
    // The skill field hands its text to the search this long after the last change.
    static constexpr int kSearchDelayMs = 300;

    struct Inputs {
        std::function<void(const QString& query, std::function<void(std::vector<Skill>)> reply)> onSearchSkills;
        std::function<void(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo, bool includeAudio)>
            onGenerate;
        std::function<void()> onClose;  // empty: no close button
        bool isGenerating = false;
        bool skillsAvailable = false;
        ExpansionLevel initialLevel = ExpansionLevel::beginner;
        bool inheritedVideo = false;
        bool inheritedAudio = false;
        std::vector<Skill> selected;
        std::function<void(const std::vector<Skill>&)> onSelectionChanged;
    };

    SkillsGeneratePopover(const DesignEnvironment& design, Inputs inputs, QWidget* parent = nullptr);

    void setGenerating(bool on);
    void setSkillsAvailable(bool on);
    void setSelected(std::vector<Skill> skills);
    const std::vector<Skill>& selected() const { return inputs_.selected; }
    const std::vector<Skill>& suggestions() const { return suggestions_; }
    bool skillsExpanded() const { return expanded_; }
    ExpansionLevel level() const { return level_; }

    // What the controls do.
    void toggleSkills();
    void generate();
    void requestClose();
    // Hands a query of the skill field to the search (as the field does once typing pauses).
    void search(const QString& query);
    void addSkill(const Skill& skill);
    void removeSkill(const QString& name);

    QAbstractButton* skillsToggle() const { return toggle_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* generateButton() const { return generate_; }
    QWidget* progress() const { return progress_; }
    QLineEdit* skillField() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildPicker();

    const DesignEnvironment& design_;
    Inputs inputs_;
    std::vector<Skill> suggestions_;
    bool expanded_ = false;
    ExpansionLevel level_ = ExpansionLevel::beginner;

    QVBoxLayout* layout_;
    QAbstractButton* toggle_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QWidget* picker_ = nullptr;
    QLineEdit* field_ = nullptr;
    QWidget* chosen_ = nullptr;
    QWidget* suggestionList_ = nullptr;
    QTimer* searchDelay_ = nullptr;
    QWidget* progress_ = nullptr;
    QAbstractButton* generate_ = nullptr;
};

}  // namespace kelvra
