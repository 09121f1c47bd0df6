/*
 * Supplies the English texts shown for response styles and languages. The tables are indexed by
 * the enum's numeric value, so their entries must follow the declaration order in the header; two
 * swapped texts would still compile and show the wrong label.
 */
#include "domain/entities/enums.h"

#include <array>

namespace kelvra {

std::string_view pickerLabel(AIResponseStyle style) {
    static constexpr std::array<std::string_view, 5> t = {"Short informative", "Long and detailed",
                                                          "Include many examples", "Explain like I'm 5",
                                                          "Deep and professional"};
    return caseText(t, style);
}

std::string_view displayName(AIResponseLanguage language) {
    static constexpr std::array<std::string_view, 28> names = {
        "Auto",
        "English",
        "Spanish",
        "French",
        "German",
        "Italian",
        "Portuguese",
        "Russian",
        "Armenian",
        "Dutch",
        "Polish",
        "Turkish",
        "Ukrainian",
        "Swedish",
        "Czech",
        "Romanian",
        "Greek",
        "Hungarian",
        "Arabic",
        "Hebrew",
        "Hindi",
        "Indonesian",
        "Vietnamese",
        "Thai",
        "Japanese",
        "Korean",
        "Chinese (Simplified)",
        "Chinese (Traditional)",
    };
    // A language added to the enum and its stored names stops the build here until this table
    // grows as well.
    static_assert(names.size() == EnumNames<AIResponseLanguage>::names.size(), "one name per language");
    // For example, chineseSimplified has the value 26 and picks "Chinese (Simplified)".
    return names[static_cast<std::size_t>(language)];
}

std::string description(AIResponseLanguage language) {
    // Handled first because "Auto" is no language to put into the sentence below.
    if (language == AIResponseLanguage::auto_) {
        return "Match the language of your prompt \u2014 the AI replies in whatever language you wrote in.";
    }
    return "The AI always replies in " + std::string(displayName(language)) +
           ", even if you write your prompt in another language.";
}

}  // namespace kelvra
