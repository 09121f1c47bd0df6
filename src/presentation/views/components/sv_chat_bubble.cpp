/*
 * Builds a chat turn as a row of a rounded frame and a spacer, and fills the frame with one
 * content widget chosen from the streaming flag, the role and the images in the text. Setters
 * store the new value first, then either patch the live content or call rebuild(), which deletes
 * it and makes another. The QPointers to the content views clear themselves on that deletion, so
 * later setters can tell from them which kind is showing. The accessibility interface reads the
 * same role and text.
 */
#include "presentation/views/components/sv_chat_bubble.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "domain/markdown/image_detector.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/richtext/markdown_inline.h"
#include "presentation/richtext/styled_text.h"
#include "presentation/views/components/typewriter_text.h"
#include "presentation/views/richtext/async_image_view.h"
#include "presentation/views/richtext/inline_text_view.h"
#include "presentation/views/richtext/markdown_text.h"

namespace kelvra {
namespace {

constexpr qreal kBubbleRadius = 8;
constexpr int kInsertionMs = 250;

// The rounded background and border of a bubble.
class BubbleFrame : public QWidget {
public:
    BubbleFrame(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setObjectName(QStringLiteral("chat-bubble-frame"));
        followDesignEnvironment(design_, this, [this] { update(); });
    }
    void setAssistant(bool assistant) {
        assistant_ = assistant;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = assistant_ ? t.accentBlue : t.hoverBackground;
        if (assistant_) fill.setAlphaF(0.12);
        paintFramedRoundedRect(p, QRectF(rect()), kBubbleRadius, fill, t.borderDefault);
    }

private:
    const DesignEnvironment& design_;
    bool assistant_ = false;
};

// One element (a static text) for a turn without images; a group that keeps its images
// reachable for an assistant's turn with images.
class BubbleAccessible : public QAccessibleWidget {
public:
    explicit BubbleAccessible(SVChatBubble* bubble)
        : QAccessibleWidget(bubble,
                            bubble->sharesImages() ? QAccessible::Grouping : QAccessible::StaticText) {}

    SVChatBubble* bubble() const { return static_cast<SVChatBubble*>(widget()); }
    // Worked out on each query, because setRole() and setText() can change the answer after the
    // constructor fixed the role given to the base class.
    QAccessible::Role role() const override {
        return bubble()->sharesImages() ? QAccessible::Grouping : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return SVChatBubble::accessibleLabel(bubble()->role(), bubble()->text());
        return QAccessibleWidget::text(t);
    }
    // Without shared images the bubble is a leaf, so childCount(), child() and indexOfChild() must
    // agree on that: 0, null and -1.
    int childCount() const override { return bubble()->sharesImages() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        return bubble()->sharesImages() ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return bubble()->sharesImages() ? QAccessibleWidget::indexOfChild(child) : -1;
    }
};

// Qt offers an object to the factories by class name, so the string has to be the qualified name
// from the meta-object. A null answer leaves the object to other factories.
QAccessibleInterface* bubbleAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("kelvra::SVChatBubble") || !object || !object->isWidgetType())
        return nullptr;
    return new BubbleAccessible(static_cast<SVChatBubble*>(object));
}

}  // namespace

void ChatBubbleInsertionEffect::set(qreal opacity, qreal offset) {
    opacity_ = opacity;
    offset_ = offset;
    update();
}

void ChatBubbleInsertionEffect::draw(QPainter* painter) {
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin);
    painter->setOpacity(opacity_);
    painter->drawPixmap(origin + QPoint(0, static_cast<int>(offset_)), pixmap);
}

SVChatBubble::SVChatBubble(const DesignEnvironment& design, std::shared_ptr<ImageStore> images, Role role,
                           const QString& text, bool streaming, std::optional<QString> highlight,
                           int maxWidth, QWidget* parent)
    : QWidget(parent),
      design_(design),
      images_(std::move(images)),
      role_(role),
      text_(text),
      streaming_(streaming),
      highlight_(std::move(highlight)),
      maxWidth_(maxWidth) {
    // The initializer of the static runs once per process, with the first bubble, and before
    // rebuild() can send an accessibility event about it.
    static const bool installed = [] {
        QAccessible::installFactory(bubbleAccessible);
        return true;
    }();
    (void)installed;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* frame = new BubbleFrame(design_, this);
    bubble_ = frame;
    auto* inside = new QVBoxLayout(bubble_);
    inside->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    inside->setSpacing(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    bubble_->setSizePolicy(policy);
    arrange();
    rebuild();
}

SVChatBubble::~SVChatBubble() = default;

// Null unless the current content has a view of this kind, as with the two getters below:
// rebuild() deletes the old view and the QPointer clears.
TypewriterText* SVChatBubble::typewriter() const {
    return typewriter_;
}
InlineTextView* SVChatBubble::plainText() const {
    return plain_;
}
MarkdownText* SVChatBubble::markdown() const {
    return markdown_;
}

QString SVChatBubble::accessibleLabel(Role role, const QString& text) {
    if (role == Role::user) return QStringLiteral("You") + QStringLiteral(": ") + text;
    if (!ImageDetector::detectImages(text.toStdString()).empty())
        return QStringLiteral("Assistant") + QStringLiteral(" shared an image");
    return QStringLiteral("Assistant") + QStringLiteral(": ") + text;
}

bool SVChatBubble::sharesImages() const {
    return role_ == Role::ai && !ImageDetector::detectImages(text_.toStdString()).empty();
}

void SVChatBubble::arrange() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (row->count() > 0) delete row->takeAt(0);  // widgets stay; only the items go
    auto* spacer = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    if (role_ == Role::user) row->addItem(spacer);
    // With stretch 1 against the spacer's 0 the bubble takes the room first, up to its maximum
    // width: in a row of 900 with maxWidth_ 600 it gets 600 and the spacer the other 300, which
    // pushes it to its speaker's side.
    row->addWidget(bubble_, 1);
    if (role_ == Role::ai) row->addItem(spacer);
    bubble_->setMaximumWidth(maxWidth_);
    static_cast<BubbleFrame*>(bubble_)->setAssistant(role_ == Role::ai);
    setObjectName(role_ == Role::user ? QStringLiteral("chat-bubble-user")
                                      : QStringLiteral("chat-bubble-ai"));
}

MarkdownText* SVChatBubble::makeMarkdown(const QString& text) {
    auto* view = new MarkdownText(design_, images_);
    // The padding lies on both sides: a maxWidth_ of 600 leaves 600 - 2 * 12 = 576 for an image.
    view->setImageMaxWidth(maxWidth_ - 2 * kPadding);
    view->setImageMaxHeight(kImageMaxHeight);
    view->setHighlight(highlight_.value_or(QString()));
    view->setText(text);
    // Only the first view of a build is kept here. This relies on rebuild() having deleted the old
    // content, which nulls markdown_ before the new views are made.
    if (!markdown_) markdown_ = view;
    parts_.emplace_back(view);
    return view;
}

QWidget* SVChatBubble::makeAssistantContent() {
    const std::vector<ImageDetector::Segment> segments = ImageDetector::split(text_.toStdString());
    const bool withImages = std::any_of(
        segments.begin(), segments.end(),
        [](const ImageDetector::Segment& s) { return s.kind == ImageDetector::Segment::Kind::image; });
    if (!withImages) return makeMarkdown(text_);
    // Cut first, so an image inside a list, a quote, a heading or a code block is shown too.
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("chat-bubble-segments"));
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const ImageDetector::Segment& segment : segments) {
        if (segment.kind == ImageDetector::Segment::Kind::text) {
            const QString piece = QString::fromStdString(segment.text);
            // A piece of blank space only, such as a line break between two images, would add an
            // empty view and a second gap of 8.
            if (!piece.trimmed().isEmpty()) column->addWidget(makeMarkdown(piece));
            continue;
        }
        AsyncImageView::Options options;
        options.maxWidth = maxWidth_ - 2 * kPadding;
        options.maxHeight = kImageMaxHeight;
        options.cornerRadius = static_cast<int>(kBubbleRadius);
        auto* image = new AsyncImageView(design_, images_, segment.image.source(), options);
        image->setObjectName(QStringLiteral("chat-bubble-image"));
        column->addWidget(image, 0, Qt::AlignLeft);
    }
    return stack;
}

void SVChatBubble::rebuild() {
    // Deleting null does nothing on the first call; later the deletion also takes the child views
    // and clears typewriter_, plain_ and markdown_. parts_ is emptied by hand, because its cleared
    // pointers would still count as entries, which setText() and setHighlight() test for.
    delete content_;
    content_ = nullptr;
    parts_.clear();
    if (streaming_) {
        typewriter_ = new TypewriterText(design_, text_, TypographyToken::body, &SVTheme::textPrimary, false);
        content_ = typewriter_;
    } else if (role_ == Role::ai) {
        content_ = makeAssistantContent();
    } else {
        InlineTextView::Look look;
        look.token = TypographyToken::body;
        plain_ = new InlineTextView(design_, look);
        plain_->setObjectName(QStringLiteral("chat-bubble-text"));
        plain_->setPlainText(text_, highlight_.value_or(QString()));
        content_ = plain_;
    }
    bubble_->layout()->addWidget(content_);
    updateAccessibility();
}

void SVChatBubble::updateAccessibility() {
    setAccessibleName(accessibleLabel(role_, text_));
    if (!QAccessible::isActive()) return;
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void SVChatBubble::setRole(Role role) {
    if (role == role_) return;
    role_ = role;
    arrange();
    rebuild();
}

void SVChatBubble::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // A typewriter or a lone Markdown view takes the new text in place. The test of content_
    // matters for a turn of one text piece and one image: parts_ holds one view there too, but
    // content_ is the stack, so the turn is rebuilt. sharesImages() already judges the new text,
    // so a first image in it also leads to a rebuild.
    if (typewriter_) {
        typewriter_->setText(text_);
        updateAccessibility();
    } else if (markdown_ && parts_.size() == 1 && content_ == markdown_ && !sharesImages()) {
        markdown_->setText(text_);  // keeps the blocks that did not change
        updateAccessibility();
    } else {
        rebuild();
    }
}

void SVChatBubble::setStreaming(bool streaming) {
    if (streaming == streaming_) return;
    streaming_ = streaming;
    rebuild();
}

void SVChatBubble::setHighlight(std::optional<QString> highlight) {
    if (highlight == highlight_) return;
    // No highlight and an empty one differ in the comparison but reach the views alike, as an
    // empty string. During streaming parts_ is empty and plain_ is null, so the value is only
    // stored, and the rebuild() that ends streaming applies it.
    highlight_ = std::move(highlight);
    if (!parts_.empty()) {
        for (const auto& part : parts_)
            if (part) part->setHighlight(highlight_.value_or(QString()));
    } else if (plain_)
        plain_->setHighlight(highlight_.value_or(QString()));
}

void SVChatBubble::setMaxWidth(int maxWidth) {
    if (maxWidth == maxWidth_) return;
    maxWidth_ = maxWidth;
    bubble_->setMaximumWidth(maxWidth_);
    for (const auto& part : parts_)
        if (part) part->setImageMaxWidth(maxWidth_ - 2 * kPadding);
    // The images of a segmented turn are not kept in a member, so they are looked up by the name
    // makeAssistantContent() gave them.
    if (content_)
        for (AsyncImageView* image :
             content_->findChildren<AsyncImageView*>(QStringLiteral("chat-bubble-image")))
            image->setMaxWidth(maxWidth_ - 2 * kPadding);
}

void SVChatBubble::animateInsertion() {
    // A hidden bubble keeps the flag until showEvent(); startInsertion() clears it, so later shows
    // do not replay the entrance.
    insertionPending_ = true;
    if (isVisible()) startInsertion();
}

void SVChatBubble::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (insertionPending_) startInsertion();
}

void SVChatBubble::startInsertion() {
    insertionPending_ = false;
    const bool slides = !design_.accessibility().reduceMotion();
    auto* effect = new ChatBubbleInsertionEffect(bubble_);
    // The widget takes ownership of the effect and deletes the one it had. An earlier animation
    // still running then finds its own target null and does nothing.
    bubble_->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kInsertionMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<ChatBubbleInsertionEffect> target = effect;
    auto present = [this, target, slides](qreal t) {
        // The offset follows the bubble's height at that moment: 80 pixels high at t = 0.25 gives
        // (1 - 0.25) * 80 = 60 pixels down, at opacity 0.25.
        if (target) target->set(t, slides ? (1 - t) * height() : 0);
    };
    present(0);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [present](const QVariant& v) { present(v.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this, target] {
        // Removed only if it is still this animation's effect, so a newer entrance keeps its own.
        if (target && bubble_->graphicsEffect() == target) bubble_->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace kelvra
