/*
 * Grows a tree of stored nodes from one question about a book. run() starts a thread that owns the
 * run's state, produce() asks the root question, and buildNodeBody() calls itself for each
 * follow-up, so a parent is stored before its children. Progress goes through an event channel to
 * the Stream the caller holds. An ordinary error stops at the handler of the question it belongs
 * to, while an expired session climbs through every level and fails the channel. The counts in Run
 * are shared by all levels, so nodes stored in one branch reduce what later branches may add.
 */
#include "domain/usecases/teach_board_use_case.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <exception>
#include <ostream>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/entities/generation_error.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/node_repository.h"
#include "shared/deadline_watch.h"
#include "shared/json_read.h"
#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr std::string_view kNotValidJSON = "Teach response was not valid JSON";
constexpr std::string_view kArchived =
    "This book was archived \u2014 restore it (Teach Me \u2192 the book \u2192 Unarchive) and start again.";

// Tells the failure that ends a run from those that end one branch; the BackendError handlers
// below rethrow when it is true.
bool isExpiredSession(const BackendError& e) {
    return e.kind() == BackendError::Kind::unauthenticated;
}

// The text of an error as a failed branch reports it.
std::string reasonOf(const std::exception& e) {
    return e.what();
}

}  // namespace

// One run's state, owned by its thread: the input, the counts shared by every level, where its
// events go and the watch that ends a call past its time limit (one worker for the whole run).
struct TeachBoardUseCase::Run {
    RunInput input;
    std::stop_token stop;
    // Both references stay valid for the run: the thread's lambda holds the channel, and the watch
    // is a local declared before the Run.
    EventChannel<TeachProgress>& events;
    DeadlineWatch& deadlines;
    // Nodes this run stored, and nodes on the board.
    std::int64_t created = 0;
    // Starts at the board's existing count and rises together with `created`. With 1,998 nodes
    // already there, two new ones bring it to 2,000 and no further question is asked.
    std::int64_t total = 0;

    void send(TeachProgress event) { events.push(std::move(event)); }
};

TeachBoardUseCase::TeachBoardUseCase(std::shared_ptr<AIProvider> provider,
                                     std::shared_ptr<NodeRepository> nodeRepository,
                                     std::shared_ptr<KnowledgeAPI> knowledge,
                                     std::shared_ptr<const PromptBuilder> promptBuilder, Settings settings,
                                     TimeSource& time)
    : provider_(std::move(provider)),
      nodeRepository_(std::move(nodeRepository)),
      knowledge_(std::move(knowledge)),
      promptBuilder_(std::move(promptBuilder)),
      settings_(settings),
      time_(&time) {}

TeachBoardUseCase::Stream TeachBoardUseCase::run(RunInput input) const {
    Stream stream;
    // The lambda holds a copy of the use case and its own share of the channel, so the run needs
    // neither this object nor the Stream to stay where it is. The jthread supplies `stop`, the
    // token that Stream::cancel() triggers.
    stream.producer_ = std::jthread(
        [self = *this, input = std::move(input), channel = stream.channel_](std::stop_token stop) mutable {
            DeadlineWatch deadlines(*self.time_);
            Run run{std::move(input), std::move(stop), *channel, deadlines};
            // No exception may leave the thread function, as that would end the process through
            // std::terminate. It is handed to the reader instead, and the channel is closed by
            // either finish() or fail().
            try {
                self.produce(run);
                channel->finish();
            } catch (...) {
                channel->fail(std::current_exception());
            }
        });
    return stream;
}

std::string TeachBoardUseCase::defaultRootQuestion(const std::string& fileName) {
    return "This book is titled \"" + fileName +
           "\". What is this book about, and what are its main parts? Ground the answer strictly in the "
           "passages.";
}

void TeachBoardUseCase::produce(Run& run) const {
    run.total = run.input.existingNodeCount;
    std::string question = run.input.rootQuestion ? text::trimmed(*run.input.rootQuestion) : std::string();
    if (question.empty()) question = defaultRootQuestion(run.input.fileName);

    // A full board, a negative depth or an early stop skips the question, yet `finished` is still
    // sent, with a count of 0.
    if (!run.stop.stop_requested() && run.input.existingNodeCount < kMaxBoardNodes &&
        run.input.perRunDepth >= 0) {
        run.send(TeachProgress::exploring(question));
        try {
            buildNodeBody(run, std::nullopt, 0, question, true, {});
        } catch (const BackendError& e) {
            if (isExpiredSession(e)) throw;  // ends the run: no `finished`
            run.send(TeachProgress::branchFailed(reasonOf(e)));
        } catch (const std::exception& e) {
            run.send(TeachProgress::branchFailed(reasonOf(e)));
        }
    }
    run.send(TeachProgress::finished(run.created));
}

// Answers one question and then, depth first, its follow-ups. Until create() succeeds nothing is
// stored for this question, so an earlier error leaves no partial node. The follow-ups come last
// because they need the stored node's id as their parent.
void TeachBoardUseCase::buildNodeBody(Run& run, const std::optional<Uuid>& parentId, std::int64_t depth,
                                      const std::string& question, bool isRoot,
                                      const std::vector<std::string>& trail) const {
    // 1–3. The book's passages, those good enough kept in the book's order.
    KnowledgeAPI::QueryOutcome outcome;
    try {
        outcome = run.deadlines.call(
            settings_.retrieveLimit, run.stop,
            [&](std::stop_token stop) { return run.input.retrieve(question, std::move(stop)); },
            [] { return GenerationError::timeout(); });
    } catch (const BackendError& e) {
        // Rethrown unwrapped, since the callers recognise an expired session by its BackendError
        // type; as a GenerationError it would count as one failed branch.
        if (isExpiredSession(e)) throw;
        throw GenerationError::unknown("Book query failed: " + e.description());
    }
    if (outcome.kind == KnowledgeAPI::QueryOutcome::Kind::archived)
        throw GenerationError::unknown(std::string(kArchived));
    run.send(TeachProgress::retrieved(static_cast<std::int64_t>(outcome.passages.size())));
    std::vector<RetrievedPassage> kept;
    for (auto& passage : outcome.passages)
        if (passage.score >= settings_.minScore) kept.push_back(std::move(passage));  // NaN never qualifies
    if (kept.empty()) {
        // A follow-up question without a good passage ends quietly: no failure is reported and its
        // siblings go on.
        if (depth == 0) run.send(TeachProgress::ungrounded(question));
        return;
    }

    // 4–7. The node's body from the model.
    PromptBuilder::TeachPromptInput prompt;
    prompt.question = question;
    prompt.fileName = run.input.fileName;
    prompt.passages = std::move(kept);
    prompt.parentTrail = trail;
    prompt.isRoot = isRoot;
    const AIRequest request = promptBuilder_->buildTeach(prompt, "");
    const AIResponse response = run.deadlines.call(
        settings_.generateLimit, run.stop,
        [&](std::stop_token stop) { return provider_->generate(request, stop); },
        [] { return GenerationError::timeout(); });
    TeachNodeResponse body = parse(response.text);

    // 8–9. The node, stored.
    NodeInfo node = NodeInfo::makeNew(body.title, parentId, depth, time_->now());
    // Only the stored node gets the styled citations; `body.content` keeps the raw markers, and
    // the children's trail quotes that.
    node.content = styleCitations(body.content);
    node.state = NodeState::expanded;
    node.generationLevel = run.input.expansionLevel;
    node.includeInCourse = true;
    nodeRepository_->create(node);
    // Counted only after create() returns, so a failed write uses up none of the board's room.
    ++run.created;
    ++run.total;
    // Copied first, because `node` is moved into the event on the next line.
    const Uuid nodeId = node.id;
    run.send(TeachProgress::created(std::move(node)));
    if (run.stop.stop_requested()) return;

    // 10–11. The follow-up questions, depth first.
    if (!body.childQuestions) return;
    const auto& questions = *body.childQuestions;
    // The inner max turns a negative setting into 0 before the cast, which would otherwise wrap to
    // a huge number. Six questions with a limit of 4 give 4; a limit of -1 gives 0.
    const std::size_t considered = std::min<std::size_t>(
        questions.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, settings_.maxChildrenPerNode)));
    const std::int64_t childDepth = depth + 1;
    for (std::size_t i = 0; i < considered; ++i) {
        const std::string& child = questions[i];
        // A blank question uses up its place: from "A", "", "B", "C", "D" with a limit of 4, only
        // A, B and C can be asked.
        if (text::trimmed(child).empty()) continue;  // skipped; the next one does not move up
        // A fresh copy for each child, so a question sees its ancestors but not its siblings.
        std::vector<std::string> childTrail = trail;
        childTrail.push_back(body.title + " \u2014 " +
                             text::graphemePrefix(body.content, kTrailContentLength));
        if (run.stop.stop_requested()) continue;
        // `run.total` is read again for each question, as the branch of an earlier sibling may
        // have filled the board. With a perRunDepth of 2, nodes at level 1 still ask their
        // follow-ups, while those at level 2 ask none.
        const bool explore = static_cast<std::int64_t>(considered) <= kMaxConsideredQuestions &&
                             run.total < kMaxBoardNodes && childDepth < kMaxDepth &&
                             childDepth <= run.input.perRunDepth;
        if (!explore) continue;
        run.send(TeachProgress::exploring(child));
        // Caught here so that the next sibling still gets its turn; nodes already stored in the
        // failed branch remain.
        try {
            buildNodeBody(run, nodeId, childDepth, child, false, childTrail);
        } catch (const BackendError& e) {
            if (isExpiredSession(e)) throw;
            run.send(TeachProgress::branchFailed(reasonOf(e)));
        } catch (const std::exception& e) {
            run.send(TeachProgress::branchFailed(reasonOf(e)));
        }
    }
}

TeachBoardUseCase::TeachNodeResponse TeachBoardUseCase::parse(std::string_view text) {
    std::string cleaned = text::trimmed(text);
    if (cleaned.starts_with("```")) {
        // The longer marker has to go first: removing "```" before it would leave the word "json"
        // in front of the brace, and the reply would not parse.
        strings::removeAll(cleaned, "```json");
        strings::removeAll(cleaned, "```");
        cleaned = text::trimmed(cleaned);
    }
    // Outside text: the shared size and depth limits hold before anything is built, so a
    // bracket bomb fails this reply only.
    const std::optional<SortedJson> value = json::parseBoundedJson(cleaned);
    // Valid JSON that is not an object, such as a bare list, is refused with the same error as
    // broken JSON.
    if (!value || !value->is_object()) throw GenerationError::unknown(std::string(kNotValidJSON));
    try {
        TeachNodeResponse response;
        response.title = json::required<std::string>(*value, "title");
        response.content = json::required<std::string>(*value, "content");
        // Missing or null gives no questions, but a value of the wrong type fails the whole reply,
        // title and content included.
        response.childQuestions = json::optionalStrict<std::vector<std::string>>(*value, "childQuestions");
        return response;
    } catch (const JsonDecodeError&) {
        throw GenerationError::unknown(std::string(kNotValidJSON));
    }
}

std::string TeachBoardUseCase::styleCitations(const std::string& content) {
    // Spares text without markers the conversion to UTF-16 and back.
    if (content.find("[p") == std::string::npos) return content;
    UErrorCode status = U_ZERO_ERROR;
    // ICU's \d is any decimal digit (Unicode Nd), not only ASCII.
    static const icu::UnicodeString kPattern(u"\\[p(\\d{1,2})\\]");
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(content);  // the matcher keeps a reference
    icu::RegexMatcher matcher(kPattern, input, 0, status);
    if (U_FAILURE(status)) return content;
    // $1 is the captured digits: "[p3] and [p12]" becomes "*(p3)* and *(p12)*". "[p123]" does not
    // match, because the bracket must close after at most two digits. If ICU reports an error, the
    // content is returned unstyled.
    const icu::UnicodeString styled = matcher.replaceAll(icu::UnicodeString(u"*(p$1)*"), status);
    if (U_FAILURE(status)) return content;
    std::string out;
    styled.toUTF8String(out);
    return out;
}

void PrintTo(const TeachBoardUseCase::TeachProgress& event, std::ostream* os) {
    using Kind = TeachBoardUseCase::TeachProgress::Kind;
    // Has no default case, so a new Kind needs its own branch here or it prints nothing.
    switch (event.kind) {
        case Kind::exploring:
            *os << "exploring(\"" << event.text << "\")";
            return;
        case Kind::retrieved:
            *os << "retrieved(" << event.count << ")";
            return;
        case Kind::created:
            *os << "created(\"" << (event.node ? event.node->title : std::string("?")) << "\")";
            return;
        case Kind::branchFailed:
            *os << "branchFailed(\"" << event.text << "\")";
            return;
        case Kind::ungrounded:
            *os << "ungrounded(\"" << event.text << "\")";
            return;
        case Kind::finished:
            *os << "finished(" << event.count << ")";
            return;
    }
}

}  // namespace kelvra
