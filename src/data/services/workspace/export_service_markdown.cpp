// The Markdown outline of ExportService.

#include <algorithm>
#include <string>
#include <unordered_set>

#include "data/services/workspace/export_service.h"

namespace kelvra {

namespace {

constexpr std::int64_t kDeepestHeading = 6;

// A title inside a trace line: control characters (line breaks, NUL) become blanks so the trace
// stays one line.
std::string traceText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

// Appends the note as quotation lines. A lone line feed ends a line; a carriage return and the
// line feed after it are one line break of the text's own and stay inside the line.
void appendNote(std::string& out, std::string_view note) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < note.size(); ++i) {
        if (note[i] != '\n' || (i > 0 && note[i - 1] == '\r')) continue;
        out += "> ";
        out.append(note.substr(from, i - from));
        out += '\n';
        from = i + 1;
    }
    out += "> ";
    out.append(note.substr(from));
    out += '\n';
}

}  // namespace

std::string ExportService::exportMarkdown(const Uuid& graphId, const std::optional<Uuid>& rootNodeId) const {
    const MapSnapshot snapshot = fetchMap(graphId, rootNodeId);
    trace("🔀 [EXPORT] Markdown: " + std::to_string(snapshot.nodes.size()) +
          " nodes, root=" + traceText(snapshot.root.title));

    const auto children = snapshot.childrenByParent();
    const auto notes = snapshot.notesByNode();
    const std::int64_t base = snapshot.root.depth;

    // Every line is written with its line feed; the outline's last line is empty, so the text
    // ends with the line feed before it. Depth first, children oldest first; each concept is
    // written once, so parent links that loop back into the subtree end the walk.
    std::string out;
    std::unordered_set<Uuid> written;
    std::vector<const NodeInfo*> pending{&snapshot.root};
    while (!pending.empty()) {
        const NodeInfo& node = *pending.back();
        pending.pop_back();
        const bool isStart = node.id == snapshot.root.id;
        if (!isStart && node.state == NodeState::flagged) continue;
        if (!written.insert(node.id).second) continue;

        const std::int64_t level = std::clamp<std::int64_t>(node.depth - base + 1, 1, kDeepestHeading);
        out.append(static_cast<std::size_t>(level), '#');
        out += ' ';
        out += node.title;
        out += "\n\n";
        if (node.content && !node.content->empty()) {
            out += *node.content;
            out += "\n\n";
        }
        if (auto note = notes.find(node.id); note != notes.end()) {
            appendNote(out, note->second->content);
            out += '\n';
        }
        if (auto list = children.find(node.id); list != children.end()) {
            for (auto it = list->second.rbegin(); it != list->second.rend(); ++it) pending.push_back(*it);
        }
    }
    out.pop_back();  // the final empty line
    return out;
}

}  // namespace kelvra
