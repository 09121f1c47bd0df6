// A model's reply as the response validator reads it in every mode, and as the quiz validator
// reads it. Refusals are GenerationErrors; anything else escaping, or a crash, is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/entities/generation_error.h"
#include "domain/generation/quiz_validator.h"
#include "domain/generation/response_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto mode :
         {kelvra::GenerationMode::root, kelvra::GenerationMode::expansion, kelvra::GenerationMode::quote}) {
        try {
            (void)kelvra::ResponseValidator::validate(text, mode, mode == kelvra::GenerationMode::root);
        } catch (const kelvra::GenerationError&) {
            // refused: an expected outcome
        }
    }
    try {
        (void)kelvra::QuizValidator::validate(text);
    } catch (const kelvra::GenerationError&) {
        // refused: an expected outcome
    }
    return 0;
}
