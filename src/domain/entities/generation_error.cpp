/*
 * Makes the failures of AI generation, one factory per case, and gives each of them two texts. A
 * factory stores the payload of its case and then calls finish(), which composes the user's
 * sentence once and keeps it. description() is built on demand instead and shows the case name
 * with its payload in quoted form. Several cases share the text_ field, so its meaning (provider,
 * model, reason, details) depends on kind_, and both switches must agree with what the factory
 * stored.
 */
#include "domain/entities/generation_error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The payload as a user message may quote it.
std::string clipForUser(const std::string& s) {
    // Applied only on the way into a user message; text_ itself keeps its full length for
    // description() and for equality.
    return text::clippedForDisplay(s, GenerationError::kUserPayloadLimit);
}

// Writes a double with the fewest significant digits that still parse to the same value. For 2.5,
// one digit gives "2", which does not read back, and two digits give "2.5", which is returned.
std::string formatSeconds(double v) {
    char buffer[64];
    // Seventeen significant digits are enough to restore any finite double, so this is the text to
    // fall back on.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    // Shortest form that reads back the same value.
    for (int precision = 1; precision <= 17; ++precision) {
        char shortBuffer[64];
        std::snprintf(shortBuffer, sizeof shortBuffer, "%.*g", precision, v);
        // The comparison is exact on purpose: a tolerance would let a nearby value pass. The
        // returned std::string is a copy, so it outlives the local buffer.
        if (std::strtod(shortBuffer, nullptr) == v) return shortBuffer;
    }
    // Reached by NaN, which compares unequal even to itself and so fails the test at every
    // precision.
    return buffer;
}

}  // namespace

GenerationError::GenerationError(Kind kind) : kind_(kind) {}

// The payload has to be in place before finish() runs, as the message quotes it; the same order
// holds in the factories below.
GenerationError GenerationError::invalidAPIKey(std::string provider) {
    GenerationError e(Kind::invalidAPIKey);
    e.text_ = std::move(provider);
    e.finish();
    return e;
}

// An empty retryAfter means that no waiting time is known; description() then prints nil. The user
// message does not mention the time in either case.
GenerationError GenerationError::rateLimited(std::optional<double> retryAfter) {
    GenerationError e(Kind::rateLimited);
    e.retryAfter_ = retryAfter;
    e.finish();
    return e;
}

// Keeps two wordings: description is the one description() reports, while plainReason, when not
// empty, is what the user reads.
GenerationError GenerationError::networkError(std::string description, std::string plainReason) {
    GenerationError e(Kind::networkError);
    e.text_ = std::move(description);
    e.plainReason_ = std::move(plainReason);
    e.finish();
    return e;
}

GenerationError GenerationError::malformedResponse(std::string details) {
    GenerationError e(Kind::malformedResponse);
    e.text_ = std::move(details);
    e.finish();
    return e;
}

// The count appears in description() only; the user message just says there were not enough
// sub-concepts.
GenerationError GenerationError::tooFewChildren(std::int64_t count) {
    GenerationError e(Kind::tooFewChildren);
    e.count_ = count;
    e.finish();
    return e;
}

GenerationError GenerationError::duplicateTitles(std::vector<std::string> titles) {
    GenerationError e(Kind::duplicateTitles);
    e.titles_ = std::move(titles);
    e.finish();
    return e;
}

GenerationError GenerationError::tooFewQuizQuestions(std::int64_t count) {
    GenerationError e(Kind::tooFewQuizQuestions);
    e.count_ = count;
    e.finish();
    return e;
}

GenerationError GenerationError::suspiciousOutput(std::string details) {
    GenerationError e(Kind::suspiciousOutput);
    e.text_ = std::move(details);
    e.finish();
    return e;
}

GenerationError GenerationError::unsupported(std::string reason) {
    GenerationError e(Kind::unsupported);
    e.text_ = std::move(reason);
    e.finish();
    return e;
}

GenerationError GenerationError::modelNotAvailable(std::string model) {
    GenerationError e(Kind::modelNotAvailable);
    e.text_ = std::move(model);
    e.finish();
    return e;
}

GenerationError GenerationError::unknown(std::string description) {
    GenerationError e(Kind::unknown);
    e.text_ = std::move(description);
    e.finish();
    return e;
}

GenerationError GenerationError::timeout() {
    GenerationError e(Kind::timeout);
    e.finish();
    return e;
}

GenerationError GenerationError::emptyTitle() {
    GenerationError e(Kind::emptyTitle);
    e.finish();
    return e;
}

GenerationError GenerationError::contextTooLarge() {
    GenerationError e(Kind::contextTooLarge);
    e.finish();
    return e;
}

GenerationError GenerationError::quotaExceeded() {
    GenerationError e(Kind::quotaExceeded);
    e.finish();
    return e;
}

// Composes userMessage_ from the fields set so far. It has no default label, so a value outside
// the enumeration would leave the message as it was.
void GenerationError::finish() {
    switch (kind_) {
        case Kind::invalidAPIKey:
            userMessage_ =
                "Your " + clipForUser(text_) + " API key is missing or invalid. Check it in Settings.";
            break;
        case Kind::rateLimited:
            userMessage_ = "The AI service is busy. Please wait a moment and try again.";
            break;
        case Kind::networkError:
            // A plain reason is shown whole and the raw description is clipped. The sentence adds
            // its own full stop, so a reason should come without one: "no route" gives "Network
            // error: no route. Check your connection."
            userMessage_ = "Network error: " + (plainReason_.empty() ? clipForUser(text_) : plainReason_) +
                           ". Check your connection.";
            break;
        case Kind::malformedResponse:
            userMessage_ = "The AI response couldn't be read. Please try again.";
            break;
        case Kind::tooFewChildren:
            userMessage_ = "The AI didn't generate enough sub-concepts. Please try again.";
            break;
        case Kind::duplicateTitles:
            userMessage_ = "The AI generated duplicate concepts. Please try again.";
            break;
        case Kind::tooFewQuizQuestions:
            userMessage_ = "The AI didn't generate enough quiz questions. Please try again.";
            break;
        case Kind::suspiciousOutput:
            userMessage_ = "The AI response looked unsafe and was blocked. Please try again.";
            break;
        case Kind::unsupported:
            // The reason is the entire message here, neither framed nor clipped, so callers must
            // pass a complete sentence meant for the user.
            userMessage_ = text_;
            break;
        case Kind::modelNotAvailable:
            userMessage_ = "The selected model (" + clipForUser(text_) + ") isn't available.";
            break;
        case Kind::unknown: {
            // A description that is already a sentence keeps its own full stop.
            const std::string said = clipForUser(text_);
            // The ending is tested on the clipped text, the one actually shown. "disk full" gains
            // a full stop, while "Disk is full." stays as it is.
            userMessage_ = "Something went wrong: " + said + (said.ends_with('.') ? "" : ".");
            break;
        }
        case Kind::timeout:
            userMessage_ = "The request timed out. Please try again.";
            break;
        case Kind::emptyTitle:
            userMessage_ = "The AI response was missing a required title. Please try again.";
            break;
        case Kind::contextTooLarge:
            userMessage_ = "This conversation is too long for the current context limit.";
            break;
        case Kind::quotaExceeded:
            userMessage_ = "Daily cloud AI limit reached. Try again tomorrow.";
            break;
    }
}

// Returns views of string literals, so the result stays valid after the error is gone. The names
// repeat the enumerators and begin every description(), so a renamed case has to be changed here
// too.
std::string_view GenerationError::caseName() const {
    switch (kind_) {
        case Kind::invalidAPIKey:
            return "invalidAPIKey";
        case Kind::rateLimited:
            return "rateLimited";
        case Kind::networkError:
            return "networkError";
        case Kind::malformedResponse:
            return "malformedResponse";
        case Kind::tooFewChildren:
            return "tooFewChildren";
        case Kind::duplicateTitles:
            return "duplicateTitles";
        case Kind::tooFewQuizQuestions:
            return "tooFewQuizQuestions";
        case Kind::suspiciousOutput:
            return "suspiciousOutput";
        case Kind::unsupported:
            return "unsupported";
        case Kind::modelNotAvailable:
            return "modelNotAvailable";
        case Kind::unknown:
            return "unknown";
        case Kind::timeout:
            return "timeout";
        case Kind::emptyTitle:
            return "emptyTitle";
        case Kind::contextTooLarge:
            return "contextTooLarge";
        case Kind::quotaExceeded:
            return "quotaExceeded";
    }
    // A value outside the enumeration gets the same name as Kind::unknown.
    return "unknown";
}

// Gives the case name followed by its labelled payload, or the bare name for a case that carries
// none: two children give "tooFewChildren(count: 2)", and a timeout gives "timeout". Texts go in
// unclipped, through strings::quoted.
std::string GenerationError::description() const {
    std::string name(caseName());
    switch (kind_) {
        case Kind::invalidAPIKey:
            return name + "(provider: " + strings::quoted(text_) + ")";
        case Kind::rateLimited:
            return name + "(retryAfter: " + (retryAfter_ ? formatSeconds(*retryAfter_) : std::string("nil")) +
                   ")";
        case Kind::networkError:
        case Kind::unknown:
            return name + "(description: " + strings::quoted(text_) + ")";
        case Kind::malformedResponse:
        case Kind::suspiciousOutput:
            return name + "(details: " + strings::quoted(text_) + ")";
        case Kind::tooFewChildren:
        case Kind::tooFewQuizQuestions:
            return name + "(count: " + std::to_string(count_) + ")";
        // The braces confine the local string to this case; without them the later labels would
        // jump over its initialisation, which C++ does not allow.
        case Kind::duplicateTitles: {
            std::string out = name + "(titles: [";
            for (std::size_t i = 0; i < titles_.size(); ++i) {
                // The separator goes before each title except the first, so an empty list prints
                // as "[]" and no comma trails.
                if (i) out += ", ";
                out += strings::quoted(titles_[i]);
            }
            return out + "])";
        }
        case Kind::unsupported:
            return name + "(reason: " + strings::quoted(text_) + ")";
        case Kind::modelNotAvailable:
            return name + "(model: " + strings::quoted(text_) + ")";
        case Kind::timeout:
        case Kind::emptyTitle:
        case Kind::contextTooLarge:
        case Kind::quotaExceeded:
            return name;
    }
    return name;
}

// Only a busy service, a network failure and a timeout count as passing. quotaExceeded does not,
// as its message puts the next try at tomorrow, nor does malformedResponse, although its text
// invites another attempt.
bool GenerationError::isTransient() const {
    return kind_ == Kind::rateLimited || kind_ == Kind::networkError || kind_ == Kind::timeout;
}

// Compares the kind and every stored payload; userMessage_ is left out because finish() derives it
// from these. A field added to the class must be added here as well, or errors differing only in
// it would compare equal. Two rateLimited errors without a retry time are equal.
bool GenerationError::operator==(const GenerationError& other) const {
    return kind_ == other.kind_ && text_ == other.text_ && retryAfter_ == other.retryAfter_ &&
           count_ == other.count_ && titles_ == other.titles_ && plainReason_ == other.plainReason_;
}

}  // namespace kelvra
