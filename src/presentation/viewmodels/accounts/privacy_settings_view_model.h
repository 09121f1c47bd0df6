#pragma once
// The Privacy tab of the settings window: downloading everything the backend holds about the
// signed-in account, the privacy policy's address, and deleting the account. The download's
// bytes are reformatted (pretty JSON with sorted keys, or kept as they came) on the worker pool
// and written there, atomically and readable by the user alone; they never reach a log. One
// deletion at a time. GUI thread only.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class AccountAPI;
class AccountService;
class DiagnosticLog;

class PrivacySettingsViewModel final : public QObject {
    Q_OBJECT
public:
    // The file the user picks for the proposed name; none when cancelled. Runs modally.
    using ChooseFile = std::function<std::optional<std::string>(const std::string& proposedName)>;

    struct Dependencies {
        AccountService& accounts;  // must outlive the model
        std::shared_ptr<AccountAPI> accountAPI;
        std::shared_ptr<DiagnosticLog> log;
        std::string websiteBase;  // the service's website (the backend's address)
        // Today's local date as "yyyy-MM-dd"; none: the system clock.
        std::function<std::string()> today = {};
        QThreadPool* pool = nullptr;  // none: the application's global pool
    };

    static constexpr const char* kDeleteFailure =
        "Couldn't delete your account. Check your connection and try again.";

    explicit PrivacySettingsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~PrivacySettingsViewModel() override;

    bool isLoggedIn() const;
    bool isDownloading() const { return downloading_; }
    const std::optional<std::string>& downloadError() const { return downloadError_; }
    bool isDeleting() const { return deleting_; }
    const std::optional<std::string>& deleteError() const { return deleteError_; }
    bool canDownload() const { return isLoggedIn() && !downloading_; }
    bool canDelete() const { return isLoggedIn() && !deleting_; }

    // Asks the backend for the export, then `choose` for a file, then writes it there.
    void download(ChooseFile choose);
    // After the confirmation: deletes the account; refused while a deletion runs.
    void deleteAccount();

    std::string proposedFileName() const;
    std::string privacyPolicyAddress() const;

    // The export as it is saved: pretty JSON with keys sorted when the bytes are one JSON value
    // within the depth limit, else the bytes unchanged.
    static std::string reformatted(std::string bytes);

signals:
    void changed();

private:
    void write(std::string path, std::string bytes);

    AccountService& accounts_;
    std::shared_ptr<AccountAPI> accountAPI_;
    std::shared_ptr<DiagnosticLog> log_;
    std::string websiteBase_;
    std::function<std::string()> today_;

    bool downloading_ = false;
    std::optional<std::string> downloadError_;
    bool deleting_ = false;
    std::optional<std::string> deleteError_;
    TaskSlot download_;
};

}  // namespace kelvra
