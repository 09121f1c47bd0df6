#pragma once

// How a failed operation on the shown concept reads in its banner. Shared by the concept's models.

#include <exception>
#include <string>

namespace kelvra {

inline constexpr const char* kConceptFailureText = "Something went wrong. Please try again.";

// The banner text for `error`: a cancellation reads as nothing, a lifecycle or generation
// failure or a refused regeneration as its own sentence, anything else as `kConceptFailureText`.
// None for no error.
std::string conceptFailureText(const std::exception_ptr& error);

}  // namespace kelvra
