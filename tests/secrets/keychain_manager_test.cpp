/*
 * Tests KeychainManager against an in-memory keychain: saving, reading, deleting, its cache of
 * texts, its retry without data protection and the KeychainError each failure becomes. Calls of
 * the fixture's manager pass through RecordingKeychain::route, which logs them, offers them to the
 * scripted answer and only then lets them reach the store. An empty log after a read therefore
 * proves that the cache served it. Managers built directly on keychain.store.backend() share the
 * same items but leave no trace in the log, so tests use them as a second writer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/services/secrets/in_memory_keychain_backend.h"
#include "data/services/secrets/keychain_manager.h"
#include "domain/utilities/secret_scrubber.h"

namespace kelvra {
namespace {

using namespace keychain_status;

enum class Op { add, copyMatching, update, deleteItems };

struct Call {
    Op op;
    bool dataProtection;
    std::string account;
};

// A keychain in memory that records every call and lets a test answer a call with a status
// of its choosing (before the call reaches the items).
class RecordingKeychain {
public:
    std::vector<Call> calls;
    // Returns a status to answer instead of the real one, or nothing to let the call through.
    std::function<std::optional<std::int32_t>(Op, const KeychainDictionary&)> answer;
    // Replaces the data a successful read returns.
    std::function<void(std::any*)> readResult;
    InMemoryKeychainBackend store;

    // Builds a backend whose four functions wrap those of the store. The lambdas copy real, which
    // is a local, but hold a plain pointer to this object, so the RecordingKeychain must outlive
    // every manager that uses the result.
    KeychainBackend backend() {
        KeychainBackend real = store.backend();
        KeychainBackend b;
        b.add = [this, real](const KeychainDictionary& a, std::any* r) {
            return route(Op::add, a, [&] { return real.add(a, r); });
        };
        b.copyMatching = [this, real](const KeychainDictionary& q, std::any* r) {
            return route(Op::copyMatching, q, [&] {
                auto status = real.copyMatching(q, r);
                // Runs only after the store has answered success, so a test can spoil the data
                // while the status still claims the read worked.
                if (status == success && readResult) readResult(r);
                return status;
            });
        };
        b.update = [this, real](const KeychainDictionary& q, const KeychainDictionary& c) {
            return route(Op::update, q, [&] { return real.update(q, c); });
        };
        b.deleteItems = [this, real](const KeychainDictionary& q) {
            return route(Op::deleteItems, q, [&] { return real.deleteItems(q); });
        };
        return b;
    }

    std::vector<Op> ops() const {
        std::vector<Op> out;
        for (const auto& c : calls) out.push_back(c.op);
        return out;
    }

private:
    // The call is logged before answer is consulted, so refused calls count too. A scripted status
    // returns without running pass, which leaves the stored items unchanged.
    std::int32_t route(Op op, const KeychainDictionary& q, const std::function<std::int32_t()>& pass) {
        calls.push_back({op, q.useDataProtectionKeychain, q.account.value_or("")});
        if (answer) {
            if (auto s = answer(op, q)) return *s;
        }
        return pass();
    }
};

// The keychain has to be declared before manager: the manager's initialiser calls
// keychain.backend(), and the reverse order of destruction keeps the keychain alive as long as the
// manager.
struct KeychainFixture : ::testing::Test {
    RecordingKeychain keychain;
    KeychainManager manager{KeychainManager::kAPIKeysService,
                            KeychainAccessibility::afterFirstUnlockThisDeviceOnly, keychain.backend()};

    // Looks into the store directly, past both the manager's cache and the call log.
    std::optional<std::string> stored(const std::string& account) {
        return keychain.store.item(KeychainManager::kAPIKeysService, account);
    }
};

// Returns the error so that tests can compare it as a value. Other exception types pass through.
// If nothing is thrown, the failure is recorded first, and unhandled(0) merely gives the function
// something to return.
template <class F>
KeychainError caught(F&& f) {
    try {
        f();
    } catch (const KeychainError& e) {
        return e;
    }
    ADD_FAILURE() << "no KeychainError thrown";
    return KeychainError::unhandled(0);
}

// A key the store holds, saved in this run or read from the keychain, is redacted from then on
// wherever it would show.
TEST_F(KeychainFixture, HeldKeysAreRedactedWhereverTheyShow) {
    manager.saveAPIKey("saved-key-for-a-local-server", "local");
    EXPECT_EQ(SecretScrubber::scrub("sent saved-key-for-a-local-server"), "sent [REDACTED]");

    // The item is written straight into the store, so the manager has not met this text yet. That
    // is why the first scrub below leaves it readable and only the read makes it redacted.
    keychain.store.backend().add(
        [] {
            KeychainDictionary d;
            d.itemClass = kKeychainClassGenericPassword;
            d.service = KeychainManager::kAPIKeysService;
            d.account = "other";
            d.valueData = "stored-before-this-run-0042";
            return d;
        }(),
        nullptr);
    EXPECT_EQ(SecretScrubber::scrub("echo stored-before-this-run-0042"), "echo stored-before-this-run-0042");
    EXPECT_EQ(manager.readAPIKey("other"), "stored-before-this-run-0042");
    EXPECT_EQ(SecretScrubber::scrub("echo stored-before-this-run-0042"), "echo [REDACTED]");
}

TEST_F(KeychainFixture, AddThenDuplicateUpdatesAndReadsNewestWithoutKeychainCall) {
    manager.saveAPIKey("sk-first", "openai");
    manager.saveAPIKey("sk-second", "openai");
    // The first save is a single add. The second also tries add, is told the item exists, and
    // follows with update, which makes three calls in all.
    EXPECT_EQ(keychain.ops(), (std::vector<Op>{Op::add, Op::add, Op::update}));
    EXPECT_EQ(stored("openai"), "sk-second");

    keychain.calls.clear();
    EXPECT_EQ(manager.readAPIKey("openai"), "sk-second");
    EXPECT_TRUE(keychain.calls.empty()) << "a cached text is served without asking the keychain";
}

TEST_F(KeychainFixture, AddCarriesValueAccessibilityAndServiceUpdateOnlyTheValue) {
    std::vector<KeychainDictionary> seen;
    KeychainDictionary change;
    // The spy forwards to the recording backend, so it sees the full dictionaries, of which the
    // log keeps only the flag and the account.
    KeychainBackend inner = keychain.backend();
    KeychainBackend spy = inner;
    spy.add = [&](const KeychainDictionary& a, std::any* r) {
        seen.push_back(a);
        return inner.add(a, r);
    };
    spy.update = [&](const KeychainDictionary& q, const KeychainDictionary& c) {
        seen.push_back(q);
        change = c;
        return inner.update(q, c);
    };
    KeychainManager m(KeychainManager::kAuthService, KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                      spy);
    m.saveAPIKey("tok", "sv.auth.accessToken");
    m.saveAPIKey("tok2", "sv.auth.accessToken");

    // Two saves give three entries: the first add, the add that meets the duplicate, and the
    // update query at index 2. The new value of the update is kept apart in change.
    ASSERT_EQ(seen.size(), 3u);
    const auto& add = seen[0];
    EXPECT_EQ(add.itemClass, std::string(kKeychainClassGenericPassword));
    EXPECT_EQ(add.service, std::string(KeychainManager::kAuthService));
    EXPECT_EQ(add.account, "sv.auth.accessToken");
    EXPECT_TRUE(add.useDataProtectionKeychain);
    EXPECT_EQ(add.valueData, "tok");
    EXPECT_EQ(add.accessible, KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
    EXPECT_FALSE(seen[2].valueData) << "the update query names the item only";
    EXPECT_EQ(change.valueData, "tok2");
    EXPECT_FALSE(change.accessible) << "an update keeps the item's accessibility";
}

// Caching a miss would hide an item that another writer adds later. Only a found text is
// remembered, so the last read makes no keychain call.
TEST_F(KeychainFixture, ReadMissIsNotCachedAndLaterSaveIsServedFromCache) {
    EXPECT_EQ(manager.readAPIKey("openai"), std::nullopt);
    EXPECT_EQ(manager.readAPIKey("openai"), std::nullopt);
    EXPECT_EQ(keychain.ops(), (std::vector<Op>{Op::copyMatching, Op::copyMatching}))
        << "a miss asks the keychain again";

    // Another writer stores the item behind this instance's back: the next read finds it.
    KeychainManager other(KeychainManager::kAPIKeysService,
                          KeychainAccessibility::afterFirstUnlockThisDeviceOnly, keychain.store.backend());
    other.saveAPIKey("sk-new", "openai");
    EXPECT_EQ(manager.readAPIKey("openai"), "sk-new");

    keychain.calls.clear();
    EXPECT_EQ(manager.readAPIKey("openai"), "sk-new");
    EXPECT_TRUE(keychain.calls.empty());
}

TEST_F(KeychainFixture, DeleteOfMissingItemSucceedsAndClearsCache) {
    manager.saveAPIKey("sk", "openai");
    manager.deleteAPIKey("openai");
    EXPECT_FALSE(stored("openai"));
    EXPECT_NO_THROW(manager.deleteAPIKey("openai"));  // answers itemNotFound
    keychain.calls.clear();
    // The read has to go back to the keychain: a text left in the cache would be returned here
    // although its item is gone.
    EXPECT_EQ(manager.readAPIKey("openai"), std::nullopt);
    EXPECT_EQ(keychain.ops(), std::vector<Op>{Op::copyMatching}) << "the deleted text left the cache";
}

TEST_F(KeychainFixture, FailedDeleteKeepsTheCachedText) {
    manager.saveAPIKey("sk", "openai");
    // Only deletes are refused; other operations still reach the store, where the item remains.
    keychain.answer = [](Op op, const KeychainDictionary&) -> std::optional<std::int32_t> {
        if (op == Op::deleteItems) return interactionNotAllowed;
        return std::nullopt;
    };
    EXPECT_EQ(caught([&] { manager.deleteAPIKey("openai"); }),
              KeychainError::unhandled(interactionNotAllowed));
    EXPECT_EQ(manager.readAPIKey("openai"), "sk");
}

// The data-protection retry, as a table: what the keychain answers with and without the flag,
// and what the instance ends up doing.
struct EntitlementCase {
    const char* name;
    std::int32_t withFlag;     // status answered to calls that ask for data protection
    std::int32_t withoutFlag;  // status answered to calls without it (0: let through)
    bool saveSucceeds;
    std::vector<bool> flagsOfCalls;  // data-protection flag of each call the save makes

    friend void PrintTo(const EntitlementCase& c, std::ostream* os) { *os << c.name; }
};

// Joins the keychain fixture with the table, so each case starts with a new manager that still
// asks for data protection.
class EntitlementRetry : public KeychainFixture, public ::testing::WithParamInterface<EntitlementCase> {};

TEST_P(EntitlementRetry, RetriesOnceWithoutFlagThenStaysWithoutIt) {
    const auto& c = GetParam();
    // Calls with the flag get withFlag, which is missingEntitlement throughout the table. Calls
    // without it get withoutFlag, or reach the store when that is success. In FileKeychainAnswers
    // the first add is refused, its repeat is stored, and the flags read {true, false}.
    keychain.answer = [&](Op, const KeychainDictionary& q) -> std::optional<std::int32_t> {
        if (q.useDataProtectionKeychain) return c.withFlag;
        if (c.withoutFlag != success) return c.withoutFlag;
        return std::nullopt;
    };
    if (c.saveSucceeds) {
        manager.saveAPIKey("sk", "openai");
    } else {
        EXPECT_EQ(caught([&] { manager.saveAPIKey("sk", "openai"); }),
                  KeychainError::unhandled(c.withoutFlag));
    }
    std::vector<bool> flags;
    for (const auto& call : keychain.calls) flags.push_back(call.dataProtection);
    EXPECT_EQ(flags, c.flagsOfCalls);
    // The switch holds even when the repeated call failed, as in two of the three cases.
    EXPECT_FALSE(manager.usesDataProtection());

    // Every later call of the instance goes without the flag, whatever it is.
    keychain.calls.clear();
    // With the script gone the keychain would accept flagged calls again, so the absence of the
    // flag below comes from the manager's own state.
    keychain.answer = nullptr;
    manager.deleteAPIKey("other");
    EXPECT_EQ(manager.readAPIKey("other"), std::nullopt);
    // Deleting an item that does not exist and reading one that does not exist take one call each,
    // with no retry.
    ASSERT_EQ(keychain.calls.size(), 2u);
    for (const auto& call : keychain.calls) EXPECT_FALSE(call.dataProtection);
}

// The last argument turns each case name into part of the test name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EntitlementRetry,
    ::testing::Values(
        EntitlementCase{"FileKeychainAnswers", missingEntitlement, success, true, {true, false}},
        EntitlementCase{
            "MissingEvenWithoutFlag", missingEntitlement, missingEntitlement, false, {true, false}},
        EntitlementCase{"OtherFailureAfterRetry", missingEntitlement, notAvailable, false, {true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeychainFixture, MissingEntitlementAfterFlagIsOffIsAnOrdinaryFailure) {
    keychain.answer = [](Op, const KeychainDictionary& q) -> std::optional<std::int32_t> {
        if (q.useDataProtectionKeychain) return missingEntitlement;
        return std::nullopt;
    };
    manager.saveAPIKey("sk", "openai");  // switches the flag off
    keychain.calls.clear();
    // From here the entitlement error also answers calls without the flag. With nothing left to
    // switch off, the manager must report it and not repeat the call.
    keychain.answer = [](Op, const KeychainDictionary&) -> std::optional<std::int32_t> {
        return missingEntitlement;
    };
    EXPECT_EQ(caught([&] { manager.deleteAPIKey("openai"); }), KeychainError::unhandled(missingEntitlement));
    EXPECT_EQ(keychain.calls.size(), 1u) << "no second retry";
}

TEST_F(KeychainFixture, ReadWithSuccessButUnusableDataFailsUnexpectedData) {
    manager.deleteAPIKey("x");
    // A second manager stores the key so that the first has no cached copy and each read in the
    // loop really goes to the keychain.
    KeychainManager seeded(KeychainManager::kAPIKeysService,
                           KeychainAccessibility::afterFirstUnlockThisDeviceOnly, keychain.store.backend());
    seeded.saveAPIKey("sk", "openai");

    struct Case {
        const char* name;
        std::function<void(std::any*)> result;
    };
    // Three ways for a successful read to be useless: an empty std::any, one holding an int, and
    // bytes that are not UTF-8. In the last, C3 opens a two-byte sequence but 28 is not a
    // continuation byte.
    const Case cases[] = {
        {"no data", [](std::any* r) { r->reset(); }},
        {"not bytes", [](std::any* r) { *r = 42; }},
        {"invalid UTF-8", [](std::any* r) { *r = KeychainData{std::string("\xC3\x28", 2)}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain.readResult = c.result;
        EXPECT_EQ(caught([&] { manager.readAPIKey("openai"); }), KeychainError::unexpectedData());
        // The read throws for the same data, whereas hasAPIKey turns that failure into false.
        EXPECT_FALSE(manager.hasAPIKey("openai"));
    }
    // With the real data back, the read succeeds, so none of the spoiled results was remembered.
    keychain.readResult = nullptr;
    EXPECT_EQ(manager.readAPIKey("openai"), "sk") << "a failed read cached nothing";
}

TEST_F(KeychainFixture, ReadFailureIsUnhandledWithTheStatus) {
    keychain.answer = [](Op, const KeychainDictionary&) -> std::optional<std::int32_t> {
        return notAvailable;
    };
    EXPECT_EQ(caught([&] { manager.readAPIKey("openai"); }), KeychainError::unhandled(notAvailable));
    // A keychain that cannot be read answers like one without the key, so false here does not
    // prove that the key is absent.
    EXPECT_FALSE(manager.hasAPIKey("openai"));
}

TEST_F(KeychainFixture, FailedAddOrUpdateNeverPoisonsTheCache) {
    manager.saveAPIKey("sk-old", "openai");

    struct Case {
        const char* name;
        Op failing;
    };
    // The order matters. The update case needs sk-old in place, so that add finds a duplicate and
    // goes on to the failing update. The add case then deletes the item first, so before is sk-old
    // in the first round and nullopt in the second.
    for (auto c : {Case{"update fails", Op::update}, Case{"add fails", Op::add}}) {
        SCOPED_TRACE(c.name);
        if (c.failing == Op::add) manager.deleteAPIKey("openai");
        const std::optional<std::string> before = stored("openai");
        keychain.answer = [&](Op op, const KeychainDictionary&) -> std::optional<std::int32_t> {
            if (op == c.failing) return interactionNotAllowed;
            return std::nullopt;
        };
        EXPECT_EQ(caught([&] { manager.saveAPIKey("sk-new", "openai"); }),
                  KeychainError::unhandled(interactionNotAllowed));
        // The script is lifted before the read, so a read that goes past the cache gets the
        // store's real answer.
        keychain.answer = nullptr;
        EXPECT_EQ(manager.readAPIKey("openai"), before) << "reads answer what the keychain holds";
    }
}

// Only the duplicate answer leads on to an update. Another add failure ends the save at once, so
// the log holds a single add, and the status is carried unchanged in the error.
TEST_F(KeychainFixture, AddFailureWithOtherCodeIsUnhandled) {
    keychain.answer = [](Op op, const KeychainDictionary&) -> std::optional<std::int32_t> {
        if (op == Op::add) return -25308;
        return std::nullopt;
    };
    EXPECT_EQ(caught([&] { manager.saveAPIKey("sk", "openai"); }), KeychainError::unhandled(-25308));
    EXPECT_EQ(keychain.ops(), std::vector<Op>{Op::add});
}

// The bytes FF and FE cannot occur in UTF-8. The text is refused before the backend is called, so
// the log stays empty.
TEST_F(KeychainFixture, TextThatIsNotUtf8CannotBeSaved) {
    EXPECT_EQ(caught([&] { manager.saveAPIKey(std::string("\xFF\xFE", 2), "openai"); }),
              KeychainError::encodingFailed());
    EXPECT_TRUE(keychain.calls.empty());
}

// A key that was not stored is an ordinary false here, not an error.
TEST_F(KeychainFixture, HasAPIKeyAnswersWhetherATextIsStored) {
    EXPECT_FALSE(manager.hasAPIKey("openai"));
    manager.saveAPIKey("sk", "openai");
    EXPECT_TRUE(manager.hasAPIKey("openai"));
}

// Both managers share one store and use the same account name, so only the service tells their
// items apart.
TEST_F(KeychainFixture, InstancesOfDifferentServicesDoNotSeeEachOthersItems) {
    KeychainManager auth(KeychainManager::kAuthService, KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                         keychain.store.backend());
    auth.saveAPIKey("token", "openai");
    EXPECT_EQ(manager.readAPIKey("openai"), std::nullopt);
}

}  // namespace
}  // namespace kelvra
