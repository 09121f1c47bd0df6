#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/generation/skill.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class SkillAutocomplete;
class SkillAutocompleteModel;
class SkillSearch;

// The small panel beside a concept waiting for its first generation, headed by the concept's
// title: optional skills to add to the prompt, then "Generate"; while that generation runs, a progress bar
// and a note instead. It never closes itself: its caller shows and hides it. The chosen skills belong to the
// caller (handed back through onSelectionChanged); the skill picker searches them 0.3 s after typing pauses.
class SkillsGeneratePopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 8;

    struct Inputs {
        std::shared_ptr<SkillSearch> skillSearch;  // nullptr: the picker offers nothing
        std::function<void(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo,
                           bool includeAudio)>
            onGenerate;
        std::function<void()> onClose;  // empty: no close button
        bool isGenerating = false;
        bool skillsAvailable = false;
        ExpansionLevel initialLevel = ExpansionLevel::beginner;
        bool inheritedVideo = false;
        bool inheritedAudio = false;
        std::vector<Skill> selected;
        std::function<void(const std::vector<Skill>&)> onSelectionChanged;
        QString conceptTitle;  // the concept it generates, shown at its top
    };

    SkillsGeneratePopover(const DesignEnvironment& design, Inputs inputs, QWidget* parent = nullptr);
    ~SkillsGeneratePopover() override;

    void setGenerating(bool on);
    void setSkillsAvailable(bool on);
    // The concept it acts on now (the selection moved, or the concept was renamed or its media
    // wishes changed): its title at the top and in the accessible name, and the wishes Generate
    // hands on.
    void setConceptTitle(const QString& title);
    void setInheritedMedia(bool video, bool audio);
    void setSelected(std::vector<Skill> skills);
    const std::vector<Skill>& selected() const;
    bool skillsExpanded() const { return expanded_; }
    const QString& conceptTitle() const { return inputs_.conceptTitle; }
    ExpansionLevel level() const { return level_; }

    // What the controls do.
    void toggleSkills();
    void generate();
    void requestClose();

    QAbstractButton* skillsToggle() const { return toggle_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* generateButton() const { return generate_; }
    QWidget* progress() const { return progress_; }
    QLabel* titleLabel() const { return title_; }
    SkillAutocomplete* skillPicker() const { return picker_; }
    SkillAutocompleteModel& skillModel() const { return *skillModel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A press on the panel is not a press on the canvas beneath.
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showConceptTitle();

    const DesignEnvironment& design_;
    Inputs inputs_;
    bool expanded_ = false;
    ExpansionLevel level_ = ExpansionLevel::beginner;

    SkillAutocompleteModel* skillModel_;
    QAbstractButton* toggle_ = nullptr;
    QAbstractButton* close_ = nullptr;
    SkillAutocomplete* picker_ = nullptr;
    QWidget* progress_ = nullptr;
    QAbstractButton* generate_ = nullptr;
    QLabel* title_ = nullptr;
};

}  // namespace kelvra
