#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// One skill: a Markdown file of instructions written by the user, with a short front matter.
struct Skill {
    // Never empty.
    std::string name;
    // One line; empty when the file gives none.
    std::string description;
    // The provider ids the skill is meant for; nothing means every provider.
    std::optional<std::vector<std::string>> providers;
    // The instructions that go into a prompt; may be empty.
    std::string body;

    friend bool operator==(const Skill&, const Skill&) = default;

    // Parses the text of a skill file; nothing when the text is not a skill.
    //
    // The text is split into lines at each line feed that is not part of a carriage return + line
    // feed pair (such a pair is one character, so a file with CRLF line ends is one long line).
    // The first line, trimmed of horizontal white space, must be "---", and a later line trimmed
    // the same way closes the front matter. In it, lines that begin exactly with "name:",
    // "description:" or "providers:" set that field (a later line replaces an earlier one); one
    // leading and one trailing quote are taken off the value. "providers:" holds an optional
    // bracketed, comma-separated list; an empty list means every provider. The body is everything
    // after the closing line, trimmed. A skill without a name is not a skill.
    static std::optional<Skill> parse(std::string_view text);
};

}  // namespace kelvra
