/*
 * Turns the account actions of the main window into flags on the router, calls to the export,
 * window and account services, and one error message of its own. The log-in and registration
 * sheets are driven by router flags alone; a switch between them clears one flag before it sets
 * the other.
 */
#include "presentation/viewmodels/main_window/account_sheets_model.h"

#include <QPointer>
#include <utility>

#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/window_service.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"

namespace kelvra {

AccountSheetsModel::AccountSheetsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    // A session the backend ended: the way back in is offered at once.
    connect(&deps_.accounts, &AccountService::sessionExpired, this, &AccountSheetsModel::requestLogin);
}

void AccountSheetsModel::setAccountErrorMessage(std::optional<std::string> message) {
    if (message == accountErrorMessage_) return;
    accountErrorMessage_ = std::move(message);
    emit accountErrorMessageChanged();
}

void AccountSheetsModel::exportToMarket() {
    // The board is checked before the account, so without an active board not even the log-in
    // sheet is asked for.
    const auto active = deps_.workspace.activeBoardId();
    if (!active) return;
    if (deps_.accounts.isLoggedIn()) {
        deps_.exports.openPublishSheet(*active, "");
    } else {
        deps_.router.setRequiresLogin(true);
    }
}

void AccountSheetsModel::closeExportError() {
    deps_.exports.setErrorMessage(std::nullopt);
}

void AccountSheetsModel::registrationWantsLogin() {
    deps_.router.setRequiresRegistration(false);
    deps_.router.setRequiresLogin(true);
}

void AccountSheetsModel::loginWantsRegistration() {
    deps_.router.setRequiresLogin(false);
    // The form is reset before its flag is set, so the sheet does not come up with an earlier
    // attempt's state. The callback may be empty.
    if (deps_.resetRegistration) deps_.resetRegistration();
    deps_.router.setRequiresRegistration(true);
}

void AccountSheetsModel::finishRegistration() {
    deps_.router.setRequiresRegistration(false);
    deps_.router.setPendingDiscussionsEntry(false);
}

void AccountSheetsModel::finishLogin() {
    deps_.router.setRequiresLogin(false);
    // Finishing either sheet drops the pending entry, while the switches between the sheets leave
    // it alone, so it survives a detour from log-in to registration.
    deps_.router.setPendingDiscussionsEntry(false);
}

void AccountSheetsModel::requestRegistration() {
    if (deps_.resetRegistration) deps_.resetRegistration();
    deps_.router.setRequiresRegistration(true);
}

void AccountSheetsModel::requestLogin() {
    deps_.router.setRequiresLogin(true);
}

void AccountSheetsModel::openProfile() {
    deps_.windows.openWindow(QString::fromLatin1(WindowService::kProfile));
}

void AccountSheetsModel::deleteAccount() {
    // The answer may arrive after the model is gone, hence the guarded pointer. A success changes
    // nothing here.
    QPointer<AccountSheetsModel> self(this);
    deps_.accounts.deleteAccount([self](const std::optional<std::string>& failure) {
        if (self && failure) self->setAccountErrorMessage(*failure);
    });
}

}  // namespace kelvra
