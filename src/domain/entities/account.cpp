/*
 * Derives an account's avatar letters, compares e-mail addresses and converts the account list to
 * and from JSON text. The encoder and decoder must agree on the four keys and on the form of the
 * date; decoding gives either the whole list or nothing.
 */
#include "domain/entities/account.h"

#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra {

// Works by grapheme, so a first letter made of several bytes or combining marks stays whole. One
// empty name leaves just the other's letter.
std::string Account::initials() const {
    std::string letters = text::uppercased(text::graphemePrefix(firstName, 1)) +
                          text::uppercased(text::graphemePrefix(surname, 1));
    return letters.empty() ? std::string("?") : letters;
}

bool sameEmail(std::string_view a, std::string_view b) {
    // Identical text needs no folding.
    if (a == b) return true;
    return text::caseFolded(a) == text::caseFolded(b);
}

std::string encodeAccountManifest(const std::vector<Account>& accounts) {
    Json list = Json::array();
    for (const auto& account : accounts) {
        Json entry = Json::object();
        entry["email"] = account.email;
        entry["firstName"] = account.firstName;
        entry["surname"] = account.surname;
        entry["addedAt"] = toReferenceSeconds(account.addedAt);
        list.push_back(std::move(entry));
    }
    return json::dumpCompact(list);
}

std::optional<std::vector<Account>> decodeAccountManifest(std::string_view text) {
    // The list is a handful of short entries; anything near the limit is not one of ours.
    const auto document =
        json::parseBoundedJson(text, json::JsonLimits{.maxDepth = 4, .maxBytes = 1024 * 1024});
    // An empty array passes and gives an empty list, which callers can tell apart from unreadable
    // text.
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<Account> accounts;
    accounts.reserve(document->size());
    try {
        for (const auto& entry : *document) {
            if (!entry.is_object()) return std::nullopt;
            Account account;
            // All four fields are required, and a missing or mistyped one throws to the handler
            // below. Other keys in an entry are not looked at.
            account.email = json::required<std::string>(entry, "email");
            account.firstName = json::required<std::string>(entry, "firstName");
            account.surname = json::required<std::string>(entry, "surname");
            account.addedAt = json::required<TimePoint>(entry, "addedAt");
            accounts.push_back(std::move(account));
        }
    } catch (const JsonDecodeError&) {
        return std::nullopt;  // one bad entry makes the whole list unreadable
    }
    return accounts;
}

}  // namespace kelvra
