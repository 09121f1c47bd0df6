#pragma once

#include <QGraphicsEffect>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

namespace kelvra {

class DesignEnvironment;
class ImageStore;
class InlineTextView;
class MarkdownText;
class TypewriterText;

// Draws a bubble moved down by `offset` at `opacity`, without touching the layout: the effect of
// a bubble coming into the chat.
class ChatBubbleInsertionEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void set(qreal opacity, qreal offset);
    qreal opacity() const { return opacity_; }
    qreal offset() const { return offset_; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 0;
    qreal offset_ = 0;
};

// One chat turn as a rounded bubble on its speaker's side of the chat column: the user's on
// the trailing side, the assistant's on the leading side, at most `maxWidth` wide.
//
// What the bubble shows, by the first rule that holds:
// - while `streaming`: the text revealed word by word (TypewriterText), plain, without the
//   highlight and without images;
// - the assistant's turn: its Markdown with the highlight outside code; a turn that links or
//   embeds images is first cut at every image ImageDetector finds (in any block: paragraph,
//   list, quote, heading or code), each text piece shown as Markdown and each image (at most
//   320 high and the bubble's inner width wide) between them, 8 apart;
// - the user's turn: the text exactly as typed (image markup included), with the highlight.
// A highlight shorter than two characters after trimming marks nothing.
//
// Screen readers meet one element "You: <text>" or "Assistant: <text>"; an assistant's turn
// with images is "Assistant shared an image" and keeps its images reachable. Object names
// "chat-bubble-user" and "chat-bubble-ai". A pure view: it owns no model.
class SVChatBubble : public QWidget {
    Q_OBJECT
public:
    enum class Role { user, ai };

    static constexpr int kPadding = 12;
    static constexpr int kImageMaxHeight = 320;

    SVChatBubble(const DesignEnvironment& design, std::shared_ptr<ImageStore> images, Role role,
                 const QString& text, bool streaming, std::optional<QString> highlight, int maxWidth,
                 QWidget* parent = nullptr);
    ~SVChatBubble() override;

    Role role() const { return role_; }
    const QString& text() const { return text_; }
    bool streaming() const { return streaming_; }
    const std::optional<QString>& highlight() const { return highlight_; }
    int maxWidth() const { return maxWidth_; }

    void setRole(Role role);
    // A streaming bubble reveals the new words at the same pace; otherwise the text shows whole.
    void setText(const QString& text);
    // Off: the whole text shows at once.
    void setStreaming(bool streaming);
    void setHighlight(std::optional<QString> highlight);
    void setMaxWidth(int maxWidth);

    // "You: …", "Assistant: …" or "Assistant shared an image".
    static QString accessibleLabel(Role role, const QString& text);
    // Whether the turn's images are shown as images (assistant's turns with images in the text).
    bool sharesImages() const;

    // The rounded bubble, and what it holds: the typewriter while streaming, else the plain text
    // (user) or the Markdown (assistant; with images, the Markdown of the first text piece).
    QWidget* bubble() const { return bubble_; }
    TypewriterText* typewriter() const;
    InlineTextView* plainText() const;
    MarkdownText* markdown() const;

    // A bubble just added to the chat comes up from below while fading in; under reduce motion
    // it only fades in. Plays when the bubble next shows (at once when it is shown).
    void animateInsertion();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // The assistant's content: its Markdown, or its text pieces and images in reading order.
    QWidget* makeAssistantContent();
    // A Markdown view of `text` with the bubble's limits and highlight, kept in parts_.
    MarkdownText* makeMarkdown(const QString& text);
    void arrange();
    void updateAccessibility();
    void startInsertion();

    const DesignEnvironment& design_;
    std::shared_ptr<ImageStore> images_;
    Role role_;
    QString text_;
    bool streaming_;
    std::optional<QString> highlight_;
    int maxWidth_;
    QWidget* bubble_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<TypewriterText> typewriter_;
    QPointer<InlineTextView> plain_;
    QPointer<MarkdownText> markdown_;
    // Every Markdown view of an assistant's turn: the one of the whole text, or, for a turn with
    // images, one per text piece between them.
    std::vector<QPointer<MarkdownText>> parts_;
    bool insertionPending_ = false;
};

}  // namespace kelvra
