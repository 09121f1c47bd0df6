#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "domain/entities/provider_descriptor.h"
#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class APIKeyStore;

// One provider's API key in the settings: stores, replaces and removes the key in the key store
// under the provider's id, and tells the host after each attempt so that it can read the key
// state again. It never reads the key back and keeps no copy of it: the text handed to save()
// goes to the key store and nowhere else (no log, no preference, no field of this object).
// Whether a key is stored comes only from the descriptor the host sets.
//
// A save or removal that the key store refuses is shown as `failure()` (the key store's reason
// in the user's words); "Key saved." shows only after a save the store accepted. GUI thread.
class APIKeyRowModel : public QObject {
    Q_OBJECT
public:
    enum class Action { save, remove };

    // `keys` must not be null. `onChange` runs on the GUI thread after every save and removal,
    // whether it succeeded or not. Work runs on `pool` (none: the global pool).
    APIKeyRowModel(ProviderDescriptor descriptor, std::shared_ptr<APIKeyStore> keys,
                   std::function<void()> onChange, QThreadPool* pool = nullptr, QObject* parent = nullptr);

    const ProviderDescriptor& descriptor() const { return descriptor_; }
    // Tells `changed` when the descriptor differs.
    void setDescriptor(const ProviderDescriptor& descriptor);

    // "Paste OpenAI API key": the field's placeholder.
    QString fieldTitle() const;
    // "OpenAI API key": the field's accessible name.
    QString fieldLabel() const;

    // Whether `draft` holds anything besides white space and line breaks.
    static bool canSave(const QString& draft);
    // Stores `draft` without its leading and trailing white space (nothing happens when that
    // leaves nothing). Returns at once; the outcome arrives later.
    void save(const QString& draft);
    // Removes the stored key; removing a key that is not there is no failure.
    void remove();

    // A save or removal is under way.
    bool isBusy() const { return busy_; }
    // "Key saved." shows: the last save the store accepted, and no failure since.
    bool savedFlash() const { return savedFlash_; }
    // The last refused save or removal, empty when the last attempt succeeded.
    const QString& failure() const { return failure_; }

    // The reason shown for an exception thrown by the key store during `action`.
    static QString failureText(Action action, const std::exception_ptr& error);

signals:
    void changed();

private:
    void run(Action action, std::function<void(APIKeyStore&)> work);

    ProviderDescriptor descriptor_;
    std::shared_ptr<APIKeyStore> keys_;
    std::function<void()> onChange_;
    bool busy_ = false;
    bool savedFlash_ = false;
    QString failure_;
    TaskSlot write_;
};

}  // namespace kelvra
