/*
 * Test code sets state through setters that share one compare, store and announce helper, and the
 * code under test reads it back through const getters after the `changed` signal. Requests in the
 * other direction land in counters and lists and start no work, so after `expand` or `send` the
 * test itself must set the state that would follow. The exceptions are the chat draft, the chat
 * skills and the dismissal of a cost warning, which take effect at once and announce themselves.
 * The clipboard and the speech object work the same way: change the state first, then notify.
 */
#pragma once

// A concept model, a clipboard and a read-aloud whose state the tests set, each recording what
// the tab asks of it.

#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "presentation/views/concept/concept_tab_model.h"
#include "presentation/views/concept/concept_tab_services.h"
#include "presentation/views/concept/text_clipboard.h"

namespace kelvra::test {

// Holds plain fields with no link between them: setting a streaming reply doesn't set `sending_`,
// and setting a node doesn't fill `content_`. A test that needs a consistent picture sets each
// field itself.
class FakeConceptModel final : public ConceptTabModel {
public:
    // ---- state, set by the tests (each setter announces its field)
    template <class T>
    void put(T& field, T value, ConceptField which) {
        // An equal value is dropped without a signal. On a fresh fake `setGenerating(false)`
        // announces nothing, because `generating_` starts as false.
        if (field == value) return;
        // Stored before the signal, so a slot that runs during the emit already reads the new
        // value through the getter.
        field = std::move(value);
        emit changed(which);
    }
    void setNode(std::optional<NodeInfo> node) {
        // The id is copied out first because the next line moves `node` away.
        std::optional<Uuid> id = node ? std::optional(node->id) : std::nullopt;
        // The record is announced before the id, so a slot reacting to `node` still sees the
        // previous `nodeId()`. When the same concept is set again with other data, the id compares
        // equal and only `node` is announced.
        put(node_, std::move(node), ConceptField::node);
        put(nodeId_, id, ConceptField::nodeId);
    }
    void setContent(std::optional<std::string> v) { put(content_, std::move(v), ConceptField::content); }
    void setStreamingExplanation(std::optional<std::string> v) {
        put(streamingExplanation_, std::move(v), ConceptField::streamingExplanation);
    }
    void setGenerating(bool v) { put(generating_, v, ConceptField::generating); }
    void setVideoConfigured(bool v) { put(video_, v, ConceptField::videoProviderConfigured); }
    void setLastCost(std::optional<double> v) { put(cost_, v, ConceptField::lastCost); }
    void setError(std::optional<std::string> v) { put(error_, std::move(v), ConceptField::errorMessage); }
    void setCostWarning(std::optional<std::string> v) {
        put(costWarning_, std::move(v), ConceptField::costWarning);
    }
    void setContentStale(bool v) { put(contentStale_, v, ConceptField::contentStale); }
    void setChildrenStale(bool v) { put(childrenStale_, v, ConceptField::childrenStale); }
    void setMessages(std::vector<ChatMessage> v) { put(messages_, std::move(v), ConceptField::chatMessages); }
    void setStreamingReply(std::optional<std::string> v) {
        put(streamingReply_, std::move(v), ConceptField::streamingChatReply);
    }
    void setSending(bool v) { put(sending_, v, ConceptField::sendingChat); }
    void setSkillsInstalled(bool v) { put(skillsInstalled_, v, ConceptField::skillsInstalled); }
    void setVideoStage(std::optional<VideoGenerationStage> v) {
        put(videoStage_, v, ConceptField::videoStage);
    }
    void setVideoError(std::optional<std::string> v) {
        put(videoError_, std::move(v), ConceptField::videoErrorMessage);
    }
    void setAudioError(std::optional<std::string> v) {
        put(audioError_, std::move(v), ConceptField::audioErrorMessage);
    }
    // Changes the loaded concept's record in place (same concept).
    template <class F>
    void editNode(F edit) {
        // Needs a loaded concept, since `node_` is dereferenced unchecked. The edit works on a
        // copy so that `put` can compare old and new: an edit that changes nothing stays silent.
        // `nodeId_` isn't touched, so the edit must leave the id alone.
        NodeInfo n = *node_;
        edit(n);
        put(node_, std::optional<NodeInfo>(std::move(n)), ConceptField::node);
    }

    // ---- what the tab asked for
    struct Calls {
        // Only the number of skills is kept, not the skills: a call with two skills and video on
        // is recorded as (2, true, false).
        std::vector<std::tuple<std::size_t, bool, bool>> expand;  // skills, video, audio
        // The optionals are stored as they came, so a test can tell "not given" from an explicit
        // false.
        std::vector<std::pair<std::optional<bool>, std::optional<bool>>> regenerate;
        std::vector<std::string> expandQuote;
        // Pairs the text with the id that was current at the moment of the call, so a test can
        // check which concept a save made around a switch was recorded for.
        std::vector<std::pair<std::optional<Uuid>, std::string>> updateContent;  // concept, text
        int stop = 0, dismissCostWarning = 0, refreshFlags = 0, send = 0;
        int cancelVideo = 0, cancelAudio = 0, removeVideo = 0, removeAudio = 0;
        std::vector<DetailTab> selectedTab;
    } calls;

    // The getters for optionals, strings and lists return references to the fields, so a reference
    // kept across a setter shows the new value, not the one first read.
    const std::optional<Uuid>& nodeId() const override { return nodeId_; }
    const std::optional<NodeInfo>& node() const override { return node_; }
    const std::optional<std::string>& content() const override { return content_; }
    const std::optional<std::string>& streamingExplanation() const override { return streamingExplanation_; }
    bool isGenerating() const override { return generating_; }
    bool isVideoProviderConfigured() const override { return video_; }
    const std::optional<double>& lastCostUsd() const override { return cost_; }
    const std::optional<std::string>& errorMessage() const override { return error_; }
    const std::optional<std::string>& costWarning() const override { return costWarning_; }
    bool contentStale() const override { return contentStale_; }
    bool childrenStale() const override { return childrenStale_; }
    const std::vector<ChatMessage>& chatMessages() const override { return messages_; }
    const std::optional<std::string>& streamingChatReply() const override { return streamingReply_; }
    bool isSendingChat() const override { return sending_; }
    const std::string& chatDraft() const override { return draft_; }
    const std::vector<Skill>& chatSkills() const override { return skills_; }
    bool skillsInstalled() const override { return skillsInstalled_; }
    const std::optional<VideoGenerationStage>& videoStage() const override { return videoStage_; }
    const std::optional<std::string>& videoErrorMessage() const override { return videoError_; }
    const std::optional<std::string>& audioErrorMessage() const override { return audioError_; }

    void expand(std::vector<Skill> s, bool video, bool audio) override {
        calls.expand.emplace_back(s.size(), video, audio);
    }
    void regenerate(std::optional<bool> video, std::optional<bool> audio) override {
        calls.regenerate.emplace_back(video, audio);
    }
    void expandQuote(const std::string& quote) override { calls.expandQuote.push_back(quote); }
    void stop() override { ++calls.stop; }
    void dismissCostWarning() override {
        // The call is counted even when no warning is set; in that case `put` finds nothing to
        // change and no signal follows.
        ++calls.dismissCostWarning;
        setCostWarning(std::nullopt);
    }
    void refreshProviderConfigFlags() override { ++calls.refreshFlags; }
    // `content_` stays as it was. A test that wants the saved text shown calls `setContent`
    // afterwards.
    void updateContent(const std::string& text) override { calls.updateContent.emplace_back(nodeId_, text); }
    void send() override { ++calls.send; }
    // Takes effect through `put`, so writing back the draft that is already stored raises no
    // signal, which ends a loop between a text field and the model.
    void setChatDraft(std::string text) override { put(draft_, std::move(text), ConceptField::chatDraft); }
    void setChatSkills(std::vector<Skill> skills) override {
        put(skills_, std::move(skills), ConceptField::chatSkills);
    }
    void setSelectedTab(DetailTab tab) override { calls.selectedTab.push_back(tab); }
    void cancelVideoGeneration() override { ++calls.cancelVideo; }
    void cancelAudioGeneration() override { ++calls.cancelAudio; }
    void removeVideo() override { ++calls.removeVideo; }
    void removeAudio() override { ++calls.removeAudio; }

private:
    std::optional<Uuid> nodeId_;
    std::optional<NodeInfo> node_;
    std::optional<std::string> content_;
    std::optional<std::string> streamingExplanation_;
    bool generating_ = false;
    bool video_ = false;
    std::optional<double> cost_;
    std::optional<std::string> error_;
    std::optional<std::string> costWarning_;
    bool contentStale_ = false;
    bool childrenStale_ = false;
    std::vector<ChatMessage> messages_;
    std::optional<std::string> streamingReply_;
    bool sending_ = false;
    std::string draft_;
    std::vector<Skill> skills_;
    bool skillsInstalled_ = false;
    std::optional<VideoGenerationStage> videoStage_;
    std::optional<std::string> videoError_;
    std::optional<std::string> audioError_;
};

// A clipboard the test writes ("a copy"), counting the reads of its text.
class FakeClipboard final : public TextClipboard {
public:
    void copy(const QString& text) {
        text_ = text;
        // Counts copies, not differences: copying the same text twice raises the count by two. It
        // goes up before the notification, so a listener sees the new count together with the new
        // text.
        ++changes_;
        notifyChanged();
    }
    std::uint64_t changeCount() const override { return changes_; }
    QString text() const override {
        // Counted inside a const method, hence the mutable counter. Reading `changeCount()` leaves
        // it alone, so a test can prove that the text was not read.
        ++textReads;
        return text_;
    }
    // Text written by the code under test takes the same path as a test's copy, so it also raises
    // the change count and notifies.
    void setText(const QString& text) override { copy(text); }
    mutable int textReads = 0;

private:
    QString text_;
    std::uint64_t changes_ = 0;
};

class FakeSpeech final : public ConceptSpeech {
public:
    State state() const override { return state_; }
    // The text is recorded before the state changes, so a slot on `stateChanged` already finds it
    // in `spoken`. Speech never ends by itself; the test calls `set(State::idle)` for that.
    void speak(const QString& text) override {
        spoken.push_back(text);
        set(State::speaking);
    }
    void pause() override { set(State::paused); }
    void resume() override { set(State::speaking); }
    void stop() override {
        // Counted on each call, also when nothing was being spoken.
        ++stops;
        set(State::idle);
    }
    // Unlike `put` in the model, this signals even when the state stays the same.
    void set(State s) {
        state_ = s;
        emit stateChanged();
    }
    std::vector<QString> spoken;
    int stops = 0;

private:
    State state_ = State::idle;
};

// The time is a default `TimePoint`, not the clock, so it is the same on each run. The state is
// written after `makeNew`, so the argument wins over whatever state that function chose.
inline NodeInfo conceptNamed(const std::string& title, NodeState state = NodeState::expanded) {
    NodeInfo n = NodeInfo::makeNew(title, std::nullopt, 0, TimePoint{});
    n.state = state;
    return n;
}

// Both ids are random, so two turns with the same role and text still compare as different
// messages.
inline ChatMessage turn(ChatRole role, std::string text, std::vector<std::string> skills = {}) {
    return ChatMessage{Uuid::random(), Uuid::random(), role, std::move(text), TimePoint{}, std::move(skills)};
}

}  // namespace kelvra::test
