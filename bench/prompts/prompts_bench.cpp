// Prompt building under load: an expansion whose node content needs many fitting passes, and a
// chat over a long history.

#include <benchmark/benchmark.h>

#include "data/services/prompts/bundled_prompt_resources.h"
#include "domain/prompts/prompt_builder.h"

using namespace kelvra;

namespace {

std::string paragraphText(std::size_t bytes) {
    const std::string sentence =
        "Photosynthesis converts light energy into chemical energy stored in sugars; the light reactions "
        "split water "
        "and the Calvin cycle fixes carbon dioxide. ";
    std::string out;
    while (out.size() < bytes) out += sentence;
    out.resize(bytes);
    return out;
}

PromptBuilder bundled() {
    return PromptBuilder(PromptBuilder::loadTemplates(BundledPromptResources::shared()),
                         [] { return AppSettings{}; });
}

// 50 KB of node content and 30 sibling and child titles against a budget that forces the content
// down to its floor (eleven halvings) and the lists down to five items.
void BM_ExpansionWith50KbContent(benchmark::State& state) {
    auto templates = PromptBuilder::loadTemplates(BundledPromptResources::shared());
    ExpansionPromptInput in;
    in.nodeTitle = "Light Reactions";
    in.nodeContent = paragraphText(50 * 1024);
    in.parentTitle = "Photosynthesis";
    in.parentContent = paragraphText(2000);
    in.rootTopic = "Plant Biology";
    in.ancestorPath = "Plant Biology > Photosynthesis > Light Reactions";
    for (int i = 0; i < 30; ++i) {
        in.siblingTitles.push_back("Sibling concept number " + std::to_string(i));
        in.existingChildTitles.push_back("Existing child concept number " + std::to_string(i));
    }
    in.depth = 2;
    in.expansionLevel = ExpansionLevel::advanced;
    // Measure the system prompt, then leave room for a user prompt of about 3000 characters.
    std::int64_t systemTokens =
        prompt::estimateTokens(bundled().buildExpansion(in, "m", true, std::nullopt).systemPrompt);
    templates[GenerationMode::expansion].contextBudget.maxInputTokens = systemTokens + 750;
    PromptBuilder builder(templates, [] { return AppSettings{}; });
    std::size_t userLength = 0;
    for (auto _ : state) {
        AIRequest r = builder.buildExpansion(in, "m", true, std::nullopt);
        userLength = r.userPrompt.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["userPromptBytes"] = static_cast<double>(userLength);
}
BENCHMARK(BM_ExpansionWith50KbContent)->Unit(benchmark::kMillisecond);

// 500 turns of history; the template keeps the last ten, and a tight budget drops more of them.
void BM_ChatOver500Turns(benchmark::State& state) {
    ChatPromptInput in;
    in.nodeTitle = "Calvin Cycle";
    in.nodeExplanation = paragraphText(3000);
    in.parentTitle = "Photosynthesis";
    in.parentExplanation = paragraphText(600);
    for (int i = 0; i < 12; ++i) in.siblingTitles.push_back("Sibling " + std::to_string(i));
    for (int i = 0; i < 500; ++i) {
        ChatMessage m;
        m.role = i % 2 ? ChatRole::assistant : ChatRole::user;
        m.content = paragraphText(400 + static_cast<std::size_t>(i % 7) * 50);
        in.recentMessages.push_back(std::move(m));
    }
    in.userMessage = "How does RuBisCO choose between carbon dioxide and oxygen?";
    auto templates = PromptBuilder::loadTemplates(BundledPromptResources::shared());
    if (state.range(0) == 1) {
        std::int64_t systemTokens = prompt::estimateTokens(bundled().buildChat(in, "m").systemPrompt);
        templates[GenerationMode::chat].contextBudget.maxInputTokens = systemTokens + 600;
    }
    PromptBuilder builder(templates, [] { return AppSettings{}; });
    for (auto _ : state) {
        AIRequest r = builder.buildChat(in, "m");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ChatOver500Turns)->Arg(0)->Arg(1)->ArgName("tightBudget")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
