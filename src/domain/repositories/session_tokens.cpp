/*
 * Lower-cases an address into its token key, so spellings differing in case match.
 */
#include "domain/repositories/session_tokens.h"

#include "shared/text.h"

namespace kelvra {

std::optional<std::string> SessionTokens::keyOf(const std::optional<std::string>& email) {
    if (!email) return std::nullopt;
    return text::lowercased(*email);
}

}  // namespace kelvra
