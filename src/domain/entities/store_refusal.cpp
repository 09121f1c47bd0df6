#include "domain/entities/store_refusal.h"

#include "domain/entities/errors.h"
#include "shared/task.h"

namespace kelvra {

std::string storeRefusalWords(const std::exception_ptr& error) {
    if (!error) return {};
    std::string words;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return {};
    } catch (const RepositoryError& e) {
        words = e.kind() == RepositoryError::Kind::persistenceError ? e.text() : e.errorDescription();
    } catch (const std::exception& e) {
        words = e.what();
    } catch (...) {  // a failure that carries no words of its own
    }
    while (!words.empty() && (words.back() == ' ' || words.back() == '\n')) words.pop_back();
    if (words.empty()) return "the store gave no reason.";
    // "The library could not be opened: …" reads on after a colon; "I/O error", "SQL …" keep
    // their capitals.
    if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && words[1] >= 'a' && words[1] <= 'z')
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    if (words.back() != '.' && words.back() != '!' && words.back() != '?') words += '.';
    return words;
}

}  // namespace kelvra
