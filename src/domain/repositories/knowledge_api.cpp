#include "domain/repositories/knowledge_api.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string_view>

namespace kelvra {

namespace {

// Every word's first letter in title case and its other letters in lower case, words found by
// ICU's word boundaries.
std::string titleCasedWords(const std::string& s) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(s);
    text.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string KnowledgeAPI::MyBook::lifecycleLabel() const {
    struct Known {
        std::string_view status;
        std::string_view label;
    };
    static constexpr Known kKnown[] = {
        {"active", "Live"},   {"draft", "Half uploaded"}, {"archived", "Archived"},
        {"hidden", "Hidden"}, {"revoked", "Revoked"},
    };
    for (const Known& k : kKnown)
        if (status == k.status) return std::string(k.label);
    return titleCasedWords(status);
}

}  // namespace kelvra
