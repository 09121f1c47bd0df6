/*
 * Gathers one concept's stored records into a NodeSnapshot and writes back its note and quiz
 * answers. readSnapshot takes a read number, loads the node and stops there if that gives nothing;
 * otherwise it fills each part through orElse, which turns a failed read into an empty part. The
 * remaining functions do not use orElse, so store failures reach their caller.
 */
#include "domain/usecases/node_snapshot.h"

#include <algorithm>

#include "domain/repositories/chat_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/node_version_repository.h"
#include "domain/repositories/note_repository.h"
#include "domain/repositories/quiz_repository.h"
#include "domain/usecases/node_hierarchy_navigator.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Runs one read; a failure of it gives `fallback`. Each read of a snapshot stands alone: a
// failing part is shown empty, and the model reports nothing for it.
template <class Read, class T>
T orElse(Read read, T fallback) {
    try {
        return read();
    } catch (...) {  // the part reads as empty; the other parts still load
        return fallback;
    }
}

}  // namespace

NodeSnapshot readSnapshot(const SnapshotSources& sources, const Uuid& nodeId) {
    NodeSnapshot s;
    s.nodeId = nodeId;
    // The counter sits behind a shared pointer, so copies of the sources draw from one sequence,
    // and the atomic increment keeps the numbers distinct between workers.
    s.readNumber = ++*sources.readCounter;
    s.node = orElse([&] { return sources.nodes->fetch(nodeId); }, std::optional<NodeInfo>());
    if (!s.node) return s;

    s.chatMessages = orElse([&] { return sources.chats->fetchMessages(nodeId); }, std::vector<ChatMessage>());
    std::stable_sort(s.chatMessages.begin(), s.chatMessages.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.createdAt < b.createdAt; });
    s.children = orElse([&] { return sources.nodes->fetchChildren(nodeId); }, std::vector<NodeInfo>());
    // A concept without a note and a failed read both give an empty string, so the two cannot be
    // told apart afterwards.
    s.note = orElse([&] { return sources.notes->fetchNote(nodeId).value_or(std::string()); }, std::string());
    s.versions =
        orElse([&] { return sources.versions->fetchVersions(nodeId); }, std::vector<NodeVersionInfo>());
    if (sources.quizzes) {
        // Set before the read, so a quiz read that fails still counts as done and gives no quiz.
        s.quizRead = true;
        s.quiz = orElse([&] { return sources.quizzes->fetchQuiz(nodeId); }, std::optional<QuizSet>());
    }
    const std::vector<NodeInfo> ancestors = orElse(
        [&] { return NodeHierarchyNavigator(sources.nodes).ancestors(nodeId); }, std::vector<NodeInfo>());
    s.breadcrumb.reserve(ancestors.size() + 1);
    for (const NodeInfo& a : ancestors) s.breadcrumb.push_back({a.id, a.title});
    // The ancestors come root first, so appending the concept itself completes the path.
    s.breadcrumb.push_back({nodeId, s.node->title});
    return s;
}

std::vector<NodeVersionInfo> readVersions(const SnapshotSources& sources, const Uuid& nodeId) {
    return sources.versions->fetchVersions(nodeId);
}

void saveNote(const SnapshotSources& sources, const Uuid& nodeId, const std::string& text) {
    if (text::trimmed(text).empty()) {
        sources.notes->deleteNote(nodeId);
    } else {
        sources.notes->upsert(nodeId, text);
    }
}

void saveQuizAttempt(const SnapshotSources& sources, const Uuid& nodeId,
                     const std::vector<std::optional<std::int64_t>>& attempt) {
    if (sources.quizzes) sources.quizzes->saveAttempt(nodeId, attempt);
}

}  // namespace kelvra
