#pragma once

#include <QString>
#include <optional>
#include <string>

class QClipboard;

namespace kelvra {

// A concept as a short Markdown document on the clipboard: "# ", the title, and, when there is
// an explanation, two line feeds and the explanation. Nothing is trimmed or escaped and no line
// feed ends it.
class MarkdownCopy {
public:
    static QString document(const std::string& title, const std::optional<std::string>& content);
    // Replaces whatever the clipboard held (in every format) by the document as plain text.
    static void copy(QClipboard& clipboard, const std::string& title,
                     const std::optional<std::string>& content);
};

}  // namespace kelvra
