// A prompt template file as it is decoded, and its user-prompt text rendered by the template
// language with a few variables (an outside value among them that looks like the language).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/entities/generation_error.h"
#include "domain/prompts/prompt_template.h"
#include "domain/prompts/template_language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kelvra::PromptVariables variables{{"nodeTitle", "Tides {{#if x}}"}, {"ancestors", "Oceans"}, {"x", ""}};
    (void)kelvra::prompt::render(bytes, variables);
    if (auto decoded = kelvra::PromptTemplate::decode(bytes)) {
        try {
            (void)kelvra::prompt::fitToBudget(*decoded, "system", variables, {"nodeTitle"},
                                              {kelvra::PromptListVariable{"siblings", {"a", "b"}}});
        } catch (const kelvra::GenerationError&) {
            // the budget cannot be met: an expected outcome
        }
    }
    return 0;
}
