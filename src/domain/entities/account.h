#pragma once

// One signed-in account of the account list kept in the preferences, and that list's stored form.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/date_time.h"

namespace kelvra {

struct Account {
    std::string email;  // as the backend spelled it (case kept)
    std::string firstName;
    std::string surname;
    TimePoint addedAt;  // when a log-in or a restored session last wrote the entry

    bool operator==(const Account&) const = default;

    // The avatar letters: the first user-perceived character of each name, each upper-cased
    // (Unicode default mapping), the names taken as they are (not trimmed); "?" when both are empty.
    std::string initials() const;
};

// Whether two e-mails name the same account: equal after Unicode case folding.
bool sameEmail(std::string_view a, std::string_view b);

// The account list as compact JSON text: an array of objects with the keys "email", "firstName",
// "surname" (strings) and "addedAt" (seconds since 2001-01-01 UTC), in list order.
std::string encodeAccountManifest(const std::vector<Account>& accounts);
// The list back from that text; nothing when the text is not such an array (not JSON, an element
// that is not an object, a key missing or of another type, nesting or length beyond the limits).
std::optional<std::vector<Account>> decodeAccountManifest(std::string_view text);

}  // namespace kelvra
