#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/repositories/knowledge_api.h"
#include "shared/event_channel.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

class AIProvider;
class NodeRepository;
class PromptBuilder;

// What a teach run may do and how long its calls may take.
struct TeachBoardSettings {
    // Passages asked for per question: not read by a run, but by the caller that makes the
    // run's retrieval (the one place this number is kept).
    std::int64_t topK = 6;
    // The lowest passage score that may ground a node (a passage scoring exactly this does).
    double minScore = 0.3;
    // How many of a node's follow-up questions are considered.
    std::int64_t maxChildrenPerNode = 4;
    // How long one book query and one generation may take; past that the call is stopped and
    // the question fails with GenerationError::timeout.
    std::chrono::nanoseconds retrieveLimit = std::chrono::seconds(30);
    std::chrono::nanoseconds generateLimit = std::chrono::seconds(120);
};

// Teaches a whole branch of concept nodes from a hosted book. From one question (the user's or a
// default one about the book) it asks the book for the passages that best answer it, asks the AI
// provider for a node body grounded in them (a title, Markdown whose [pN] markers cite the
// numbered passages, and follow-up questions), stores the node, and treats each follow-up
// question the same way: depth first, pre-order, one question at a time, siblings in the order
// the model listed them.
//
// A run is bounded by `maxChildrenPerNode` per node, by the run's depth and by the board total:
// once the board holds 2,000 nodes no further question is asked, and no node is deeper than 199
// below the run's root. A failed question (its book query, its prompt, the model, its reply, its
// node's write) is reported as `branchFailed` and the run goes on with the next question; only an
// expired sign-in session (BackendError::unauthenticated from the book query) ends the run, with
// that error. What was stored stays stored.
//
// Holds no mutable state between runs; one value serves any number of runs.
class TeachBoardUseCase {
public:
    // Asks the book for the passages answering a question; stops promptly when the token does
    // (with any exception). Runs on the run's own thread.
    using Retrieve =
        std::function<KnowledgeAPI::QueryOutcome(const std::string& question, std::stop_token stop)>;

    using Settings = TeachBoardSettings;

    struct RunInput {
        // The board being taught into and its book: carried for the caller, not read by the run.
        Uuid graphId;
        std::string bookId;
        // The name under which the prompts and the default root question refer to the book.
        std::string fileName;
        // The deepest level this run explores; the run's root is level 0. Negative: nothing.
        std::int64_t perRunDepth = 0;
        // Stamped on every node as its generation level.
        ExpansionLevel expansionLevel = ExpansionLevel::beginner;
        // The user's starting question; none or blank: a default question about the book.
        std::optional<std::string> rootQuestion;
        // The nodes the board already has: they count toward the board's 2,000.
        std::int64_t existingNodeCount = 0;
        Retrieve retrieve;
    };

    // One event of a run.
    struct TeachProgress {
        enum class Kind {
            exploring,     // `text`: the question about to be answered
            retrieved,     // `count`: the passages the book answered with, before filtering
            created,       // `node`: the node just stored
            branchFailed,  // `text`: why answering a question failed
            ungrounded,    // `text`: the root question, which found no passage good enough
            finished,      // `count`: the nodes this run created; always the last event
        };
        Kind kind = Kind::finished;
        std::string text;
        std::int64_t count = 0;
        std::optional<NodeInfo> node;

        static TeachProgress exploring(std::string question) {
            return {Kind::exploring, std::move(question), 0, {}};
        }
        static TeachProgress retrieved(std::int64_t count) { return {Kind::retrieved, {}, count, {}}; }
        static TeachProgress created(NodeInfo node) { return {Kind::created, {}, 0, std::move(node)}; }
        static TeachProgress branchFailed(std::string reason) {
            return {Kind::branchFailed, std::move(reason), 0, {}};
        }
        static TeachProgress ungrounded(std::string question) {
            return {Kind::ungrounded, std::move(question), 0, {}};
        }
        static TeachProgress finished(std::int64_t concepts) { return {Kind::finished, {}, concepts, {}}; }

        friend bool operator==(const TeachProgress&, const TeachProgress&) = default;
    };

    // The JSON object the model returns for one node.
    struct TeachNodeResponse {
        std::string title;
        // Markdown with citation markers such as [p3].
        std::string content;
        // Missing or null: no follow-up questions.
        std::optional<std::vector<std::string>> childQuestions;

        friend bool operator==(const TeachNodeResponse&, const TeachNodeResponse&) = default;
    };

    // The events of one run, read by one consumer. Every event is kept until read, so a slow
    // reader never holds the run back. Dropping the stream (or `cancel`) stops the run: it asks
    // no further question, the call in flight is stopped, and events still sent are dropped; the
    // destructor returns once the run's thread has ended.
    class Stream {
    public:
        Stream(Stream&&) noexcept = default;
        Stream& operator=(Stream&&) = delete;
        ~Stream() { cancel(); }

        // The next event, waiting for it; nothing after `finished` (or after `cancel`). Throws
        // the error that ended the run (an expired session) once every earlier event was read;
        // CancellationError when `wait` is stopped first.
        std::optional<TeachProgress> next(const std::stop_token& wait = {}) { return channel_->next(wait); }
        // Stops the run without waiting for its thread.
        void cancel() {
            if (channel_) channel_->cancel();
            producer_.request_stop();
        }

    private:
        friend class TeachBoardUseCase;
        Stream() : channel_(std::make_shared<EventChannel<TeachProgress>>()) {}

        std::shared_ptr<EventChannel<TeachProgress>> channel_;
        std::jthread producer_;  // last: joined before the channel goes
    };

    // `time` measures the time limits and dates the nodes; it must outlive every run.
    TeachBoardUseCase(std::shared_ptr<AIProvider> provider, std::shared_ptr<NodeRepository> nodeRepository,
                      std::shared_ptr<KnowledgeAPI> knowledge,
                      std::shared_ptr<const PromptBuilder> promptBuilder, Settings settings = {},
                      TimeSource& time = SystemTimeSource::shared());

    // Starts a run on a thread of its own and returns its events at once.
    Stream run(RunInput input) const;

    const std::shared_ptr<KnowledgeAPI>& knowledge() const { return knowledge_; }
    const Settings& settings() const { return settings_; }

    // The model's reply as a node response: surrounding white space removed; a reply that starts
    // with a code fence loses every "```json" and "```" (a fence after leading prose stays, and
    // fails); then strict JSON (exact keys, strict types, other keys ignored) within the shared
    // size and depth limits. Throws GenerationError::unknown("Teach response was not valid JSON").
    static TeachNodeResponse parse(std::string_view text);

    // Every citation marker "[pN]" with one or two decimal digits (any script's) becomes the
    // italic reference "*(pN)*"; markers with more digits, an upper-case P or spaces stay as they
    // are. Text without "[p" comes back unchanged.
    static std::string styleCitations(const std::string& content);

    // The default root question about a book.
    static std::string defaultRootQuestion(const std::string& fileName);

    // Deepest level below a run's root and most nodes on a board.
    static constexpr std::int64_t kMaxDepth = 200;
    static constexpr std::int64_t kMaxBoardNodes = 2000;
    // A reply listing more follow-ups than this (within maxChildrenPerNode) explores none.
    static constexpr std::int64_t kMaxConsideredQuestions = 19;
    // User-perceived characters of a node's content quoted in its children's trail.
    static constexpr std::size_t kTrailContentLength = 180;

private:
    struct Run;

    void produce(Run& run) const;
    void buildNodeBody(Run& run, const std::optional<Uuid>& parentId, std::int64_t depth,
                       const std::string& question, bool isRoot, const std::vector<std::string>& trail) const;

    std::shared_ptr<AIProvider> provider_;
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<KnowledgeAPI> knowledge_;
    std::shared_ptr<const PromptBuilder> promptBuilder_;
    Settings settings_;
    TimeSource* time_;
};

// Test output shows the case and its payload.
void PrintTo(const TeachBoardUseCase::TeachProgress& event, std::ostream* os);

}  // namespace kelvra
