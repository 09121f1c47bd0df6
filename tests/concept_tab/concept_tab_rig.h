#pragma once

// The Concept tab over the real models of the selected concept (tests/support/node_detail_fixture.h:
// the store, the chat-completions provider against a local fake server, the scripted media
// service), with ways to bring those models into the states the tab shows; and a clipboard and a
// read-aloud whose state the tests set, each recording what the tab asks of it.

#include <QApplication>
#include <QString>
#include <QTest>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "presentation/design/design_environment.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/concept/concept_tab_services.h"
#include "presentation/views/concept/text_clipboard.h"
#include "support/node_detail_fixture.h"

namespace kelvra::test {

// A clipboard the test writes ("a copy"), counting the reads of its text.
class FakeClipboard final : public TextClipboard {
public:
    void copy(const QString& text) {
        text_ = text;
        ++changes_;
        notifyChanged();
    }
    std::uint64_t changeCount() const override { return changes_; }
    QString text() const override {
        ++textReads;
        return text_;
    }
    void setText(const QString& text) override { copy(text); }
    mutable int textReads = 0;

private:
    QString text_;
    std::uint64_t changes_ = 0;
};

class FakeSpeech final : public ConceptSpeech {
public:
    State state() const override { return state_; }
    void speak(const QString& text) override {
        spoken.push_back(text);
        set(State::speaking);
    }
    void pause() override { set(State::paused); }
    void resume() override { set(State::speaking); }
    void stop() override {
        ++stops;
        set(State::idle);
    }
    QString failure() const override { return {}; }
    void dismissFailure() override {}
    void set(State s) {
        state_ = s;
        emit stateChanged();
    }
    std::vector<QString> spoken;
    int stops = 0;

private:
    State state_ = State::idle;
};

inline NodeInfo conceptNamed(const std::string& title, NodeState state = NodeState::expanded) {
    NodeInfo n = NodeInfo::makeNew(title, std::nullopt, 0, TimePoint{});
    n.state = state;
    return n;
}

inline ChatMessage turn(ChatRole role, std::string text, std::vector<std::string> skills = {}) {
    return ChatMessage{Uuid::random(), Uuid::random(), role, std::move(text), TimePoint{}, std::move(skills)};
}

// The tab's models over the fixture's stores and services, and the states a test puts them in.
// Every state is reached through the models' own operations: a concept is stored and loaded, a
// generation or a chat reply is held open by the fake server, a cost comes with a reply, the
// media service reports what a test scripts.
class ConceptTabFixture : public NodeDetailFixture {
protected:
    ~ConceptTabFixture() override {
        tab.reset();
        selection.stopWork();
        settle();
    }

    ConceptTabModels models() {
        return {.selection = selection,
                .loader = *model,
                .generation = *generation,
                .chat = *chat,
                .media = *mediaModel,
                .edits = *edits};
    }
    // The tab over the models, shown at `width` x `height`.
    ConceptTab& openTab(ConceptTabServices services, std::function<void()> onReview = {}, int width = 440,
                        int height = 900) {
        tab = std::make_unique<ConceptTab>(design, models(), width, std::move(onReview), std::move(services));
        tab->resize(width, height);
        tab->show();
        QApplication::processEvents();
        return *tab;
    }

    // Shows `node` as the canvas does: a concept not stored yet is stored, then loaded; the concept
    // on show takes the changed record in place (it stays the same concept).
    void showConcept(const std::optional<NodeInfo>& node) {
        if (!node) return loadAndSettle(std::nullopt);
        if (store->fetch(node->id)) {
            store->update(*node);
        } else {
            store->create(*node);
        }
        if (selection.nodeId() == node->id) {
            selection.setNode(*node);
            return;
        }
        loadAndSettle(node->id);
    }
    // Changes the record of the concept on show, as a write of its media or title would.
    template <class F>
    void editConcept(F edit) {
        NodeInfo n = *selection.node();
        edit(n);
        showConcept(n);
    }
    // The shown explanation, as an edit or a generation that lands sets it.
    void showContent(std::optional<std::string> text) { selection.setContent(std::move(text)); }

    // The concept's stored conversation is `turns` (in this order), read again as after a reply.
    void storeTurns(const std::vector<ChatMessage>& turns) {
        const Uuid id = *selection.nodeId();
        chats->deleteMessages(id);
        int second = 0;
        for (ChatMessage m : turns) {
            m.nodeId = id;
            m.createdAt = kT0 + std::chrono::seconds(++second);
            chats->create(m);
        }
        model->reloadSnapshot(id);
        settle();
    }

    // The next streamed request (a generation or a chat reply) gets `firstPiece`, or nothing,
    // and then stays open until its client stops.
    void holdNextStream(std::optional<std::string> firstPiece = std::nullopt) {
        ScriptedReply r;
        if (firstPiece) r.chunks.push_back(contentChunk(*firstPiece));
        r.hold = true;
        service.enqueueStream(std::move(r));
    }
    // Whether `count` requests reached the fake service (waits for them).
    bool requestsArrived(std::size_t count) {
        return QTest::qWaitFor([&] { return service.requestCount() >= count; }, 10000);
    }
    // An expansion of the concept on show that runs until stopped.
    void holdExpansion() {
        holdNextStream();
        const std::size_t before = service.requestCount();
        clock.advance(std::chrono::seconds(5));  // past the pause between two expansions
        ASSERT_TRUE(generation->expand({}, false, false));
        ASSERT_TRUE(requestsArrived(before + 1));
    }
    // A question sent whose reply streams `streamed` and stays open until stopped.
    void holdChatReply(const std::string& question, std::optional<std::string> streamed = std::nullopt) {
        holdNextStream(streamed);
        chat->setChatDraft(question);
        chat->send();
        ASSERT_TRUE(chat->isSendingChat());
        if (streamed) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return chat->streamingChatReply() == streamed; }, 10000));
        }
    }
    // Ends the concept's running work (as its Stop does) and lets it finish.
    void stopWork() {
        selection.stopWork();
        settle();
    }
    // A chat exchange whose reply costs `costUsd`: the cost of the last request shows.
    void payFor(double costUsd) {
        service.enqueueStream(streamedPieces({"Noted."}, costUsd));
        chat->setChatDraft("Note this.");
        chat->send();
        settle();
    }
    // The media providers' keys, as read when the tab shows.
    void configureVideo(bool configured) {
        if (configured) {
            media->keys->saveAPIKey("sk-media", "openai");
        } else {
            media->keys->deleteAPIKey("openai");
        }
        mediaModel->refreshProviderConfigFlags();
        settle();
    }
    // A video job of the concept on show that reports `stage` (and `error`, when set) and ends
    // as `end`.
    void runVideoJob(std::optional<VideoGenerationStage> stage, MediaGenerationService::VideoOutcome::End end,
                     std::optional<std::string> error = std::nullopt) {
        media->video = [stage, end, error](const MediaGenerationService::VideoRequest&,
                                           const MediaGenerationService::VideoProgress& progress) {
            if (stage && progress.onStage) progress.onStage(*stage);
            if (error && progress.onError) progress.onError(*error);
            return MediaGenerationService::VideoOutcome::ended(end);
        };
        mediaModel->generateVideo(VideoComposeOptions{});
        settle();
    }
    // A narration of the concept on show that fails with `message`.
    void failNarration(const std::string& message) {
        media->duringNarration = [message] { throw std::runtime_error(message); };
        mediaModel->generateAudio();
        settle();
    }

    DesignEnvironment design;
    std::unique_ptr<ConceptTab> tab;
};

}  // namespace kelvra::test
