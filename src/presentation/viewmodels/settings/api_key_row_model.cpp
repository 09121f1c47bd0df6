/*
 * Writes one provider's API key to the key store off the GUI thread and turns the outcome into
 * display state. save() and remove() wrap their store call in a closure and hand it to run(),
 * which raises busy_, executes the closure on the pool and settles the state when the result comes
 * back. An exception from the store arrives inside that result, and failureText() words it for the
 * user.
 */
#include "presentation/viewmodels/settings/api_key_row_model.h"

#include "domain/repositories/api_key_store.h"

namespace kelvra {

APIKeyRowModel::APIKeyRowModel(ProviderDescriptor descriptor, std::shared_ptr<APIKeyStore> keys,
                               std::function<void()> onChange, QThreadPool* pool, QObject* parent)
    : QObject(parent),
      descriptor_(std::move(descriptor)),
      keys_(std::move(keys)),
      onChange_(std::move(onChange)),
      write_(pool) {}

void APIKeyRowModel::setDescriptor(const ProviderDescriptor& descriptor) {
    if (descriptor == descriptor_) return;
    descriptor_ = descriptor;
    emit changed();
}

QString APIKeyRowModel::fieldTitle() const {
    return QStringLiteral("Paste ") + QString::fromStdString(descriptor_.displayName) +
           QStringLiteral(" API key");
}

QString APIKeyRowModel::fieldLabel() const {
    return QString::fromStdString(descriptor_.displayName) + QStringLiteral(" API key");
}

bool APIKeyRowModel::canSave(const QString& draft) {
    return !draft.trimmed().isEmpty();
}

void APIKeyRowModel::save(const QString& draft) {
    const QString trimmed = draft.trimmed();
    if (trimmed.isEmpty()) return;
    // The closure owns copies of the key and the id, so a setDescriptor() during the write cannot
    // send the key to another account.
    run(Action::save, [key = trimmed.toStdString(), account = descriptor_.id](APIKeyStore& keys) {
        keys.saveAPIKey(key, account);
    });
}

void APIKeyRowModel::remove() {
    run(Action::remove, [account = descriptor_.id](APIKeyStore& keys) { keys.deleteAPIKey(account); });
}

// The worker touches only its own shared reference to the store, not this object. failure_ and
// savedFlash_ keep the previous attempt's values until the result arrives.
void APIKeyRowModel::run(Action action, std::function<void(APIKeyStore&)> work) {
    busy_ = true;
    emit changed();
    // The key store blocks while the keyring answers (a D-Bus round trip, or longer while it
    // asks to be unlocked), so the write runs on the pool. A newer press supersedes the delivery
    // of an older one; both writes still reach the store, in the store's own order.
    write_.start(
        this, [keys = keys_, work = std::move(work)](std::stop_token) { work(*keys); },
        [this, action](TaskResult<void> result) {
            busy_ = false;
            if (result.ok()) {
                failure_.clear();
                if (action == Action::save) savedFlash_ = true;
            } else {
                failure_ = failureText(action, result.error());
                savedFlash_ = false;
            }
            emit changed();
            // Comes last, so the host finds the outcome settled and may call setDescriptor() from
            // here.
            if (onChange_) onChange_();
        });
}

QString APIKeyRowModel::failureText(Action action, const std::exception_ptr& error) {
    const QString lead = action == Action::save ? QStringLiteral("The key was not saved: ")
                                                : QStringLiteral("The key was not removed: ");
    QString reason;
    try {
        // `error` must hold an exception, since rethrowing a null pointer is undefined. Rethrowing
        // is how the handlers below get at its type.
        std::rethrow_exception(error);
    } catch (const KeychainError& e) {
        using Kind = KeychainError::Kind;
        // The kind goes first: for these two kinds the status is not consulted.
        if (e.kind() == Kind::encodingFailed) {
            reason = QStringLiteral("the key is not valid text.");
        } else if (e.kind() == Kind::unexpectedData) {
            reason = QStringLiteral("the keyring answered with data that cannot be read.");
        } else if (e.status() == keychain_status::notAvailable) {
            reason = QStringLiteral(
                "the keyring is not available. Start your desktop's keyring (Secret Service) "
                "and try again.");
        } else if (e.status() == keychain_status::interactionNotAllowed) {
            reason = QStringLiteral("the keyring is locked. Unlock it and try again.");
        } else if (e.status() == keychain_status::userCanceled) {
            reason = QStringLiteral("the keyring's request was cancelled.");
        } else {
            // For a save with status 5 the user reads "The key was not saved: the keyring refused
            // it (status 5)."
            reason = QStringLiteral("the keyring refused it (status %1).").arg(e.status());
        }
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        // Not an exception type of ours: nothing more specific can be said about it.
        reason = QStringLiteral("an unexpected error occurred.");
    }
    return lead + reason;
}

}  // namespace kelvra
