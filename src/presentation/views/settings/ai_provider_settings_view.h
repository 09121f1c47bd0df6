#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSlider;

namespace kelvra {

class AIProviderSettingsModel;
class APIKeyRow;
class APIKeyRowModel;
class DesignEnvironment;
class FormSection;
class SymbolView;
class ThemedLabel;
class ToggleSwitch;
class ToneLabel;
struct AppSettings;

// The "AI Provider" tab of the settings: a scrolling grouped form of seven sections — Provider
// (the active provider as radio buttons with its status note, or "Loading providers…"), Model
// (the text model, only while a registered key-based provider is active), Text model keys (one
// key row per provider that needs the user's key and the link to OpenAI's key page), Video
// generation, Automatic generation, Video defaults and Audio generation. Every change is written
// at once through the model. Each showing reads the providers' key state again.
//
// Controls are named by their settings identifiers ("setting-auto-video", "setting-video-style",
// …); those without one are "setting-provider-<id>", "setting-text-model" and
// "setting-audio-speed", and the link "setting-openai-key-link".
class AIProviderSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kLoadingText = "Loading providers…";

    // The model must outlive the view. `openUrl` opens a web page in the default browser (none:
    // the desktop's own handler).
    AIProviderSettingsView(const DesignEnvironment& design, AIProviderSettingsModel& model,
                           std::function<void(const QUrl&)> openUrl = {}, QWidget* parent = nullptr);

    // The key rows in the order shown.
    std::vector<APIKeyRow*> keyRows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildProviderSection();
    void buildModelSection();
    void buildKeySection();
    void buildVideoSection(FormSection* section);
    void buildAutomaticSection(FormSection* section);
    void buildVideoDefaultsSection(FormSection* section);
    void buildAudioSection(FormSection* section);

    void refreshProviders();
    void refreshActiveProvider();
    void refreshSettings();

    // One picker row over a field of the settings record.
    struct Picker {
        const char* objectName;
        QString label;
        QStringList options;
        std::function<void(AppSettings&, int)> choose;         // stores the picked entry
        std::function<int(const AppSettings&)> shownIndex;     // -1: no entry
        std::function<QString(const AppSettings&)> note = {};  // a caption under the row; empty: none
    };
    QComboBox* addPicker(FormSection* section, Picker picker);

    const DesignEnvironment& design_;
    AIProviderSettingsModel& model_;
    std::function<void(const QUrl&)> openUrl_;

    FormSection* providerSection_ = nullptr;
    QWidget* loadingRow_ = nullptr;
    QWidget* choiceRow_ = nullptr;
    QButtonGroup* providerGroup_ = nullptr;
    std::vector<std::pair<std::string, std::string>> shownProviders_;  // id, name
    QWidget* noteRow_ = nullptr;
    SymbolView* readyIcon_ = nullptr;
    SymbolView* warningIcon_ = nullptr;
    ToneLabel* note_ = nullptr;

    FormSection* modelSection_ = nullptr;
    QComboBox* textModel_ = nullptr;
    std::string textModelsOf_;  // the provider whose models the picker lists

    FormSection* keySection_ = nullptr;
    QWidget* linkRow_ = nullptr;
    std::map<APIKeyRowModel*, APIKeyRow*> rows_;

    QWidget* customPromptRow_ = nullptr;
    QPlainTextEdit* customPrompt_ = nullptr;
    QSlider* speed_ = nullptr;
    QLabel* speedValue_ = nullptr;
    // Each control's way of showing the current record.
    std::vector<std::function<void(const AppSettings&)>> syncs_;
    bool syncing_ = false;
};

}  // namespace kelvra
