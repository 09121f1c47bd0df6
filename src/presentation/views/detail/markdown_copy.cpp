/*
 * Builds a concept's Markdown text and puts it on a clipboard: title "Heat" with content "Energy"
 * gives "# Heat", a blank line and "Energy", while empty content counts as none.
 */
#include "presentation/views/detail/markdown_copy.h"

#include <QClipboard>

namespace kelvra {

QString MarkdownCopy::document(const std::string& title, const std::optional<std::string>& content) {
    QString text = QStringLiteral("# ") + QString::fromStdString(title);
    if (content && !content->empty()) text += QStringLiteral("\n\n") + QString::fromStdString(*content);
    return text;
}

void MarkdownCopy::copy(QClipboard& clipboard, const std::string& title,
                        const std::optional<std::string>& content) {
    clipboard.clear();
    clipboard.setText(document(title, content));
}

}  // namespace kelvra
