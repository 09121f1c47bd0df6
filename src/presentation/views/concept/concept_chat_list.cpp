/*
 * Keeps a column of chat rows in step with a message list. setMessages matches the new list
 * against the messages stored in rows_, keeps the equal leading rows and builds the rest through
 * makeRow. setStreamingReply adds, updates or deletes one further bubble, which stays below those
 * rows because setMessages inserts above it. setHighlight hands the find text to the built
 * bubbles, and makeRow passes the current text to new ones.
 */
#include "presentation/views/concept/concept_chat_list.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "presentation/design/flow_layout.h"
#include "presentation/views/components/sv_chat_bubble.h"
#include "presentation/views/concept/concept_controls.h"

namespace kelvra {

ConceptChatList::ConceptChatList(const DesignEnvironment& design, std::shared_ptr<ImageStore> images,
                                 QWidget* parent)
    : QWidget(parent), design_(design), images_(std::move(images)) {
    setObjectName(QStringLiteral("concept-chat-list"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
}

ConceptChatList::Row ConceptChatList::makeRow(const ChatMessage& message) {
    ++rowsBuilt_;
    const bool user = message.role == ChatRole::user;
    auto* row = new QWidget(this);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    if (!message.skillNames.empty()) {
        auto* chipsLine = new QHBoxLayout();
        chipsLine->setContentsMargins(0, 0, 0, 0);
        auto* chips = new QWidget(row);
        chips->setObjectName(QStringLiteral("chat-turn-skills"));
        auto* flow = new FlowLayout(4, 4, chips);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const std::string& name : message.skillNames)
            flow->addWidget(new SkillChip(design_, QString::fromStdString(name), chips));
        chips->setMaximumWidth(kBubbleMaxWidth);
        chips->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        if (user) chipsLine->addStretch(1);
        chipsLine->addWidget(chips);
        if (!user) chipsLine->addStretch(1);
        stack->addLayout(chipsLine);
    }
    auto* bubble =
        new SVChatBubble(design_, images_, user ? SVChatBubble::Role::user : SVChatBubble::Role::ai,
                         QString::fromStdString(message.content), false, highlight_, kBubbleMaxWidth, row);
    stack->addWidget(bubble);
    return {message, row, bubble};
}

void ConceptChatList::setMessages(const std::vector<ChatMessage>& messages) {
    // Ends as the length of the common start: with A, B, C stored and A, X, C given it stops at 1,
    // so B and C are deleted and X and C are built, although C is equal.
    std::size_t kept = 0;
    while (kept < rows_.size() && kept < messages.size() && rows_[kept].message == messages[kept]) ++kept;
    // Deleting the row widget also deletes its chips and bubble and takes it out of the column.
    // The resize must follow, since the entries now hold dangling pointers.
    for (std::size_t i = kept; i < rows_.size(); ++i) delete rows_[i].widget;
    rows_.resize(kept);
    const int streamingAt = streaming_ ? column_->indexOf(streaming_) : -1;
    for (std::size_t i = kept; i < messages.size(); ++i) {
        Row row = makeRow(messages[i]);
        // Each insertion moves the streaming bubble down, so its index is looked up again: with
        // two rows kept, new rows go in at 2 and 3 and the bubble ends at 4.
        const int at = streamingAt >= 0 ? column_->indexOf(streaming_) : column_->count();
        column_->insertWidget(at, row.widget);
        rows_.push_back(std::move(row));
    }
}

void ConceptChatList::setStreamingReply(const std::optional<QString>& text) {
    if (!text) {
        delete streaming_;
        // setMessages and setHighlight's callers may run later, so the pointer must not outlive
        // the bubble.
        streaming_ = nullptr;
        return;
    }
    if (streaming_) {
        streaming_->setText(*text);
        return;
    }
    streaming_ = new SVChatBubble(design_, images_, SVChatBubble::Role::ai, *text, true, std::nullopt,
                                  kBubbleMaxWidth, this);
    streaming_->setObjectName(QStringLiteral("chat-bubble-ai"));
    column_->addWidget(streaming_);
}

void ConceptChatList::setHighlight(const QString& highlight) {
    if (highlight == highlight_) return;
    highlight_ = highlight;
    for (Row& row : rows_) row.bubble->setHighlight(highlight_);
}

SVChatBubble* ConceptChatList::bubbleAt(int index) const {
    return index >= 0 && index < rowCount() ? rows_[static_cast<std::size_t>(index)].bubble : nullptr;
}

}  // namespace kelvra
