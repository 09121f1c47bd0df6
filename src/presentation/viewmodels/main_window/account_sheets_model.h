#pragma once
// The main window's account side: the account menu, the switches and completions of the log-in
// and registration sheets, "Export to Market" (which asks for a log-in first), the log-in sheet
// offered again when the backend ends the session, and the two alerts (a failed export, a failed
// account deletion). One instance per main window, on the GUI thread;
// the setter notifies only on a change.

#include <QObject>
#include <functional>
#include <optional>
#include <string>

namespace kelvra {

class AccountService;
class ExportStatusModel;
class MainRouter;
class WindowService;
class WorkspaceManager;

class AccountSheetsModel : public QObject {
    Q_OBJECT
public:
    // Everything passed by reference must outlive the model.
    struct Dependencies {
        MainRouter& router;
        WorkspaceManager& workspace;
        WindowService& windows;
        ExportStatusModel& exports;
        AccountService& accounts;
        std::function<void()> resetRegistration;  // the registration form back to its start
    };

    explicit AccountSheetsModel(Dependencies dependencies, QObject* parent = nullptr);

    const Dependencies& dependencies() const { return deps_; }

    // The failure of the last account deletion, shown until the alert closes.
    const std::optional<std::string>& accountErrorMessage() const { return accountErrorMessage_; }
    void setAccountErrorMessage(std::optional<std::string> message);

    // "Export to Market": the publish flow while signed in, else the log-in sheet.
    void exportToMarket();
    // The export error alert closed (by "OK" or otherwise).
    void closeExportError();
    // The sheets' switches and completions.
    void registrationWantsLogin();
    void loginWantsRegistration();
    void finishRegistration();
    void finishLogin();
    // The account menu.
    void requestRegistration();
    void requestLogin();
    void openProfile();
    // After the menu's own confirmation: deletes the account; a failure is kept for the alert.
    void deleteAccount();

signals:
    void accountErrorMessageChanged();

private:
    Dependencies deps_;
    std::optional<std::string> accountErrorMessage_;
};

}  // namespace kelvra
