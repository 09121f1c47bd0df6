/*
 * Turns a captured exception into banner text or a log line by rethrowing it and letting the
 * matching catch clause choose the result, so callers need not know its type.
 */
#include "presentation/viewmodels/node_detail/concept_failure.h"

#include "domain/entities/errors.h"
#include "domain/entities/generation_error.h"
#include "domain/entities/store_refusal.h"
#include "domain/repositories/diagnostic_log.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

std::string conceptFailureText(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so this check must come first.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return {};
    } catch (const NodeLifecycleError& e) {
        return e.userMessage();
    } catch (const GenerationError& e) {
        return e.userMessage();
    } catch (const RegenerationRefusedError& e) {
        return e.userMessage();
    } catch (...) {  // any other failure (storage, wiring) reads as the general sentence
        // A store failure's own words stay out of the banner; logRefusedEdit is what carries them,
        // to the log.
        return kConceptFailureText;
    }
}

bool isStoreRefusal(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const RepositoryError&) {
        return true;
    } catch (...) {  // a rule, a cancellation or a wiring fault: not the store's
        return false;
    }
}

void logRefusedEdit(DiagnosticLog* log, const Uuid& nodeId, const std::string& what,
                    const std::exception_ptr& error) {
    // Past this line the error is non-null and holds a RepositoryError, so storeRefusalWords gets
    // no other kind from here.
    if (!log || !isStoreRefusal(error)) return;
    log->log(LogLevel::error, LogCategory::persistence, kRefusedEditLogMessage,
             "Concept " + nodeId.toString() + ", " + what + ": " + storeRefusalWords(error));
}

}  // namespace kelvra
