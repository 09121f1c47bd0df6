#pragma once

// Helpers of the prompt tests: small templates that show their variables, golden files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "domain/entities/generation_error.h"
#include "domain/prompts/prompt_builder.h"
#include "support/golden.h"

namespace kelvra::test {

// A template whose system prompt is `system` and whose user prompt is `user`.
inline PromptTemplate smallTemplate(std::string user, std::int64_t maxInput = 100000,
                                    std::int64_t maxOutput = 1000, std::string system = "SYS") {
    PromptTemplate t;
    t.version = "1";
    t.mode = "test";
    t.systemPrompt = std::move(system);
    t.userPromptTemplate = std::move(user);
    t.contextBudget = {maxInput, maxOutput};
    return t;
}

// The error a call throws (fails the test when it throws none).
inline std::optional<GenerationError> errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const GenerationError& e) {
        return e;
    }
    ADD_FAILURE() << "no GenerationError thrown";
    return std::nullopt;
}

inline std::filesystem::path goldenPath(const std::string& relative) {
    return goldenFile("prompts", relative);
}

// Compares `actual` with a golden file; KELVRA_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expectGolden(const std::string& relative, const std::string& actual) {
    expectGoldenFile(goldenPath(relative), actual);
}

inline std::string describeRequest(const AIRequest& r) {
    std::ostringstream out;
    out << "model: " << r.model << "\nmaxTokens: " << r.maxTokens << "\ntemperature: " << r.temperature
        << "\nresponseFormat: " << toString(r.responseFormat) << "\n\n===== SYSTEM =====\n"
        << r.systemPrompt << "\n\n===== USER =====\n"
        << r.userPrompt << "\n";
    return out.str();
}

}  // namespace kelvra::test
