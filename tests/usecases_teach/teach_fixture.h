#pragma once

// What the teach-board tests stand on: the real node store on a temporary file, the real prompt
// builder with the bundled teach templates, a clock that moves only when told, a scripted book
// (passages per question) and a scripted model (a reply per question).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/services/prompts/bundled_prompt_resources.h"
#include "domain/entities/generation_error.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/usecases/teach_board_use_case.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "support/temp_home.h"

namespace kelvra::test {

using Teach = TeachBoardUseCase;
using Event = TeachBoardUseCase::TeachProgress;
using QueryOutcome = KnowledgeAPI::QueryOutcome;

inline const TimePoint kNow = fromReferenceSeconds(800000000.0);

// The question a teach request asks: the text between the input markers of its user prompt.
inline std::string questionOf(const std::string& userPrompt) {
    const std::string open = "USER_INPUT_START\n", close = "\nUSER_INPUT_END";
    const auto from = userPrompt.find(open);
    const auto to = userPrompt.find(close, from);
    if (from == std::string::npos || to == std::string::npos) return {};
    return userPrompt.substr(from + open.size(), to - from - open.size());
}

// A node body as the model writes it.
inline std::string reply(const std::string& title, const std::string& content,
                         std::optional<std::vector<std::string>> children = std::nullopt) {
    Json r = {{"title", title}, {"content", content}};
    if (children) r["childQuestions"] = *children;
    return r.dump();
}

// The model: a scripted reply (or action) per question; a question without one gets a leaf
// titled after it. Records what it was asked.
class ScriptedTeacher final : public AIProvider {
public:
    using Action = std::function<std::string(std::stop_token)>;

    void answer(const std::string& question, std::string text) {
        std::lock_guard lock(mutex_);
        replies_[question] = [text](std::stop_token) { return text; };
    }
    void answer(const std::string& question, Action action) {
        std::lock_guard lock(mutex_);
        replies_[question] = std::move(action);
    }
    std::vector<AIRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The user prompt of the request that asked `question`; empty when none did.
    std::string promptFor(const std::string& question) const {
        for (const auto& r : requests())
            if (questionOf(r.userPrompt) == question) return r.userPrompt;
        return {};
    }

    std::string providerId() const override { return "scripted"; }
    std::string displayName() const override { return "Scripted"; }
    bool validateAPIKey() override { return true; }
    std::vector<AIModel> availableModels() const override { return {}; }
    void stream(const AIRequest&, const AIStreamHandler&, std::stop_token) override {
        throw GenerationError::unsupported("Teach runs never stream.");
    }
    AIResponse generate(const AIRequest& request, std::stop_token stop) override {
        const std::string question = questionOf(request.userPrompt);
        Action action;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (auto it = replies_.find(question); it != replies_.end()) action = it->second;
        }
        AIResponse response;
        response.text = action ? action(stop) : reply(question, "Leaf about " + question + " [p1]");
        response.model = "scripted-1";
        return response;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Action> replies_;
    std::vector<AIRequest> requests_;
};

// The book: a scripted outcome (or action) per question; other questions get one good passage.
// Records the questions asked, in order.
class ScriptedBook {
public:
    using Action = std::function<QueryOutcome(std::stop_token)>;

    void answer(const std::string& question, QueryOutcome outcome) {
        answer(question, [outcome](std::stop_token) { return outcome; });
    }
    void answer(const std::string& question, Action action) {
        std::lock_guard lock(mutex_);
        actions_[question] = std::move(action);
    }
    void answerEveryQuestion(QueryOutcome outcome) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(outcome);
    }
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    QueryOutcome query(const std::string& question, std::stop_token stop) {
        Action action;
        QueryOutcome fallback;
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(question);
            if (auto it = actions_.find(question); it != actions_.end()) action = it->second;
            fallback = fallback_;
        }
        return action ? action(stop) : fallback;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Action> actions_;
    QueryOutcome fallback_ = QueryOutcome::withPassages({{"Plants grow toward light.", 0.9, 1}});
    std::vector<std::string> asked_;
};

// One event as a line: "exploring A?", "retrieved 1", "created A", "failed <reason>",
// "ungrounded Q", "finished 3".
inline std::string line(const Event& e) {
    switch (e.kind) {
        case Event::Kind::exploring:
            return "exploring " + e.text;
        case Event::Kind::retrieved:
            return "retrieved " + std::to_string(e.count);
        case Event::Kind::created:
            return "created " + (e.node ? e.node->title : std::string("?"));
        case Event::Kind::branchFailed:
            return "failed " + e.text;
        case Event::Kind::ungrounded:
            return "ungrounded " + e.text;
        case Event::Kind::finished:
            return "finished " + std::to_string(e.count);
    }
    return "?";
}

// What a run sent, and the error that ended it (none when it finished normally).
struct RunRecord {
    std::vector<Event> events;
    std::exception_ptr error;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(line(e));
        return out;
    }
    std::vector<NodeInfo> created() const {
        std::vector<NodeInfo> out;
        for (const auto& e : events)
            if (e.node) out.push_back(*e.node);
        return out;
    }
};

inline RunRecord drain(Teach::Stream& stream) {
    RunRecord record;
    try {
        while (auto e = stream.next()) record.events.push_back(std::move(*e));
    } catch (...) {
        record.error = std::current_exception();
    }
    return record;
}

// The user text of a failure as a failed branch reports it.
inline std::string reasonOf(const std::exception& e) {
    return e.what();
}

// Members are public: table rows set the fixture up through a reference to it.
class TeachFixture : public ::testing::Test {
public:
    Teach useCase(Teach::Settings settings = {}) {
        return Teach(model, nodes, nullptr, prompts, settings, clock);
    }

    Teach::RunInput input(std::optional<std::string> rootQuestion = std::string("What is botany?"),
                          std::int64_t perRunDepth = 2) {
        Teach::RunInput in;
        in.graphId = Uuid::random();
        in.bookId = "book-1";
        in.fileName = "botany.pdf";
        in.perRunDepth = perRunDepth;
        in.expansionLevel = ExpansionLevel::intermediate;
        in.rootQuestion = std::move(rootQuestion);
        in.existingNodeCount = 0;
        in.retrieve = [book = book](const std::string& q, std::stop_token stop) {
            return book->query(q, stop);
        };
        return in;
    }

    RunRecord runToEnd(Teach::RunInput in, Teach::Settings settings = {}) {
        auto stream = useCase(settings).run(std::move(in));
        return drain(stream);
    }

    TempDir folder;
    std::shared_ptr<PersistenceController> controller =
        std::make_shared<PersistenceController>(folder.path() / "Kelvra.sqlite");
    std::shared_ptr<SqliteNodeRepository> store = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<NodeRepository> nodes = store;
    std::shared_ptr<const PromptBuilder> prompts =
        std::make_shared<PromptBuilder>(PromptBuilder::loadTemplates(BundledPromptResources::shared()));
    ManualTimeSource clock{kNow};
    std::shared_ptr<ScriptedTeacher> model = std::make_shared<ScriptedTeacher>();
    std::shared_ptr<ScriptedBook> book = std::make_shared<ScriptedBook>();
};

}  // namespace kelvra::test
