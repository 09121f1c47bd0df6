/*
 * Turns an optional profile and a captured exception into display text, with a fixed fallback
 * where the source gives nothing. The two failure functions rethrow the exception to sort it by
 * type, so only a BackendError adds words of its own.
 */
#include "presentation/viewmodels/community/community_texts.h"

#include "domain/entities/backend_error.h"
#include "shared/text.h"

namespace kelvra::community {

namespace {
constexpr const char* kYou = "You";
}

std::string authorName(const std::optional<UserProfile>& profile) {
    if (!profile) return kYou;
    // A missing surname leaves "Ann ", trimmed to "Ann"; with both parts empty only the blank
    // remains, which trims to nothing and gives the placeholder.
    std::string name = text::trimmed(profile->firstName + " " + profile->surname);
    return name.empty() ? std::string(kYou) : name;
}

std::string authorInitials(const std::optional<UserProfile>& profile) {
    if (!profile) return kYou;
    std::string initials = profile->initials();
    return initials.empty() ? std::string(kYou) : initials;
}

std::string authorEmail(const std::optional<UserProfile>& profile) {
    return profile ? profile->email : std::string();
}

std::string failureText(const std::exception_ptr& error, const std::string& fallback) {
    // Rethrowing a null exception_ptr is undefined behaviour, so a missing error must be answered
    // before the try.
    if (!error) return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        return e.userMessage();
    } catch (...) {
        // Anything else is not the user's to read: the fixed sentence stands for it.
    }
    return fallback;
}

std::string failureSentence(const std::string& what, const std::exception_ptr& error) {
    try {
        // A null error skips the rethrow and falls through to the plain sentence.
        if (error) std::rethrow_exception(error);
    } catch (const BackendError& e) {
        return what + " " + e.userMessage();
    } catch (...) {
        // Nothing more to say than what failed.
    }
    return what;
}

}  // namespace kelvra::community
