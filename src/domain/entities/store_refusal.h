#pragma once

#include <exception>
#include <string>

namespace kelvra {

// Why the store refused an operation, in its own words, as a clause to follow "…: " in a sentence
// shown to the user: "database or disk is full.", "the library could not be opened: its folder
// belongs to another user." (a storage failure's text, otherwise the failure's own text),
// starting in lower case and ending with a full stop. Empty for a cancellation or no failure.
std::string storeRefusalWords(const std::exception_ptr& error);

}  // namespace kelvra
