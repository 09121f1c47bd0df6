#pragma once

#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "domain/entities/media_generation.h"
#include "presentation/viewmodels/settings/settings_router.h"

class QAbstractButton;
class QStackedWidget;
class QThreadPool;

namespace kelvra {

class AIProviderChoice;
class AIProviderSettingsModel;
class AIProviderSettingsView;
class DesignEnvironment;
class SettingsManager;

// What the settings window works with; everything must outlive the window.
struct SettingsWindowServices {
    SettingsRouter* router = nullptr;          // the run's selected tab
    SettingsManager* settings = nullptr;       // the global settings record
    AIProviderChoice* providers = nullptr;     // provider choice, registry and key store
    std::vector<ProviderModel> videoModels;    // the video provider's models
    std::vector<ProviderModel> speechModels;   // the narration provider's models
    std::function<void(const QUrl&)> openUrl;  // the default browser (none: the desktop's)
    QThreadPool* pool = nullptr;               // key store work (none: the global pool)
};

// The settings window, 680 × 520 at text scale 1 and larger as the text grows, never narrower
// than its tab strip: a strip of eight tabs (symbol above label) over the selected tab's page.
// The selection is the router's: the window opens on the router's tab, a click on a tab selects
// it in the router, and the window follows whatever selects a tab there. While the window is
// shown it saves the settings record again after every change of it, whoever made the change.
// Escape and Ctrl+W close it. The AI Provider tab is its own view; the other tabs show their
// label, symbol and "Not available yet." until their pages exist.
//
// Tabs are named "setting-tab-<tab>" ("setting-tab-aiProvider"), pages "setting-page-<tab>".
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 520;
    static constexpr const char* kNotAvailableText = "Not available yet.";

    struct TabItem {
        SettingsTab tab;
        const char* label;
        const char* symbol;
    };
    // The tabs in the order shown, with their labels and symbols.
    static const std::array<TabItem, 8>& tabs();

    SettingsView(const DesignEnvironment& design, SettingsWindowServices services, QWidget* parent = nullptr);
    ~SettingsView() override;

    QAbstractButton* tabButton(SettingsTab tab) const;
    QWidget* page(SettingsTab tab) const;
    QWidget* currentPage() const;
    AIProviderSettingsView* aiProviderPage() const { return aiProvider_; }
    // Puts `page` in the tab's place (the window takes it over; the page it replaces goes).
    void replacePage(SettingsTab tab, QWidget* page);

private:
    void showTab(SettingsTab tab);
    void fitToContent();

    const DesignEnvironment& design_;
    SettingsWindowServices services_;
    std::array<QAbstractButton*, 8> buttons_{};
    std::array<QWidget*, 8> pages_{};
    QStackedWidget* stack_;
    AIProviderSettingsModel* aiModel_;
    AIProviderSettingsView* aiProvider_;
};

}  // namespace kelvra
