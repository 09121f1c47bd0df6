/*
 * Turns the raw text of a concept reply into a ValidatedGeneration or throws. The text is first
 * freed of its code fence, then decoded into loose parsed structs that mirror the JSON, and only
 * then judged by content and copied, trimmed, into the result. Faults in the explanation, titles
 * or child count refuse the whole reply, whereas an unsuitable link is silently skipped and
 * surplus children are cut with a warning. No state is kept between calls.
 */
#include "domain/generation/response_validator.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "domain/entities/generation_error.h"
#include "domain/generation/json_reply.h"
#include "domain/generation/trimming.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The title is a plain string because decodeChild requires it: a child without the key fails as
// malformed JSON, while a blank title passes decoding and is refused later with emptyTitle.
struct ParsedChild {
    std::string title;
    std::optional<std::string> previewHint;
    std::optional<std::string> icon;
};

// Members stay optional because absence is judged later and depends on the mode: a missing title
// matters only for a quote reply, and missing children count as an empty list.
struct ParsedResponse {
    std::optional<std::string> title;
    std::optional<std::string> explanation;
    std::optional<std::vector<ParsedChild>> children;
    std::optional<std::string> icon;
    std::optional<std::vector<ParsedLink>> links;
};

// The index goes into the path, so an error in the third child is reported under "children[2]".
ParsedChild decodeChild(const Json& value, std::size_t index) {
    std::string path = "children[" + std::to_string(index) + "]";
    ai::reply::requireObject(value, path);
    ParsedChild child;
    child.title = ai::reply::requiredString(value, "title", path);
    child.previewHint = ai::reply::optionalString(value, "previewHint", path);
    child.icon = ai::reply::optionalString(value, "icon", path);
    return child;
}

ParsedLink decodeLink(const Json& value, std::size_t index) {
    std::string path = "links[" + std::to_string(index) + "]";
    ai::reply::requireObject(value, path);
    ParsedLink link;
    link.url = ai::reply::requiredString(value, "url", path);
    link.title = ai::reply::optionalString(value, "title", path);
    link.platform = ai::reply::optionalString(value, "platform", path);
    return link;
}

ParsedResponse decodeResponse(const Json& root) {
    ai::reply::requireObject(root, "");
    ParsedResponse r;
    r.title = ai::reply::optionalString(root, "title", "");
    r.explanation = ai::reply::optionalString(root, "explanation", "");
    r.children = ai::reply::optionalArray<ParsedChild>(root, "children", "", decodeChild);
    r.icon = ai::reply::optionalString(root, "icon", "");
    r.links = ai::reply::optionalArray<ParsedLink>(root, "links", "", decodeLink);
    return r;
}

// Folds missing, empty and blank text into one absent state, so later code has to test only for
// presence.
std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string t = ai::trimAll(*value);
    if (t.empty()) return std::nullopt;
    return t;
}

// Changes only A to Z and leaves other bytes alone, which is enough for schemes and for comparison
// with the ASCII allowlist.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Port, user info, query and fragment are not kept. An address without "//" after the scheme gets
// an empty host, which sanitizeLinks then refuses.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string path;
};

// The scheme, host and path of an absolute address; nothing when the text is not one.
std::optional<UrlParts> parseUrl(const std::string& url) {
    if (!isValidUrlText(url)) return std::nullopt;
    UrlParts parts;
    std::size_t colon = url.find(':');
    parts.scheme = url.substr(0, colon);
    std::string_view rest = std::string_view(url).substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        // The authority ends at the first "/", "?" or "#"; without one it runs to the end of the
        // text and the path is empty.
        std::size_t authorityEnd = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, authorityEnd);
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
        // User info is cut off at the last "@", so a name placed in front of it is not mistaken
        // for the host.
        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view hostPort = authority;
        std::string_view port;
        // A bracketed IPv6 host contains colons itself, so the port may only be looked for after
        // the closing bracket. The brackets stay part of the host.
        if (!hostPort.empty() && hostPort.front() == '[') {
            std::size_t close = hostPort.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            parts.host = std::string(hostPort.substr(0, close + 1));
            std::string_view after = hostPort.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else {
            // Everything after the first colon counts as the port, so a second colon fails the
            // digit test below.
            std::size_t portColon = hostPort.find(':');
            parts.host = std::string(hostPort.substr(0, portColon));
            if (portColon != std::string_view::npos) port = hostPort.substr(portColon + 1);
        }
        // An empty port passes, because all_of is true for an empty range; "host:" is therefore
        // accepted.
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    }
    std::size_t pathEnd = rest.find_first_of("?#");
    parts.path = std::string(rest.substr(0, pathEnd));
    return parts;
}

}  // namespace

Json GeneratedChild::toJson() const {
    Json o = Json::object();
    o["id"] = id.toString();
    o["title"] = title;
    if (previewHint) o["previewHint"] = *previewHint;
    if (icon) o["icon"] = *icon;
    return o;
}

// Reads back the keys that toJson writes. The object test comes first so that another JSON type
// gets a message naming GeneratedChild.
GeneratedChild GeneratedChild::fromJson(const Json& object) {
    if (!object.is_object()) throw JsonDecodeError("expected a JSON object for GeneratedChild");
    GeneratedChild child;
    child.id = json::required<Uuid>(object, "id");
    child.title = json::required<std::string>(object, "title");
    child.previewHint = json::optionalStrict<std::string>(object, "previewHint");
    child.icon = json::optionalStrict<std::string>(object, "icon");
    return child;
}

// Entries must be lower case and have no leading dot, since isAllowlistedHost compares bytes and
// tests the dot itself. The array is static, so the returned span stays valid after the call.
std::span<const std::string_view> ResponseValidator::webLinkAllowlist() {
    static constexpr std::array<std::string_view, 10> hosts{
        "youtube.com",
        "youtu.be",
        "vimeo.com",
        "loom.com",
        "reddit.com",
        "wikipedia.org",
        "developer.mozilla.org",
        "arxiv.org",
        "stackoverflow.com",
        "github.com",
    };
    return hosts;
}

// Splits the trimmed text into lines, finds the first fence line and joins the lines up to the
// next one. A "```json" line followed by "{}" and "```" gives "{}". The line views point into
// trimmedText, which must stay unchanged while they are in use.
std::string ResponseValidator::stripCodeFences(std::string_view text) {
    std::string trimmedText = ai::trimAll(text);
    std::vector<std::string_view> lines;
    std::string_view all = trimmedText;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = all.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(all.substr(start));
            break;
        }
        lines.push_back(all.substr(start, nl - start));
        start = nl + 1;
    }
    // Only the start of the line is tested, so an info string is allowed and a fence may be
    // indented by spaces.
    auto isFence = [](std::string_view line) { return ai::trimSpaces(line).rfind("```", 0) == 0; };
    auto open = std::find_if(lines.begin(), lines.end(), isFence);
    if (open == lines.end()) return trimmedText;
    std::string inner;
    bool first = true;
    // A missing closing fence is tolerated: the content then runs to the last line, so a reply
    // that was cut off still reaches the JSON parser.
    for (auto it = open + 1; it != lines.end() && !isFence(*it); ++it) {
        if (!first) inner.push_back('\n');
        inner.append(*it);
        first = false;
    }
    std::string result = ai::trimAll(inner);
    return result.empty() ? trimmedText : result;
}

bool ResponseValidator::containsInjectionMarkers(std::string_view text) {
    // The markers are ASCII, and no character outside ASCII lower-cases to exactly one of their
    // letters (the only ones that lower-case into ASCII are the Kelvin sign, to "k", and the
    // dotted capital I, to "i" plus a combining dot), so an ASCII case-insensitive search finds
    // exactly what a search in the fully lower-cased text finds.
    static constexpr std::string_view kPrefix = "user_input_";
    auto lowerAt = [&](std::size_t i) {
        char c = text[i];
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    auto matchesAt = [&](std::size_t at, std::string_view word) {
        if (at + word.size() > text.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (lowerAt(at + k) != word[k]) return false;
        }
        return true;
    };
    // Written as a sum because size() is unsigned: for a text shorter than the prefix, a
    // subtraction would wrap around to a huge bound.
    for (std::size_t i = 0; i + kPrefix.size() <= text.size(); ++i) {
        if (lowerAt(i) != 'u' || !matchesAt(i, kPrefix)) continue;
        std::size_t rest = i + kPrefix.size();
        // matchesAt tests the length itself, so a prefix at the very end of the text is no match
        // and reads nothing past it.
        if (matchesAt(rest, "start") || matchesAt(rest, "end")) return true;
    }
    return false;
}

bool ResponseValidator::isAllowlistedHost(std::string_view host) {
    for (std::string_view entry : webLinkAllowlist()) {
        if (host == entry) return true;
        // The character before the suffix must be a dot: "m.youtube.com" passes, "notyoutube.com"
        // does not. The size test comes first so that the index of that dot cannot fall below
        // zero.
        if (host.size() > entry.size() && host.substr(host.size() - entry.size()) == entry &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::vector<ConceptLink> ResponseValidator::sanitizeLinks(const std::vector<ParsedLink>& links) {
    std::vector<ConceptLink> out;
    std::set<std::string> seen;
    for (const ParsedLink& link : links) {
        // Counts accepted links, not links read, so refused entries do not use up the limit of
        // five.
        if (out.size() >= kMaxLinks) break;
        auto parts = parseUrl(link.url);
        if (!parts) continue;
        std::string scheme = asciiLower(parts->scheme);
        if (scheme != "http" && scheme != "https") continue;
        // Lower-cased here because isAllowlistedHost expects it and because the key below must
        // ignore the case of the host.
        std::string host = asciiLower(parts->host);
        if (host.empty() || !isAllowlistedHost(host)) continue;
        std::string key = scheme + "://" + host + parts->path;
        // insert reports false for a key already present, so the first link with that key wins,
        // along with its title and platform.
        if (!seen.insert(key).second) continue;
        // The address is kept as the model wrote it; the lower-cased parts serve only the checks.
        out.push_back(ConceptLink{link.url, nonEmptyTrimmed(link.title), nonEmptyTrimmed(link.platform)});
    }
    return out;
}

ValidatedGeneration ResponseValidator::validate(std::string_view text, GenerationMode mode,
                                                bool includeLinks) {
    std::string cleaned = stripCodeFences(text);
    // Works on bytes and so can run before the UTF-8 test; a reply with both faults is reported as
    // suspicious rather than malformed.
    if (containsInjectionMarkers(cleaned))
        throw GenerationError::suspiciousOutput("Response echoed isolation markers");
    if (!text::isValidUtf8(cleaned)) throw GenerationError::malformedResponse("Response is not UTF-8");

    ParsedResponse parsed;
    try {
        // Decoding covers links even when includeLinks is false, so a wrong-typed link refuses the
        // reply in either case.
        parsed = decodeResponse(ai::reply::parse(cleaned));
    } catch (const JsonDecodeError& e) {
        throw GenerationError::malformedResponse(std::string("JSON parse failed: ") + e.what());
    }

    ValidatedGeneration result;
    result.explanation = ai::trimAll(parsed.explanation.value_or(""));
    if (result.explanation.empty()) throw GenerationError::malformedResponse("Empty explanation");

    // In the other modes a title in the reply is ignored and result.title stays absent.
    if (mode == GenerationMode::quote) {
        std::string title = ai::trimAll(parsed.title.value_or(""));
        if (title.empty()) throw GenerationError::emptyTitle();
        result.title = std::move(title);
    }

    std::vector<ParsedChild> children = parsed.children.value_or(std::vector<ParsedChild>{});
    for (const auto& child : children) {
        if (ai::trimAll(child.title).empty()) throw GenerationError::emptyTitle();
    }
    // An expansion may bring one child or none; the other modes need two.
    if (mode != GenerationMode::expansion && children.size() < 2)
        throw GenerationError::tooFewChildren(static_cast<std::int64_t>(children.size()));

    std::map<std::string, int> occurrences;
    // Counts all children before the cut to 20, so a repeat at place 25 still refuses the reply.
    // The map is ordered, so duplicate titles are reported sorted and once each, in lower-cased
    // form.
    for (const auto& child : children) ++occurrences[text::nfc(text::lowercased(child.title))];
    std::vector<std::string> duplicates;
    for (const auto& [title, n] : occurrences) {
        if (n > 1) duplicates.push_back(title);
    }
    if (!duplicates.empty()) throw GenerationError::duplicateTitles(std::move(duplicates));

    if (children.size() > kMaxChildren) {
        // The warning must be made before the resize, which loses the original count: 23 children
        // give originalCount 23 and kept 20.
        result.warnings.push_back(
            ValidationWarning::truncatedChildren(static_cast<std::int64_t>(children.size()), kMaxChildren));
        children.resize(kMaxChildren);
    }
    for (const auto& child : children) {
        // Ids are made here, not read from the reply, so validating the same text twice gives
        // children that differ by id.
        result.children.push_back(GeneratedChild{Uuid::random(), ai::trimAll(child.title),
                                                 nonEmptyTrimmed(child.previewHint),
                                                 nonEmptyTrimmed(child.icon)});
    }
    result.icon = nonEmptyTrimmed(parsed.icon);
    if (includeLinks) result.links = sanitizeLinks(parsed.links.value_or(std::vector<ParsedLink>{}));
    return result;
}

}  // namespace kelvra
