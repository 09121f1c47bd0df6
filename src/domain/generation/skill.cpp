/*
 * Parses a skill file by hand, without a YAML library. The text is cut into line views, the two
 * "---" lines are located, the lines between them are read as fields and the rest is joined again
 * as the body. Anything that breaks this frame, or leaves the name empty, gives nothing instead of
 * an error.
 */
#include "domain/generation/skill.h"

#include "domain/generation/trimming.h"

namespace kelvra {

namespace {

// Splits at line feeds; a line feed right after a carriage return belongs to the CRLF
// character and does not end a line. Empty lines are kept.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && !(i > 0 && text[i - 1] == '\r')) {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest is added even when empty, so the result holds at least one line.
    lines.push_back(text.substr(start));
    return lines;
}

std::string unquoted(std::string_view raw) {
    std::string value = ai::trimSpaces(raw);
    // The two ends are treated separately and need not match. A lone quote is removed by the first
    // step, and the empty test then protects the second.
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.erase(0, 1);
    if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.pop_back();
    return ai::trimSpaces(value);
}

std::optional<std::vector<std::string>> providerList(std::string_view raw) {
    std::string value = ai::trimSpaces(raw);
    std::string_view v = value;
    if (!v.empty() && v.front() == '[') v.remove_prefix(1);
    if (!v.empty() && v.back() == ']') v.remove_suffix(1);
    std::vector<std::string> items;
    std::size_t start = 0;
    // With "<=" a last empty piece is still visited: for "a," start reaches 2, the size, and
    // yields a blank item that is skipped. The next start is 3 and ends the loop.
    while (start <= v.size()) {
        std::size_t comma = v.find(',', start);
        if (comma == std::string_view::npos) comma = v.size();
        std::string item = ai::trimAll(v.substr(start, comma - start));
        if (!item.empty()) items.push_back(std::move(item));
        start = comma + 1;
    }
    if (items.empty()) return std::nullopt;
    return items;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::optional<Skill> Skill::parse(std::string_view text) {
    auto lines = splitLines(text);
    if (lines.empty() || ai::trimSpaces(lines[0]) != "---") return std::nullopt;
    std::size_t close = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (ai::trimSpaces(lines[i]) == "---") {
            close = i;
            break;
        }
    }
    if (close == 0) return std::nullopt;

    std::string name, description;
    std::optional<std::string> providersValue;
    static constexpr std::string_view kName = "name:", kDescription = "description:",
                                      kProviders = "providers:";
    for (std::size_t i = 1; i < close; ++i) {
        std::string_view line = lines[i];
        // The line is not trimmed first, so an indented key is ignored.
        if (startsWith(line, kName)) {
            name = unquoted(line.substr(kName.size()));
        } else if (startsWith(line, kDescription)) {
            description = unquoted(line.substr(kDescription.size()));
        } else if (startsWith(line, kProviders)) {
            providersValue = unquoted(line.substr(kProviders.size()));
        }
    }
    if (name.empty()) return std::nullopt;

    std::string body;
    for (std::size_t i = close + 1; i < lines.size(); ++i) {
        // Puts back the line feeds that splitLines removed, between lines only.
        if (i > close + 1) body.push_back('\n');
        body.append(lines[i]);
    }

    Skill skill;
    skill.name = std::move(name);
    skill.description = std::move(description);
    // A "providers:" line without items ends up the same as no such line.
    if (providersValue) skill.providers = providerList(*providersValue);
    skill.body = ai::trimAll(body);
    return skill;
}

}  // namespace kelvra
