/*
 * Grows a board through an AI provider, either by expanding one node or by creating a root with
 * its first children. Both paths build a prompt, let the generation runner add skills, validate
 * the reply, ask for an optional one-line trailer and then store nodes, with persistChildren
 * writing the children. An expansion reads the node again after the generation and merges into
 * that state, while a new board is written as a unit or cleaned up. The repositories, runner and
 * trailer deadline watch are shared by both paths.
 */
#include "domain/usecases/expand_node_use_case.h"

#include <algorithm>
#include <unordered_set>

#include "domain/entities/errors.h"
#include "domain/entities/generation_error.h"
#include "domain/generation/skill_name_collector.h"
#include "domain/usecases/node_hierarchy_navigator.h"
#include "domain/utilities/title_normalization.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr std::string_view kTrailerSystemPrompt =
    "You write punchy, cinematic one-line announcements for short educational videos \u2014 intriguing like "
    "a "
    "movie-trailer tagline. Vivid and inviting, at most 20 words. Output ONLY the line \u2014 no quotes, no "
    "labels, no preamble.";
constexpr std::string_view kTrailerAsk =
    "Write ONE announcement line (max ~20 words) that makes someone want to learn about this concept.";
// Counted in graphemes, as trailerRequest cuts with graphemePrefix.
constexpr std::size_t kTrailerOverviewLength = 500;

// Strips every leading and trailing straight quote, single or double, without asking for pairs.
// Text made only of quotes gives an empty string: for two quotes the first loop moves begin to 2,
// which equals end, and the second loop does not run.
std::string trimQuotes(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && (s[begin] == '"' || s[begin] == '\'')) ++begin;
    while (end > begin && (s[end - 1] == '"' || s[end - 1] == '\'')) --end;
    return std::string(s.substr(begin, end - begin));
}

}  // namespace

ExpandNodeUseCase::ExpandNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                     std::shared_ptr<GraphRepository> graphRepository,
                                     std::shared_ptr<const PromptBuilder> promptBuilder,
                                     GenerationRunner generationRunner,
                                     std::shared_ptr<KnowledgeAPI> knowledge,
                                     std::shared_ptr<const ConceptIconResolving> icons, TimeSource& time,
                                     std::shared_ptr<UnitOfWork> unitOfWork)
    : nodeRepository_(std::move(nodeRepository)),
      graphRepository_(std::move(graphRepository)),
      promptBuilder_(std::move(promptBuilder)),
      generationRunner_(std::move(generationRunner)),
      knowledge_(std::move(knowledge)),
      icons_(std::move(icons)),
      time_(&time),
      unitOfWork_(std::move(unitOfWork)),
      deadlines_(std::make_shared<DeadlineWatch>(time)) {}

// Works in three stages: gather context and check limits, generate and validate, then read the
// node again and write. Anything taken from `node` describes the state before the generation; what
// is stored starts from `current`.
NodeInfo ExpandNodeUseCase::expand(const ExpansionRequest& request, AIProvider& provider,
                                   const GenerationDeltaHandler& onDelta, std::stop_token stop) const {
    const Uuid& nodeId = request.nodeId;
    const ExpansionLevel expansionLevel = request.expansionLevel;
    const std::string& model = request.model;
    const bool conceptIconsEnabled = request.conceptIconsEnabled;
    throwIfCancelled(stop);
    const std::optional<NodeInfo> read = nodeRepository_->fetch(nodeId);
    if (!read) throw NodeLifecycleError::nodeNotFound(nodeId);
    const NodeInfo& node = *read;

    const std::vector<NodeInfo> ancestors = NodeHierarchyNavigator(nodeRepository_).ancestors(nodeId, stop);
    const NodeInfo* parent = generation::findParent(node, ancestors);
    // The ancestor list starts at the root, so its front is the root. An empty list means the node
    // is the root itself.
    const NodeInfo& root = ancestors.empty() ? node : ancestors.front();

    const std::vector<NodeInfo> children = nodeRepository_->fetchChildren(nodeId);

    std::vector<std::string> siblingTitles;
    if (node.parentId) {
        try {
            // Titles are compared in normalized form, which leaves out the node itself and also
            // any sibling whose title normalizes to the same text.
            const std::string own = normalizedTitle(node.title);
            for (const auto& sibling : nodeRepository_->fetchChildren(*node.parentId))
                if (normalizedTitle(sibling.title) != own) siblingTitles.push_back(sibling.title);
        } catch (const std::exception&) {
            siblingTitles.clear();  // the siblings only enrich the prompt
        }
    }

    const std::int64_t boardCount = nodeRepository_->countNodes(root.id);

    // Checked before the provider is asked, so a refused expansion costs no generation.
    generation::checkExpansionLimits(boardCount, children.size(), node.depth);

    ExpansionPromptInput input;
    generation::fillLineage(input, node, parent, root, ancestors);
    input.nodeContent = node.content;
    input.siblingTitles = std::move(siblingTitles);
    for (const auto& child : children) input.existingChildTitles.push_back(child.title);
    input.depth = node.depth;
    input.expansionLevel = expansionLevel;
    input.groundingPassages = generation::groundingPassages(knowledge_.get(), request.groundedBookId,
                                                            root.title + " \u2014 " + node.title, stop);

    // The lookups above can take time, so a stop requested meanwhile ends the call before the
    // prompt is built.
    throwIfCancelled(stop);
    const AIRequest prompt =
        promptBuilder_->buildExpansion(input, model, conceptIconsEnabled, request.boardConfig);

    // The callback holds a reference to this collector, so it has to outlive the generation; its
    // names are read only afterwards, when the node is filled in.
    SkillNameCollector collector;
    const AIRequest augmented = generationRunner_.augmented(
        prompt, request.extraSkills,
        [&collector](const std::vector<std::string>& names) { collector.set(names); });

    const ValidatedGeneration validated = generation::consumeAndFinish(
        generationRunner_, GenerationMode::expansion, augmented, provider, onDelta, stop,
        [](const std::string& text) {
            return ResponseValidator::validate(text, GenerationMode::expansion, false);
        });

    // A reply that only repeats the children already there adds nothing: the user is told so
    // rather than shown a success.
    std::unordered_set<std::string> had;
    // Uses the children read before the generation, the same ones the prompt listed as existing.
    // The later filter on what gets stored uses a fresh read instead.
    for (const auto& child : children) had.insert(normalizedTitle(child.title));
    const bool nothingNew =
        std::all_of(validated.children.begin(), validated.children.end(),
                    [&](const GeneratedChild& c) { return had.count(normalizedTitle(c.title)) > 0; });
    // The notice replaces the success report. Without an observer the other branch runs even when
    // nothing is new. An empty list of children also counts as nothing new, because all_of is true
    // for an empty range.
    if (nothingNew && generationRunner_.observer) {
        generationRunner_.observer->noNewConcepts();
    } else {
        generation::reportSuccess(generationRunner_, GenerationMode::expansion);
    }

    // From here on the result is kept: a stop only cuts the trailer short.
    std::optional<std::string> trailer;
    // Asked for only when the node had no explanation at the first read, since the trailer
    // advertises the explanation just generated.
    if (!node.content) trailer = authorTrailer(node.title, validated.explanation, provider, model, stop);

    // The generation took a while: write onto the node as it is now, so that an edit made
    // meanwhile (a rename, a new explanation) stays, and measure the room for children afresh.
    std::optional<NodeInfo> current = nodeRepository_->fetch(nodeId);
    if (!current) throw NodeLifecycleError::nodeNotFound(nodeId);
    NodeInfo updated = std::move(*current);
    updated.generationLevel = expansionLevel;
    updated.generationSkillNames = collector.names();
    // With icons switched off the node keeps the icon it has.
    if (conceptIconsEnabled)
        updated.iconName = generation::conceptIcon(icons_.get(), true, updated.title, validated.icon);
    updated.links = validated.links;
    // Tested on the fresh record: if an explanation was written during the generation, it stays,
    // and the new explanation and its trailer are both dropped.
    if (!updated.content) {
        updated.content = validated.explanation;
        updated.previewHint.reset();
        updated.videoTrailer = trailer;
    }
    updated.state = NodeState::expanded;
    updated.updatedAt = time_->now();

    const std::vector<NodeInfo> childrenNow = nodeRepository_->fetchChildren(nodeId);
    std::unordered_set<std::string> existing;
    for (const auto& child : childrenNow) existing.insert(normalizedTitle(child.title));
    std::vector<GeneratedChild> kept;
    for (const auto& child : validated.children)
        if (!existing.count(normalizedTitle(child.title))) kept.push_back(child);
    // Measured from fresh counts, because children may have been added during the generation. With
    // 17 children now and a limit of 20, five kept titles are cut to the first three at most,
    // fewer if the board itself is nearly full.
    const std::size_t room =
        generation::roomForChildren(childrenNow.size(), nodeRepository_->countNodes(root.id));
    // The guard matters: resize to a larger room would pad the list with empty children.
    if (kept.size() > room) kept.resize(room);

    // The node goes first and each child follows in its own store call, so a failure among the
    // children leaves the node expanded with those written so far.
    nodeRepository_->update(updated);
    // The depth comes from the fresh record, so children sit one level below where the node is
    // now: a node at depth 3 gets children at depth 4.
    persistChildren(kept, nodeId, updated.depth + 1, conceptIconsEnabled);
    return updated;
}

RootCreationResult ExpandNodeUseCase::createRoot(const RootCreationRequest& request, AIProvider& provider,
                                                 const GenerationDeltaHandler& onDelta,
                                                 std::stop_token stop) const {
    const ExpansionLevel expansionLevel = request.expansionLevel;
    const std::optional<Uuid>& graphId = request.graphId;
    const std::string& model = request.model;
    const bool conceptIconsEnabled = request.conceptIconsEnabled;
    // The trimmed text serves as the prompt's topic and as the title of both the root and the
    // board.
    const std::string topic = text::trimmed(request.query);
    if (topic.empty()) throw GenerationError::unknown("Cannot create a root from an empty topic.");

    throwIfCancelled(stop);
    const AIRequest prompt = promptBuilder_->buildRoot(RootPromptInput{topic, expansionLevel}, model,
                                                       conceptIconsEnabled, request.boardConfig);

    SkillNameCollector collector;
    const AIRequest augmented = generationRunner_.augmented(
        prompt, request.extraSkills,
        [&collector](const std::vector<std::string>& names) { collector.set(names); });

    const ValidatedGeneration validated = generation::consumeAndFinish(
        generationRunner_, GenerationMode::root, augmented, provider, onDelta, stop,
        [](const std::string& text) {
            return ResponseValidator::validate(text, GenerationMode::root, false);
        });

    // From here on the board is written whatever happens to the caller's task; a stop only cuts
    // the trailer short.
    generation::CreationClock clock(*time_);
    // The board draws its time before the root does; the children get theirs later, from a
    // separate clock in persistChildren.
    const TimePoint boardTime = clock.next();
    const Uuid boardId = graphId ? *graphId : Uuid::random();

    NodeInfo root = NodeInfo::makeNew(topic, std::nullopt, 0, clock.next());
    root.content = validated.explanation;
    root.state = NodeState::expanded;
    root.generationLevel = expansionLevel;
    root.generationSkillNames = collector.names();
    root.iconName = generation::conceptIcon(icons_.get(), conceptIconsEnabled, topic, validated.icon);
    root.links = validated.links;
    root.includeInCourse = true;
    root.wantVideo = request.wantVideo;
    root.wantAudio = request.wantAudio;
    // The provider call finishes before writeBoard starts, so no unit of work is held open while
    // waiting for the reply.
    root.videoTrailer = authorTrailer(topic, validated.explanation, provider, model, stop);

    KnowledgeGraphInfo graph;
    graph.id = boardId;
    graph.rootNodeId = root.id;
    graph.title = topic;
    graph.createdAt = boardTime;
    graph.updatedAt = boardTime;
    graph.isPurchasedCourse = false;

    std::vector<NodeInfo> children;
    // The root must be stored before its children, because persistChildren fetches it to copy the
    // video and narration wishes; without a stored root they would all be false. The board record
    // comes last and points at a root that already exists.
    const auto writeBoard = [&] {
        nodeRepository_->create(root);
        children = persistChildren(validated.children, root.id, 1, conceptIconsEnabled);
        std::optional<KnowledgeGraphInfo> existing;
        if (graphId) {
            try {
                existing = graphRepository_->fetchGraph(*graphId);
            } catch (const std::exception&) {
                existing.reset();  // an unreadable board is written anew
            }
        }
        if (existing) {
            // Filling a board the user already made keeps only its configuration: the record is
            // otherwise the new board's (made now, no purchased course).
            graph.boardConfig = existing->boardConfig;
            graphRepository_->updateGraph(graph);
        } else {
            // Also reached when a board id was given but no record could be read; the new record
            // then carries that given id.
            graphRepository_->createGraph(graph);
        }
    };
    // With a unit of work the three kinds of writes stand or fall together. Without one, a failure
    // is undone by deleting the root, and the rethrow passes on the write error rather than one
    // from the clean-up.
    if (unitOfWork_) {
        unitOfWork_->perform(writeBoard);
    } else {
        try {
            writeBoard();
        } catch (...) {
            try {
                nodeRepository_->deleteNode(root.id);  // takes the children written so far with it
            } catch (const std::exception&) {
                // the write's own failure is the one to report; the clean-up's is secondary
            }
            throw;
        }
    }

    // Told only once the board is stored, so "Board created" never announces a board that is not.
    generation::reportSuccess(generationRunner_, GenerationMode::root);
    return RootCreationResult{std::move(graph), std::move(root), std::move(children)};
}

// The wishes are read once from the stored parent and apply to the whole batch. The returned list
// has the order of the input, and a failed create leaves the earlier children stored.
std::vector<NodeInfo> ExpandNodeUseCase::persistChildren(const std::vector<GeneratedChild>& children,
                                                         const Uuid& parentId, std::int64_t depth,
                                                         bool conceptIconsEnabled) const {
    bool wantVideo = false;
    bool wantAudio = false;
    try {
        if (auto parent = nodeRepository_->fetch(parentId)) {
            wantVideo = parent->wantVideo;
            wantAudio = parent->wantAudio;
        }
    } catch (const std::exception&) {
        // an unreadable parent passes on no media wishes
    }
    std::vector<NodeInfo> written;
    if (children.empty()) return written;
    // One clock serves the whole batch, and each child draws its own creation time from it in list
    // order.
    generation::CreationClock clock(*time_);
    for (const auto& child : children) {
        NodeInfo node = generation::makeChildNode(child, parentId, depth, icons_.get(), conceptIconsEnabled,
                                                  wantVideo, wantAudio, clock.next());
        nodeRepository_->create(node);
        // Moved only after the store call, which still needs the full record.
        written.push_back(std::move(node));
    }
    return written;
}

AIRequest ExpandNodeUseCase::trailerRequest(const std::string& title, const std::string& conceptText,
                                            const std::string& model) {
    // Line breaks are replaced before the cut, so the overview stays one paragraph inside the
    // prompt. Cutting by graphemes never splits a visible character.
    const std::string overview =
        text::graphemePrefix(generation::replaceLineBreaks(conceptText, " "), kTrailerOverviewLength);
    AIRequest request;
    request.systemPrompt = std::string(kTrailerSystemPrompt);
    request.userPrompt =
        "Concept: " + title + "\n\nOverview: " + overview + "\n\n" + std::string(kTrailerAsk);
    request.maxTokens = 60;
    request.temperature = 0.7;
    request.model = model;
    request.responseFormat = ResponseFormat::text;
    return request;
}

// Runs the request under a stop source of its own, so the deadline can end it without stopping the
// caller's token. A caller that has already stopped gets nothing and no request is sent.
std::optional<std::string> ExpandNodeUseCase::authorTrailer(const std::string& title,
                                                            const std::string& conceptText,
                                                            AIProvider& provider, const std::string& model,
                                                            std::stop_token stop) const {
    if (stop.stop_requested()) return std::nullopt;
    // The request ends at the caller's stop or at the deadline, whichever comes first.
    std::stop_source cut;
    // If the caller stops between the check above and this line, the callback runs at once during
    // construction, so that stop is not lost. `cut` is declared first because the callback refers
    // to it and must be destroyed before it.
    std::stop_callback followCaller(stop, [&cut] { cut.request_stop(); });
    const DeadlineWatch::Armed deadline = deadlines_->arm(kTrailerDeadline, cut);
    std::string text;
    try {
        text = provider.generate(trailerRequest(title, conceptText, model), cut.get_token()).text;
    } catch (...) {
        return std::nullopt;  // a trailer is a nicety: any failure, stop or deadline means none
    }
    // The second trim handles spaces inside the quotes: a reply of " Meet gravity " with its
    // quotes loses the quotes first and then the spaces, leaving Meet gravity. A reply of only
    // quotes and spaces at most ends up empty and counts as no trailer.
    std::string line = text::trimmed(trimQuotes(text::trimmed(text)));
    if (line.empty()) return std::nullopt;
    return line;
}

}  // namespace kelvra
