#pragma once

// One web link of a concept: a cited source or a video page.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/json.h"

namespace kelvra {

struct ConceptLink {
    std::string url;  // the absolute address
    std::optional<std::string> title;
    std::optional<std::string> platform;  // the site or platform, as the model named it

    friend bool operator==(const ConceptLink&, const ConceptLink&) = default;

    // {"url", "title", "platform"} in this order; absent texts leave their keys out.
    Json toJson() const;
    // "url" is required and must be a valid absolute address; "title"/"platform" absent or null
    // read as absent. Throws JsonDecodeError otherwise.
    static ConceptLink fromJson(const Json& object);

    // A JSON array of link objects.
    static Json listToJson(const std::vector<ConceptLink>& links);
    // Throws JsonDecodeError when the value is not an array or any element fails.
    static std::vector<ConceptLink> listFromJson(const Json& array);
};

// Whether text is an absolute address: a scheme ("letter *(letter / digit / + - .)") followed by
// ":" and a remainder made only of the characters addresses may hold (no spaces, no control
// characters, well-formed percent escapes). Characters beyond ASCII are accepted.
bool isValidUrlText(const std::string& text);

}  // namespace kelvra

// Combines the address, then for the title and the platform a presence marker (0 when absent,
// 1 followed by the text when present): absent and empty hash from different inputs.
template <>
struct std::hash<kelvra::ConceptLink> {
    std::size_t operator()(const kelvra::ConceptLink& link) const noexcept;
};
