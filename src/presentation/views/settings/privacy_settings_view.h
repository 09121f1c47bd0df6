#pragma once
// The Privacy tab of the settings window: downloading the account's data, the privacy policy and
// deleting the account, over a PrivacySettingsViewModel. It follows the sign-in state live.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace kelvra {

class Confirmations;
class DesignEnvironment;
class FileDialogs;
class FormSection;
class PlatformButton;
class PrivacySettingsViewModel;
class ThemedLabel;
class ToneLabel;
class UrlOpener;

class PrivacySettingsView final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<UrlOpener> opener;
        FileDialogs* dialogs = nullptr;          // must outlive the view
        Confirmations* confirmations = nullptr;  // must outlive the view
        // Where the save panel opens; none: the desktop's download folder.
        std::function<QString()> downloadFolder = {};
    };

    // The model must outlive the view.
    PrivacySettingsView(const DesignEnvironment& design, PrivacySettingsViewModel& model, Services services,
                        QWidget* parent = nullptr);

private:
    void refresh();
    void startDownload();
    void askDelete();

    const DesignEnvironment& design_;
    PrivacySettingsViewModel& model_;
    Services services_;
    FormSection* dataSection_ = nullptr;
    QWidget* downloadRow_ = nullptr;
    ThemedLabel* notice_;
    PlatformButton* download_;
    ThemedLabel* dataFooter_;
    PlatformButton* delete_;
    ToneLabel* downloadError_;
    ToneLabel* deleteError_;
};

}  // namespace kelvra
