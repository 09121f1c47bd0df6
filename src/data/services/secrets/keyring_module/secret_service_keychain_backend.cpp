/*
 * Carries out the keychain operations with libsecret's synchronous password calls, finding an item
 * by its service and account attributes. An operation first checks that the dictionary names one
 * generic password, then holds a shared mutex while it talks to the Secret Service. Adding and
 * updating both look the item up before storing, because a libsecret store replaces a matching
 * item or creates a missing one without saying which. Errors are turned into keychain status
 * codes.
 */
#include "data/services/secrets/keyring_module/secret_service_keychain_backend.h"

#include <libsecret/secret.h>

#include <mutex>

namespace kelvra {

namespace {

using namespace keychain_status;

// The null name ends the attribute list. With SECRET_SCHEMA_NONE the schema's name takes part in
// matching, so changing it or an attribute name would leave items already stored unfound.
const SecretSchema* schema() {
    static const SecretSchema s = {"com.ostravell.kelvra.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Calls into libsecret one at a time: the synchronous calls each run their own main loop.
std::mutex& serviceMutex() {
    static std::mutex m;
    return m;
}

// Takes ownership of a non-null error and frees it, so callers must not use it afterwards. The
// domain is compared along with the code because code numbers are only unique within a domain.
std::int32_t statusOf(GError* error) {
    std::int32_t status = notAvailable;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        status = interactionNotAllowed;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        status = userCanceled;
    }
    g_error_free(error);
    return status;
}

// Looks the item up: success with its bytes, itemNotFound, or a failure status.
std::int32_t lookup(const KeychainDictionary& q, std::string* bytes) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &error, "service", q.service->c_str(), "account", q.account->c_str(), nullptr);
    // The error has to be tested before the value: a null value means "no such item" only when no
    // error was set.
    if (error) {
        if (value) secret_value_unref(value);
        return statusOf(error);
    }
    if (!value) return itemNotFound;
    // A null `bytes` makes this a pure existence check. Otherwise the data is copied with its
    // explicit length, which keeps embedded NULs, and before the unref, since it belongs to the
    // value.
    if (bytes) {
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        bytes->assign(data, length);
    }
    secret_value_unref(value);
    return success;
}

std::int32_t store(const KeychainDictionary& q, const std::string& bytes) {
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    // The label is what keyring tools show and plays no part in finding the item: service "s" and
    // account "a" give "s (a)".
    std::string label = *q.service + " (" + *q.account + ")";
    GError* error = nullptr;
    gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                    nullptr, &error, "service", q.service->c_str(), "account",
                                                    q.account->c_str(), nullptr);
    // Released before the outcome is examined, so both the failing and the succeeding path give up
    // the reference.
    secret_value_unref(value);
    if (error) return statusOf(error);
    return ok ? success : notAvailable;
}

std::int32_t addItem(const KeychainDictionary& attributes, std::any*) {
    if (!namesOneGenericPassword(attributes) || !attributes.valueData) return param;
    std::lock_guard lock(serviceMutex());
    // Lookup and store share one hold of the lock, so no other thread here can add the item in
    // between. A failed lookup, such as on a locked keyring, is passed on instead of being taken
    // for absence.
    std::int32_t existing = lookup(attributes, nullptr);
    if (existing == success) return duplicateItem;
    if (existing != itemNotFound) return existing;
    return store(attributes, *attributes.valueData);
}

std::int32_t copyMatching(const KeychainDictionary& query, std::any* result) {
    if (!namesOneGenericPassword(query)) return param;
    std::lock_guard lock(serviceMutex());
    std::string bytes;
    // The secret is copied out only when the query asks for data; `result` is written on success
    // alone.
    std::int32_t status = lookup(query, query.returnData ? &bytes : nullptr);
    if (status == success && query.returnData && result) *result = KeychainData{std::move(bytes)};
    return status;
}

std::int32_t updateItems(const KeychainDictionary& query, const KeychainDictionary& change) {
    if (!namesOneGenericPassword(query)) return param;
    if (!change.valueData) return success;  // nothing the Secret Service keeps besides the value
    std::lock_guard lock(serviceMutex());
    // Without this lookup, updating a missing item would create it; now it answers itemNotFound.
    std::int32_t existing = lookup(query, nullptr);
    if (existing != success) return existing;
    return store(query, *change.valueData);
}

std::int32_t deleteItems(const KeychainDictionary& query) {
    if (!namesOneGenericPassword(query)) return param;
    std::lock_guard lock(serviceMutex());
    GError* error = nullptr;
    gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &error, "service", query.service->c_str(), "account",
                                   query.account->c_str(), nullptr);
    if (error) return statusOf(error);
    // No error and nothing removed means that no item matched.
    return removed ? success : itemNotFound;
}

}  // namespace

KeychainBackend secretServiceKeychainBackend() {
    return KeychainBackend{addItem, copyMatching, updateItems, deleteItems};
}

}  // namespace kelvra
