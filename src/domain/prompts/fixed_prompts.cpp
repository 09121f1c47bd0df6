// Requests that use no template: the narration script of a concept's video and the overview,
// category and tags of a board published as a course.

#include <algorithm>
#include <string>

#include "domain/prompts/prompt_builder.h"
#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {
namespace {

// The first 40 concept titles (all of them when there are fewer).
std::vector<std::string> courseTitles(const std::vector<std::string>& titles) {
    // The smaller of the list size and 40 keeps the end iterator inside the list: 55 titles give
    // 40, 12 give 12, and an empty list gives an empty result.
    return std::vector<std::string>(
        titles.begin(), titles.begin() + static_cast<long>(std::min<std::size_t>(titles.size(), 40)));
}

// Shared last step of the builders below. The two prompts come in by value and are moved into the
// request, so a caller that passes them with std::move must not use them afterwards. The response
// format is fixed to text, since each of these replies is plain prose or a bare list, not JSON.
AIRequest textRequest(std::string system, std::string user, std::int64_t maxTokens, double temperature,
                      const std::string& model) {
    AIRequest r;
    r.systemPrompt = std::move(system);
    r.userPrompt = std::move(user);
    r.maxTokens = maxTokens;
    r.temperature = temperature;
    r.model = model;
    r.responseFormat = ResponseFormat::text;
    return r;
}

}  // namespace

// Allows 2.3 spoken words per second, drops the fraction, and never goes below 8 words. So 5
// seconds give 11.5, hence 11 words, while 3 seconds give 6.9, cut to 6 and then raised to 8. A
// zero or negative duration also gives 8.
std::int64_t PromptBuilder::narrationWordTarget(std::int64_t durationSeconds) {
    return std::max<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(durationSeconds) * 2.3), 8);
}

AIRequest PromptBuilder::buildNarrationScript(std::string_view title, std::string_view conceptText,
                                              std::int64_t durationSeconds, const std::string& model) {
    // This one figure sets the word count in both prompts and the token limit, so the three stay
    // in step when the rate in narrationWordTarget changes.
    const std::int64_t words = narrationWordTarget(durationSeconds);
    const std::string w = std::to_string(words);
    const std::string seconds = std::to_string(durationSeconds);
    std::string source(conceptText);
    // Each newline becomes one space, so the source material stays on a single line between the
    // labelled parts of the user prompt. The cut to 800 counts graphemes rather than bytes, so an
    // accented letter or an emoji is not split.
    std::replace(source.begin(), source.end(), '\n', ' ');
    source = text::graphemePrefix(source, 800);

    std::string system =
        "You write concise, engaging narration scripts for short educational videos. You MUST write "
        "exactly " +
        w + " words (\u00b12) \u2014 this is critical because the script will be spoken over a " + seconds +
        "-second video. Write flowing, natural spoken English \u2014 as if a friendly narrator is explaining "
        "the "
        "concept. No stage directions, no headers, no markdown. Output ONLY the narration text.";
    std::string user = "Concept: " + std::string(title) + "\n\nSource material: " + source + "\n\nWrite a " +
                       seconds + "-second narration script (~" + w +
                       " words) that explains what this concept is and why it matters.";
    // Three tokens per target word leave room for words that take more than one token and for the
    // two extra words the prompt permits. An 11-word script gets 33 tokens; the smallest limit is
    // 24, from the 8-word floor.
    return textRequest(std::move(system), std::move(user), 3 * words, 0.6, model);
}

AIRequest PromptBuilder::buildCourseOverview(const std::vector<std::string>& titles,
                                             std::string_view audience, const std::string& model) {
    std::string system =
        "You write compelling, accurate course descriptions for an online learning marketplace. 2\u20133 "
        "short "
        "paragraphs of plain prose (no markdown headings, no emoji). Focus on what the learner will gain. "
        "Output ONLY "
        "the overview.";
    // The separator goes only between titles, so the literal "- " before the list supplies the
    // bullet of the first one. An empty audience is replaced by "curious learners", which keeps
    // the sentence complete.
    std::string user = "Concept titles in this course:\n- " + strings::joined(courseTitles(titles), "\n- ") +
                       "\n\nTarget audience: " +
                       (audience.empty() ? std::string("curious learners") : std::string(audience)) +
                       "\n\nWrite a 2\u20133 paragraph course overview that makes someone want to take it.";
    return textRequest(std::move(system), std::move(user), 500, 0.6, model);
}

AIRequest PromptBuilder::buildCourseCategory(const std::vector<std::string>& titles,
                                             const std::vector<std::string>& existingCategories,
                                             const std::string& model) {
    std::string system =
        "You categorize online courses. Given concept titles + a list of existing categories, output the "
        "SINGLE most "
        "appropriate category. If an existing category fits, return its exact name; otherwise return a new "
        "1\u20132 "
        "word category name. Output ONLY the category name \u2014 no quotes, no explanation.";
    // Titles are capped at 40 by courseTitles, but the existing categories are all listed, because
    // the model is told to return an exact name from that list when one fits. The "(none yet)"
    // text stops the line from ending in nothing when there are no categories.
    std::string user =
        "Concept titles: " + strings::joined(courseTitles(titles), ", ") + "\nExisting categories: " +
        (existingCategories.empty() ? std::string("(none yet)") : strings::joined(existingCategories, ", ")) +
        "\n\nReturn the single best category name.";
    // The reply is one short name, so 20 tokens are enough, and the lowest temperature of these
    // builders favours a steady choice for the same titles.
    return textRequest(std::move(system), std::move(user), 20, 0.3, model);
}

AIRequest PromptBuilder::buildCourseTags(const std::vector<std::string>& titles, const std::string& model) {
    std::string system =
        "You generate search tags for an online course. Output 3\u20136 lowercase, comma-separated tags "
        "(single "
        "words or short phrases) that capture the course's topics. Output ONLY the comma-separated tags.";
    std::string user = "Concept titles: " + strings::joined(courseTitles(titles), ", ") +
                       "\n\nReturn 3\u20136 comma-separated tags.";
    // The limit of 60 tokens covers six short phrases with their commas. The tags come back as one
    // comma-separated string, not as a structured list.
    return textRequest(std::move(system), std::move(user), 60, 0.4, model);
}

// Returns a bare prompt string rather than an AIRequest, so the model and its options are left to
// the caller. The style, title and overview go in as given, with no trimming or length limit, so a
// long overview makes the prompt equally long.
std::string PromptBuilder::coursePosterPrompt(std::string_view title, std::string_view overview,
                                              std::string_view styleTokens) {
    std::string out =
        "A YouTube-thumbnail-style online-course cover poster that instantly grabs attention and makes you "
        "want to "
        "click. Art direction: one bold focal subject front and center, vivid saturated colors, bright "
        "punchy "
        "lighting, high energy, happy and exciting mood, dynamic composition, clean uncluttered background "
        "with "
        "strong color contrast. Style accents: ";
    out += styleTokens;
    out += ". Subject: \"";
    out += title;
    out += "\". Context: ";
    out += overview;
    // The ban on text and on dark looks comes after the inserted style and overview, so it is the
    // last instruction the image model reads.
    out +=
        ". Landscape 16:9 composition, no text or words in the image, crisp modern educational branding. "
        "NEVER "
        "dark, moody, dim, gloomy, desaturated, low-key lighting, chiaroscuro, Rembrandt-like, or boring "
        "corporate.";
    return out;
}

}  // namespace kelvra
