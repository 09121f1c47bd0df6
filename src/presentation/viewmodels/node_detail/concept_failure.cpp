#include "presentation/viewmodels/node_detail/concept_failure.h"

#include "domain/entities/errors.h"
#include "domain/entities/generation_error.h"
#include "shared/task.h"

namespace kelvra {

std::string conceptFailureText(const std::exception_ptr& error) {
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
        return kConceptFailureText;
    }
}

}  // namespace kelvra
