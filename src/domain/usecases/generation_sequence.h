#pragma once

// The steps every generation use case shares: grounding in a hosted book, running the stream
// and turning its text into a result (logging a failure other than a cancellation), the success
// report, and building the nodes of proposed children.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/entities/ai_records.h"
#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/generation/generation_runner.h"
#include "domain/generation/response_validator.h"
#include "domain/prompts/retrieved_passage.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/concept_icon_resolving.h"
#include "domain/repositories/knowledge_api.h"
#include "shared/date_time.h"
#include "shared/task.h"

namespace kelvra {

struct ExpansionPromptInput;

// Receives the whole reply text so far after every streamed piece.
using GenerationDeltaHandler = std::function<void(const std::string&)>;

namespace generation {

// How many passages a grounded generation asks for, and the least relevance it keeps.
inline constexpr std::int64_t kGroundingTopK = 6;
inline constexpr double kGroundingMinScore = 0.3;

// The passages of the book that reach the prompt: those scoring at least kGroundingMinScore (a
// score that is not a number does not), in the service's order. No client or no book: none.
// An archived book or a failed query gives none as well and is not reported; only a
// cancellation passes on.
std::vector<GroundingPassage> groundingPassages(KnowledgeAPI* knowledge,
                                                const std::optional<std::string>& bookId,
                                                const std::string& question, std::stop_token stop);

// Logs a failed generation of `mode` through the runner (never a cancellation).
void logFailure(const GenerationRunner& runner, GenerationMode mode, const std::exception& error);

// Tells the runner's observer, when it has one, that a generation of `mode` succeeded (no cost).
void reportSuccess(const GenerationRunner& runner, GenerationMode mode);

// Streams `request` through the runner and turns the text into a result with `finish`. A
// cancellation during either step comes out as a fresh CancellationError, unlogged; any other
// failure is logged as a failure of `mode` and passes on unchanged.
template <class Finish>
auto consumeAndFinish(const GenerationRunner& runner, GenerationMode mode, const AIRequest& request,
                      AIProvider& provider, const GenerationDeltaHandler& onDelta, std::stop_token stop,
                      Finish&& finish) -> decltype(finish(std::string{})) {
    try {
        std::string text = runner.consume(request, provider, onDelta, stop);
        return std::forward<Finish>(finish)(std::move(text));
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const std::exception& error) {
        logFailure(runner, mode, error);
        throw;
    }
}

// Gives each node written in one go its own creation time, strictly later than the one before,
// so that the store's oldest-first order keeps the order of writing even when the clock has not
// moved between two writes.
class CreationClock {
public:
    explicit CreationClock(const TimeSource& time) : time_(time) {}
    TimePoint next();

private:
    const TimeSource& time_;
    std::optional<TimePoint> last_;
};

// A new preview node for a proposed child: fresh id, no content, the child's hint, an icon only
// when icons are on, media at none, in the course, unlocked, both times `now`.
NodeInfo makeChildNode(const GeneratedChild& child, const Uuid& parentId, std::int64_t depth,
                       const ConceptIconResolving* icons, bool conceptIconsEnabled, bool wantVideo,
                       bool wantAudio, TimePoint now);

// The text with every line break (line feed, vertical tab, form feed, carriage return, next line,
// line and paragraph separator; a carriage return + line feed pair is one break) replaced by
// `replacement`.
std::string replaceLineBreaks(std::string_view text, std::string_view replacement);

// The pieces of the text between line breaks (as above), empty pieces dropped.
std::vector<std::string> splitAtLineBreaks(std::string_view text);

// Throws NodeLifecycleError::expansionDenied when the board is full, the parent already has its
// most children or the node is as deep as a node may be, checked in that order.
void checkExpansionLimits(std::int64_t boardCount, std::size_t childCount, std::int64_t depth);

// How many new children a node may still take without passing the per-node or per-board limit.
std::size_t roomForChildren(std::size_t childCount, std::int64_t boardCount);

// The parent among the ancestors: the one whose id is the node's parent link (none for a root or
// when the parent is not among them).
const NodeInfo* findParent(const NodeInfo& node, const std::vector<NodeInfo>& ancestors);

// Fills in where the node stands: its title, its parent's title and content (when it has a
// parent), the root's title and, below the root, the path of ancestor titles down to the node
// ("A > B > node").
void fillLineage(ExpansionPromptInput& input, const NodeInfo& node, const NodeInfo* parent,
                 const NodeInfo& root, const std::vector<NodeInfo>& ancestors);

// The icon of a concept: the resolver's choice when icons are on, otherwise none.
std::optional<std::string> conceptIcon(const ConceptIconResolving* icons, bool conceptIconsEnabled,
                                       const std::string& title, const std::optional<std::string>& llmIcon);

}  // namespace generation
}  // namespace kelvra
