#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "domain/entities/chat_message.h"

class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class ImageStore;
class SVChatBubble;

// The concept's chat turns, oldest first, each on its speaker's side with the chips of the
// skills recorded for it, then the reply being streamed. The user's turns stand on the trailing
// side; every other role is shown as the assistant's.
//
// Rebuilding is kept to what changed: a new list keeps the rows of its unchanged leading turns
// (a sent question or a reloaded conversation adds rows at the end), and a streamed piece only
// changes the streaming bubble. Bubbles are at most 260 pixels wide.
class ConceptChatList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBubbleMaxWidth = 260;

    ConceptChatList(const DesignEnvironment& design, std::shared_ptr<ImageStore> images,
                    QWidget* parent = nullptr);

    void setMessages(const std::vector<ChatMessage>& messages);
    // The reply on its way (the whole text so far), or none.
    void setStreamingReply(const std::optional<QString>& text);
    // The find text for the stored turns (the streaming reply has none).
    void setHighlight(const QString& highlight);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    // The bubble of stored turn `index`.
    SVChatBubble* bubbleAt(int index) const;
    // The streaming bubble, or none.
    SVChatBubble* streamingBubble() const { return streaming_; }
    // How many rows were built since the list was made (to check that nothing is rebuilt).
    int rowsBuilt() const { return rowsBuilt_; }

private:
    struct Row {
        ChatMessage message;
        QWidget* widget;
        SVChatBubble* bubble;
    };
    Row makeRow(const ChatMessage& message);

    const DesignEnvironment& design_;
    std::shared_ptr<ImageStore> images_;
    QVBoxLayout* column_;
    std::vector<Row> rows_;
    SVChatBubble* streaming_ = nullptr;
    QString highlight_;
    int rowsBuilt_ = 0;
};

}  // namespace kelvra
