/*
 * Asks the AI provider to explain a quoted passage and stores the answer as a new concept with its
 * first children. A run reads the source node and its board, gathers context for the prompt,
 * generates and validates the reply, and only then writes. Whether the source has a parent decides
 * where the new node goes and whether the board limits are checked. Those limits are checked
 * twice, before the generation to spare a pointless request and after it because the stored counts
 * may have changed. One creation clock stamps the board, the node and its children, so its stamps
 * are drawn in the order in which the records are written.
 */
#include "domain/usecases/quote_expand_use_case.h"

#include <algorithm>

#include "domain/entities/errors.h"
#include "domain/entities/generation_error.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/usecases/board_limits.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr std::size_t kFallbackTitleWords = 6;

}  // namespace

// The time source is kept by address and not owned, so it must outlive this object; the
// repositories, prompt builder and icons are held by shared ownership.
QuoteExpandUseCase::QuoteExpandUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                       std::shared_ptr<GraphRepository> graphRepository,
                                       std::shared_ptr<const PromptBuilder> promptBuilder,
                                       GenerationRunner generationRunner,
                                       std::shared_ptr<const ConceptIconResolving> icons,
                                       const TimeSource& time)
    : nodeRepository_(std::move(nodeRepository)),
      graphRepository_(std::move(graphRepository)),
      promptBuilder_(std::move(promptBuilder)),
      generationRunner_(std::move(generationRunner)),
      icons_(std::move(icons)),
      time_(&time) {}

NodeInfo QuoteExpandUseCase::execute(const Uuid& sourceNodeId, const std::string& quotedText,
                                     ExpansionLevel expansionLevel, AIProvider& provider, const Uuid& graphId,
                                     const std::string& model, bool conceptIconsEnabled,
                                     const GenerationDeltaHandler& onDelta, std::stop_token stop) const {
    // The trimmed text is what goes into the prompt and, if needed, the fallback title.
    const std::string quote = text::trimmed(quotedText);
    if (quote.empty()) throw GenerationError::unknown("Cannot expand an empty quote.");

    throwIfCancelled(stop);
    const std::optional<NodeInfo> read = nodeRepository_->fetch(sourceNodeId);
    if (!read) throw NodeLifecycleError::nodeNotFound(sourceNodeId);
    const NodeInfo& source = *read;

    const std::optional<KnowledgeGraphInfo> board = graphRepository_->fetchGraph(graphId);
    if (!board) throw NodeLifecycleError::graphNotFound(graphId);

    // Beside a node the new concept joins the source's board and parent, so their limits apply;
    // from a root it starts a board of its own.
    const bool besideSource = source.parentId.has_value();
    // Counting starts at the board's root, so a board record without a root skips the limit checks
    // both here and after the generation.
    const bool limited = besideSource && board->rootNodeId.has_value();
    if (limited) {
        // Unlike the read for the sibling titles below, a failure here passes on: without the
        // counts the limits cannot be checked.
        const auto siblings = nodeRepository_->fetchChildren(*source.parentId);
        const std::int64_t count = nodeRepository_->countNodes(*board->rootNodeId);
        generation::checkExpansionLimits(count, siblings.size(), source.depth);
    }

    std::vector<std::string> siblingTitles;
    if (besideSource) {
        // The titles are only context for the prompt, so a failed read gives an empty list and the
        // expansion goes on.
        try {
            for (const auto& sibling : nodeRepository_->fetchChildren(*source.parentId))
                siblingTitles.push_back(sibling.title);
        } catch (const std::exception&) {
            siblingTitles.clear();
        }
    }

    // The source's own title stands in for the parent's when the source is a root, its parent is
    // not stored or the read fails.
    std::string parent = source.title;
    if (besideSource) {
        try {
            parent = parentTitle(source);
        } catch (const std::exception&) {
            parent = source.title;
        }
    }

    QuotePromptInput input;
    input.quotedText = quote;
    input.sourceNodeTitle = source.title;
    input.sourceNodeExplanation = source.content;
    input.parentTitle = parent;
    input.siblingTitles = std::move(siblingTitles);
    input.expansionLevel = expansionLevel;

    throwIfCancelled(stop);
    // The prompt is shaped by the source's board: its configuration as stored.
    const AIRequest request =
        promptBuilder_->buildQuote(input, model, conceptIconsEnabled, board->boardConfig);
    // This is the last call that is given the stop token; once the reply is accepted, the writes
    // below run without a cancellation check.
    const ValidatedGeneration validated = generation::consumeAndFinish(
        generationRunner_, GenerationMode::quote, request, provider, onDelta, stop,
        [](const std::string& text) {
            return ResponseValidator::validate(text, GenerationMode::quote, false);
        });

    std::vector<GeneratedChild> children = validated.children;
    if (limited) {
        // The board may have grown while the reply was generated: the new node must still fit
        // beside the source, and its children are cut to what the board can still take. A
        // refusal comes before the success report, never after it.
        const auto siblings = nodeRepository_->fetchChildren(*source.parentId);
        const std::int64_t count = nodeRepository_->countNodes(*board->rootNodeId);
        generation::checkExpansionLimits(count, siblings.size(), source.depth);
        // The one subtracted is the new node itself. With a cap of 2,000 and 1,997 nodes stored,
        // room is 2, so a reply with 5 children keeps its first 2. Room must not be negative here,
        // as the cast for the resize would turn it into a huge size.
        const std::int64_t room = BoardLimits::kMaxNodesPerBoard - count - 1;
        if (static_cast<std::int64_t>(children.size()) > room)
            children.resize(static_cast<std::size_t>(room));
    }

    generation::reportSuccess(generationRunner_, GenerationMode::quote);

    // A title of nothing but white space counts as missing, like one the reply left out.
    std::string title = validated.title ? text::trimmed(*validated.title) : std::string();
    if (title.empty()) title = fallbackTitle(quote);

    generation::CreationClock clock(*time_);
    const TimePoint now = clock.next();

    // A source at depth 3 gives a node at depth 3 under the same parent, with children at depth 4;
    // a root source gives a node without a parent at depth 0, with children at depth 1.
    NodeInfo node = NodeInfo::makeNew(title, besideSource ? source.parentId : std::nullopt,
                                      besideSource ? source.depth : 0, clock.next());
    node.content = validated.explanation;
    node.state = NodeState::expanded;
    node.generationLevel = expansionLevel;
    node.iconName = generation::conceptIcon(icons_.get(), conceptIconsEnabled, title, validated.icon);
    node.includeInCourse = true;

    if (!besideSource) {
        // The node's id exists before the node is stored, so the new board can name it as its root
        // already.
        graphRepository_->createGraph(KnowledgeGraphInfo::makeNew(node.id, node.title, now));
    }

    nodeRepository_->create(node);
    persistChildren(children, node.id, node.depth + 1, conceptIconsEnabled, clock);

    // Only the update time changes: a rename of the board made meanwhile stays.
    KnowledgeGraphInfo touched = graphRepository_->fetchGraph(graphId).value_or(*board);
    // For a quote from a root this is still the board the quote came from; it gets the same time
    // as the new board's record.
    touched.updatedAt = now;
    graphRepository_->updateGraph(touched);
    return node;
}

std::string QuoteExpandUseCase::fallbackTitle(std::string_view quote) {
    const std::string text = text::trimmed(quote);
    const std::vector<std::string> lines = generation::splitAtLineBreaks(text);
    // The view points into the local strings above, which must live until the title is built.
    const std::string_view first = lines.empty() ? std::string_view(text) : std::string_view(lines.front());

    std::string title;
    std::size_t words = 0;
    std::size_t i = 0;
    while (i < first.size() && words < kFallbackTitleWords) {
        if (first[i] == ' ') {
            ++i;
            continue;
        }
        // Without a further space the search gives npos, and the minimum turns that into the end
        // of the line. For "a  b" the words end at 1 and 4, the two spaces between are skipped one
        // by one, and the title is "a b".
        const std::size_t end = std::min(first.find(' ', i), first.size());
        if (!title.empty()) title += ' ';
        title.append(first.substr(i, end - i));
        ++words;
        i = end;
    }
    return title.empty() ? std::string("New Concept") : title;
}

std::string QuoteExpandUseCase::parentTitle(const NodeInfo& node) const {
    if (!node.parentId) return node.title;
    if (auto parent = nodeRepository_->fetch(*node.parentId)) return parent->title;
    return node.title;
}

std::vector<NodeInfo> QuoteExpandUseCase::persistChildren(const std::vector<GeneratedChild>& children,
                                                          const Uuid& parentId, std::int64_t depth,
                                                          bool conceptIconsEnabled,
                                                          generation::CreationClock& clock) const {
    std::vector<NodeInfo> written;
    for (const auto& child : children) {
        // Each child draws its own stamp from the clock that already stamped the parent node,
        // which keeps the order of the reply.
        NodeInfo node = generation::makeChildNode(child, parentId, depth, icons_.get(), conceptIconsEnabled,
                                                  false, false, clock.next());
        nodeRepository_->create(node);
        written.push_back(std::move(node));
    }
    return written;
}

}  // namespace kelvra
