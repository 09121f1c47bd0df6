#pragma once

#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLabel;

namespace kelvra {

class Confirmations;
class DesignEnvironment;
class FileDialogs;
class FormSection;
class GeneralSettingsModel;
class SegmentedControl;
class ToggleSwitch;
struct SettingsPage;

// The General tab: appearance, background and motion, canvas, learning and feedback settings
// written straight through the settings manager, then the skills folder, the usage events and
// the reset of all data. Each showing loads the usage-event count and the skills folder.
//
// Identifiers: "setting-appearance", "setting-particles", "setting-reduce-animations",
// "setting-concept-icons", "setting-quizzes", "setting-ai-response-style",
// "setting-ai-response-language", "setting-success-toasts", "setting-skills-folder",
// "setting-skills-choose", "setting-skills-reset", "setting-analytics-count",
// "setting-analytics-export", "setting-analytics-reset", "setting-reset-all-data".
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsView(const DesignEnvironment& design, GeneralSettingsModel& model, FileDialogs& dialogs,
                        Confirmations& confirmations, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The page's sections, top to bottom.
    void buildAppearance(const SettingsPage& page);
    void buildMotion(const SettingsPage& page);
    void buildCanvas(const SettingsPage& page);
    void buildLearning(const SettingsPage& page);
    void buildFeedback(const SettingsPage& page);
    void buildSkillsFolder(const SettingsPage& page);
    void buildAnalytics(const SettingsPage& page);
    void buildDangerZone(const SettingsPage& page);
    FormSection* addSection(const SettingsPage& page, const QString& header, const QString& footer);
    ToggleSwitch* makeToggle(const char* id);

    void refreshSettings();
    void refreshState();
    void confirmReset();

    const DesignEnvironment& design_;
    GeneralSettingsModel& model_;
    FileDialogs& dialogs_;
    Confirmations& confirmations_;
    SegmentedControl* appearance_;
    ToggleSwitch* particles_;
    ToggleSwitch* reduceAnimations_;
    ToggleSwitch* conceptIcons_;
    ToggleSwitch* quizzes_;
    QComboBox* style_;
    QLabel* styleNote_;
    QComboBox* language_;
    QLabel* languageNote_;
    ToggleSwitch* toasts_;
    QWidget* skillsFolder_;
    QLabel* skillsPath_;
    QLabel* skillsDefault_;
    QAbstractButton* skillsReset_;
    QWidget* skillsResetRow_;
    QLabel* analyticsCount_;
    QAbstractButton* analyticsExport_;
    QAbstractButton* analyticsReset_;
};

}  // namespace kelvra
