#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/concept_link.h"
#include "domain/entities/enums.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

// One child concept proposed by the model.
struct GeneratedChild {
    Uuid id;
    // Trimmed, never empty.
    std::string title;
    // Trimmed; absent when missing or empty.
    std::optional<std::string> previewHint;
    std::optional<std::string> icon;

    friend bool operator==(const GeneratedChild&, const GeneratedChild&) = default;

    // {"id", "title", "previewHint", "icon"}; the optional keys are left out when absent.
    Json toJson() const;
    // "id" and "title" are required. Throws JsonDecodeError.
    static GeneratedChild fromJson(const Json& object);
};

// The reply held `originalCount` children and only the first `kept` were taken.
struct ValidationWarning {
    enum class Kind { truncatedChildren };
    Kind kind = Kind::truncatedChildren;
    std::int64_t originalCount = 0;
    std::int64_t kept = 0;

    static ValidationWarning truncatedChildren(std::int64_t originalCount, std::int64_t kept) {
        return {Kind::truncatedChildren, originalCount, kept};
    }
    friend bool operator==(const ValidationWarning&, const ValidationWarning&) = default;
};

// A validated concept-generating reply.
struct ValidatedGeneration {
    // Present only for mode `quote`.
    std::optional<std::string> title;
    // Trimmed, never empty.
    std::string explanation;
    // At most 20, in reply order.
    std::vector<GeneratedChild> children;
    // Empty, or one truncatedChildren.
    std::vector<ValidationWarning> warnings;
    std::optional<std::string> icon;
    // The safe links, at most 5; empty when links were not asked for.
    std::vector<ConceptLink> links;

    friend bool operator==(const ValidatedGeneration&, const ValidatedGeneration&) = default;
};

// One link as the model wrote it.
struct ParsedLink {
    std::string url;
    std::optional<std::string> title;
    std::optional<std::string> platform;

    friend bool operator==(const ParsedLink&, const ParsedLink&) = default;
};

// Turns a concept-generating reply into a ValidatedGeneration, or refuses it with a
// GenerationError. Pure functions; safe on any thread.
struct ResponseValidator {
    // The most children kept from one reply.
    static constexpr std::size_t kMaxChildren = 20;
    // The most links kept from one reply.
    static constexpr std::size_t kMaxLinks = 5;

    // Hosts (and their subdomains) whose links may stay.
    static std::span<const std::string_view> webLinkAllowlist();

    // Checks, in order: echoed input markers (suspiciousOutput), UTF-8, JSON shape
    // (malformedResponse "JSON parse failed: …"), a non-blank explanation ("Empty explanation"),
    // the title of a quote reply and every child title (emptyTitle), at least two children except
    // for `expansion` (tooFewChildren), children equal ignoring case (duplicateTitles); keeps the
    // first 20 children with a truncatedChildren warning. Links are kept only when asked for.
    static ValidatedGeneration validate(std::string_view text, GenerationMode mode, bool includeLinks);

    // The content of the first Markdown code fence (text before it and the info string dropped),
    // or the trimmed text when there is no fence or the fence holds nothing.
    static std::string stripCodeFences(std::string_view text);

    // The http(s) links to allowed hosts, without repeats (same scheme, host and path, ignoring
    // case of scheme and host), at most five, in reply order. Never fails.
    static std::vector<ConceptLink> sanitizeLinks(const std::vector<ParsedLink>& links);

    // Whether the text holds "USER_INPUT_START" or "USER_INPUT_END" in any letter case.
    static bool containsInjectionMarkers(std::string_view text);
    // Whether a lower-case host is an allowed host or a subdomain of one.
    static bool isAllowlistedHost(std::string_view host);
};

}  // namespace kelvra
