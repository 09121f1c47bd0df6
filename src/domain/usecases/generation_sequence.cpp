/*
 * Shared building blocks for the use cases that generate content. Some work before a request: they
 * pick book passages for the prompt, describe where a node stands and refuse an expansion past the
 * board limits. Others work on what comes back: they split or join its lines, choose an icon and
 * build child nodes with ordered creation times. They are free functions that work on their
 * arguments; CreationClock is the one piece here that remembers something between calls.
 */
#include "domain/usecases/generation_sequence.h"

#include <algorithm>
#include <cmath>

#include "domain/entities/errors.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/usecases/board_limits.h"
#include "shared/text.h"

namespace kelvra::generation {

std::vector<GroundingPassage> groundingPassages(KnowledgeAPI* knowledge,
                                                const std::optional<std::string>& bookId,
                                                const std::string& question, std::stop_token stop) {
    std::vector<GroundingPassage> kept;
    if (!knowledge || !bookId) return kept;
    KnowledgeAPI::QueryOutcome outcome;
    try {
        outcome = knowledge->query(*bookId, question, kGroundingTopK, stop);
    } catch (const CancellationError&) {
        // A cancellation has to reach the caller; the handler below would turn it into an empty
        // result and the generation would go on.
        throw;
    } catch (...) {
        return kept;  // an unavailable book only means an ungrounded answer
    }
    if (outcome.kind != KnowledgeAPI::QueryOutcome::Kind::passages) return kept;
    // The bound is inclusive: with a minimum of 0.3, a score of 0.31 stays and 0.29 goes.
    for (const auto& passage : outcome.passages) {
        // NaN compares false and so never qualifies.
        if (passage.score >= kGroundingMinScore)
            kept.push_back(GroundingPassage{passage.text, passage.score});
    }
    return kept;
}

void logFailure(const GenerationRunner& runner, GenerationMode mode, const std::exception& error) {
    runner.logFailure(mode, error);
}

void reportSuccess(const GenerationRunner& runner, GenerationMode mode) {
    if (runner.observer) runner.observer->succeeded(mode, std::nullopt);
}

namespace {

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Calls `onPiece` for each run between breaks and `onBreak` for each break.
template <class Piece, class Break>
void walkLines(std::string_view text, Piece&& onPiece, Break&& onBreak) {
    // Works on code points rather than bytes, because breaks such as U+2028 take several bytes in
    // UTF-8.
    const std::u32string chars = text::toUtf32(text);
    std::u32string piece;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (!isLineBreak(c)) {
            piece.push_back(c);
            continue;
        }
        // Steps onto the line feed, which the loop then passes. Without this "a\r\nb" would give
        // two breaks with an empty piece between them.
        if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
        onPiece(piece);
        piece.clear();
        onBreak();
    }
    // The last piece is reported even when empty, so n breaks always give n + 1 pieces: "a\n"
    // gives "a" and "".
    onPiece(piece);
}

}  // namespace

std::string replaceLineBreaks(std::string_view text, std::string_view replacement) {
    std::string out;
    walkLines(
        text, [&](const std::u32string& piece) { out += text::toUtf8(piece); }, [&] { out += replacement; });
    return out;
}

std::vector<std::string> splitAtLineBreaks(std::string_view text) {
    std::vector<std::string> pieces;
    walkLines(
        text,
        [&](const std::u32string& piece) {
            // Two breaks in a row leave an empty piece between them, so "a\n\nb" becomes just "a"
            // and "b".
            if (!piece.empty()) pieces.push_back(text::toUtf8(piece));
        },
        [] {});
    return pieces;
}

TimePoint CreationClock::next() {
    TimePoint t = time_.now();
    // Compares with the time last handed out, not the last clock reading. A clock standing at tick
    // 100 gives 100, 101, 102, and one that steps back still yields rising times.
    if (last_ && t <= *last_) t = *last_ + Clock::duration(1);
    last_ = t;
    return t;
}

std::optional<std::string> conceptIcon(const ConceptIconResolving* icons, bool conceptIconsEnabled,
                                       const std::string& title, const std::optional<std::string>& llmIcon) {
    if (!conceptIconsEnabled) return std::nullopt;
    // With icons on but no resolver, the model's suggestion is used as it came, which may be none.
    if (!icons) return llmIcon;
    return icons->resolve(title, llmIcon);
}

NodeInfo makeChildNode(const GeneratedChild& child, const Uuid& parentId, std::int64_t depth,
                       const ConceptIconResolving* icons, bool conceptIconsEnabled, bool wantVideo,
                       bool wantAudio, TimePoint now) {
    NodeInfo node = NodeInfo::makeNew(child.title, parentId, depth, now);
    node.previewHint = child.previewHint;
    node.state = NodeState::preview;
    node.iconName = conceptIcon(icons, conceptIconsEnabled, child.title, child.icon);
    node.videoStatus = MediaStatus::none;
    node.audioStatus = MediaStatus::none;
    node.includeInCourse = true;
    node.wantVideo = wantVideo;
    node.wantAudio = wantAudio;
    node.isLocked = false;
    return node;
}

// The counts are those before anything is added, hence `>=`: a parent one child short of the limit
// passes, one at the limit is refused. A node at the greatest depth is refused because its
// children would lie deeper.
void checkExpansionLimits(std::int64_t boardCount, std::size_t childCount, std::int64_t depth) {
    if (boardCount >= BoardLimits::kMaxNodesPerBoard)
        throw NodeLifecycleError::expansionDenied(DenialReason::graphFull(BoardLimits::kMaxNodesPerBoard));
    if (static_cast<std::int64_t>(childCount) >= BoardLimits::kMaxChildrenPerNode)
        throw NodeLifecycleError::expansionDenied(
            DenialReason::nodeHasMaxChildren(BoardLimits::kMaxChildrenPerNode));
    if (depth >= BoardLimits::kMaxDepth)
        throw NodeLifecycleError::expansionDenied(DenialReason::depthLimitReached(BoardLimits::kMaxDepth));
}

std::size_t roomForChildren(std::size_t childCount, std::int64_t boardCount) {
    const std::int64_t byNode = BoardLimits::kMaxChildrenPerNode - static_cast<std::int64_t>(childCount);
    const std::int64_t byBoard = BoardLimits::kMaxNodesPerBoard - boardCount;
    // The tighter limit wins: 3 places left on the node and 2 on the board give 2. A count already
    // over its limit makes the difference negative, and it is raised to 0 first because the
    // unsigned cast would turn it into a huge number.
    return static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(byNode, byBoard)));
}

// The result points into `ancestors`, so it is valid only while that vector lives and is not
// changed.
const NodeInfo* findParent(const NodeInfo& node, const std::vector<NodeInfo>& ancestors) {
    if (!node.parentId) return nullptr;
    for (const auto& a : ancestors)
        if (a.id == *node.parentId) return &a;
    return nullptr;
}

void fillLineage(ExpansionPromptInput& input, const NodeInfo& node, const NodeInfo* parent,
                 const NodeInfo& root, const std::vector<NodeInfo>& ancestors) {
    input.nodeTitle = node.title;
    if (parent) {
        input.parentTitle = parent->title;
        input.parentContent = parent->content;
    }
    input.rootTopic = root.title;
    // Titles are joined in the order given, so the ancestors must come root first. With none, the
    // path is left as it was.
    if (!ancestors.empty()) {
        std::string path;
        for (const auto& a : ancestors) {
            path += a.title;
            path += " > ";
        }
        path += node.title;
        input.ancestorPath = std::move(path);
    }
}

}  // namespace kelvra::generation
