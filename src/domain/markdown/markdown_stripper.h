#pragma once

#include <string>

namespace kelvra {

// Markdown turned into the text a voice reads aloud: code fences go, inline code, images and
// links keep their text, emphasis marks, heading, quote, bullet and numbered-item markers and rule
// lines go, runs of blank lines shrink to one, and the ends are trimmed. Tables, HTML and
// footnotes stay as they are. Works on any input (invalid UTF-8 reads as replacement
// characters) in time linear in its length for each rule.
namespace MarkdownStripper {
std::string strip(const std::string& markdown);
}

}  // namespace kelvra
