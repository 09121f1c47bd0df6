#pragma once

// How a failed operation on the shown concept reads in its banner, and how an edit the store
// refused is logged. Shared by the concept's models.

#include <exception>
#include <string>

namespace kelvra {

class DiagnosticLog;
class Uuid;

inline constexpr const char* kConceptFailureText = "Something went wrong. Please try again.";
// The message of the Diagnostics line of a concept edit the store refused.
inline constexpr const char* kRefusedEditLogMessage = "Concept edit not saved: the store refused it";

// The banner text for `error`: a cancellation reads as nothing, a lifecycle or generation
// failure or a refused regeneration as its own sentence, anything else as `kConceptFailureText`.
// None for no error.
std::string conceptFailureText(const std::exception_ptr& error);

// Whether `error` is the store's own failure (a storage error), not a rule of the concept's
// operations or a cancellation.
bool isStoreRefusal(const std::exception_ptr& error);

// Writes one Diagnostics line (level error) for an edit of the concept `nodeId` that the store
// refused: the concept, `what` was being saved ("saving its note") and the store's own words.
// Nothing without a log, or when `error` is not the store's refusal.
void logRefusedEdit(DiagnosticLog* log, const Uuid& nodeId, const std::string& what,
                    const std::exception_ptr& error);

}  // namespace kelvra
