// A program that links only the domain-layer libraries (records and interfaces, the generation
// pipeline, prompt building, the media logic, the use cases): it builds and runs without Qt, libcurl, SQLite,
// libsecret or PAM.

#include <cstdio>
#include <string>
#include <vector>

#include "domain/entities/app_settings.h"
#include "domain/entities/errors.h"
#include "domain/generation/generation_runner.h"
#include "domain/generation/model_pricing.h"
#include "domain/generation/response_validator.h"
#include "domain/media/sora_prompt_builder.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/usecases/generation_sequence.h"
#include "domain/utilities/graph_health.h"
#include "domain/utilities/relative_time.h"
#include "domain/utilities/title_normalization.h"

// Calls into the linked libraries and compares real results, so a symbol that does not resolve
// stops the build and a wrong value gives exit code 1.
int main() {
    using namespace kelvra;
    AppSettings settings;
    // The title is trimmed, its tab becomes one space and its letters are lowered before the
    // comparison.
    const bool domain = normalizedTitle("  Cell\tBiology ") == "cell biology" &&
                        RepositoryError::invalidInput("x").errorDescription() == "Invalid input: x" &&
                        GraphHealth::check(1501).has_value() && settings.defaultDepth == 6 &&
                        relativeTimeText(Clock::now()) == "just now";

    GenerationRunner runner;
    AIRequest request{"System.", "User.", 100, 0.7, "m", ResponseFormat::json};
    // Only the skill's body reaches the prompt, under a "# Skills" heading and after a blank line;
    // its name "A" does not appear in the expected text.
    const bool generation = runner.augmented(request, {Skill{"A", "", std::nullopt, "Body"}}).systemPrompt ==
                                "System.\n\n# Skills\n\nBody" &&
                            ModelPricing::cost("gpt-4o-mini", 1000, 1000) > 0 &&
                            ResponseValidator::stripCodeFences("```json\n{}\n```") == "{}";

    const bool prompts = PromptBuilder::levelName(ExpansionLevel::advanced) == "Advanced" &&
                         PromptBuilder(PromptBuilder::Templates{}).templates().empty();

    const bool media = SoraPromptBuilder::essence("One. Two. Three.") == "One. Two.";

    const bool usecases = generation::splitAtLineBreaks("a\nb") == std::vector<std::string>{"a", "b"};

    // The parts are held in separate constants, so a false one does not keep the later ones from
    // running. Inside a part, && does stop at the first false operand.
    const bool ok = domain && generation && prompts && media && usecases;
    std::puts(ok ? "domain ok" : "domain wrong");
    return ok ? 0 : 1;
}
