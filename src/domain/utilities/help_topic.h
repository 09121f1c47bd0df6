#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// One topic of the help window: its identity (the scroll target and the tail of its sidebar row's
// identifier), heading, symbol name, body paragraphs and short points below them.
struct HelpTopic {
    std::string id;
    std::string title;
    std::string icon;
    std::vector<std::string> paragraphs;
    std::vector<std::string> bullets;

    bool operator==(const HelpTopic&) const = default;

    // The normalised terms of a query, in query order with duplicates kept: diacritics and width
    // folded, "’" read as "'", lower-cased, split at every white-space character. Empty when the
    // query holds only white space.
    static std::vector<std::string> searchTerms(std::string_view query);
    // The topics whose title, paragraphs and bullets (joined by spaces, normalised as the query)
    // contain every term of the query, in their given order; all of them when the query has no
    // terms. The identifier and the symbol name are not searched.
    static std::vector<HelpTopic> filter(const std::vector<HelpTopic>& topics, std::string_view query);
    // The same decision for one topic and terms already made by searchTerms.
    bool matches(const std::vector<std::string>& terms) const;
};

}  // namespace kelvra
