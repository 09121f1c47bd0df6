// The chat input of the Concept tab: the skills header and panel, then the draft field, the
// dictation button and Send or Stop.

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>

#include "domain/repositories/skill_search.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/components/skill_autocomplete_model.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/views/components/skill_autocomplete.h"
#include "presentation/views/concept/concept_controls.h"
#include "presentation/views/concept/concept_tab.h"

namespace kelvra {
namespace {

// The draft field: grows from one line to four, then scrolls; Return sends, Shift+Return
// starts a new line.
class ChatDraftField : public QPlainTextEdit {
public:
    ChatDraftField(const DesignEnvironment& design, std::function<void()> onSubmit, QWidget* parent)
        : QPlainTextEdit(parent), design_(design), onSubmit_(std::move(onSubmit)) {
        // Tab moves on to the next control instead of putting a tab character into the draft.
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setDocumentMargin(0);
        // The margin is recorded as a step of the document's undo; no edit of the user's.
        document()->clearUndoRedoStacks();
        // The height is derived from the font's line spacing, so the font is set before
        // fitHeight() runs.
        followDesignEnvironment(design_, this, [this] {
            setFont(design_.font(TypographyToken::body));
            QPalette pal = palette();
            pal.setColor(QPalette::Base, Qt::transparent);
            pal.setColor(QPalette::Text, design_.theme().textPrimary);
            pal.setColor(QPalette::PlaceholderText, design_.theme().textTertiary);
            setPalette(pal);
            fitHeight();
        });
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
    }

    // Fixes the height to the number of laid-out lines, held between 1 and 4. Wrapped lines count
    // too: two paragraphs, one of them wrapped onto two lines, make 3. A block with no layout yet
    // reports no lines and is taken as one. With a line spacing of 16 and no frame, 2 lines give 2
    // × 16 + 4 = 36 pixels, and 6 lines are cut to 4 and give 68.
    void fitHeight() {
        const QFontMetrics fm(font());
        int lines = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
        lines = std::clamp(lines, 1, 4);
        setFixedHeight(lines * fm.lineSpacing() + 2 * static_cast<int>(frameWidth()) + 4);
        // After the clamp, 4 can stand for exactly four lines or for more, so the bar is left to
        // appear only when the text overflows.
        setVerticalScrollBarPolicy(lines >= 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

protected:
    // Return and the keypad's Enter are used up here, so no line break reaches the draft. Only
    // Shift is tested: Return with Ctrl or Alt sends as well.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !(event->modifiers() & Qt::ShiftModifier)) {
            onSubmit_();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        // The border that shows the focus is painted by the parent box, which gets no focus event
        // of its own and has to be told to repaint.
        if (parentWidget()) parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        if (parentWidget()) parentWidget()->update();
    }
    // A new width wraps the text differently, so the lines are counted again. Fixing the height
    // may bring another resize, which settles once the height stays the same.
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    const DesignEnvironment& design_;
    // Must hold a function, as keyPressEvent() calls it without a test.
    std::function<void()> onSubmit_;
};

// The rounded box around the draft field.
class DraftBox : public QWidget {
public:
    DraftBox(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The field is found by its object name, so the name given in buildChatInput() has to
        // match or the box never shows the focus.
        const QWidget* field = findChild<QWidget*>(QStringLiteral("chat-input"));
        const bool focused = field && field->hasFocus();
        paintFramedRoundedRect(p, QRectF(rect()), 8, t.inputBackground,
                               focused ? t.accentBlue : t.borderDefault, focused ? 1.5 : 1);
    }

private:
    const DesignEnvironment& design_;
};

}  // namespace

// Builds the input and keeps the widgets that refreshChatInput() and refreshSkillsHeader() work
// on. Both use those pointers without a test, so this has to run before either. The draft text,
// the choice between Send and Stop and the visibility of the skills panel are left to those two.
QWidget* ConceptTab::buildChatInput() {
    auto* input = new QWidget(this);
    input->setObjectName(QStringLiteral("concept-chat-input"));
    auto* stack = new QVBoxLayout(input);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    skillsHeader_ = new QWidget(input);
    auto* header = new QHBoxLayout(skillsHeader_);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    skillsToggle_ =
        new ConceptToolButton(design_, ConceptToolButton::Kind::plain, QStringLiteral("puzzlepiece"),
                              QStringLiteral("Skills"), skillsHeader_);
    skillsToggle_->setObjectName(QStringLiteral("chat-skills-toggle"));
    skillsToggle_->setLabelColor(&SVTheme::accentBlue);
    connect(skillsToggle_, &QAbstractButton::clicked, this, [this] {
        // The flag is the only record of the open state; refreshSkillsHeader() carries it over to
        // the panel, the title and the accessible name.
        chatSkillsExpanded_ = !chatSkillsExpanded_;
        refreshSkillsHeader();
    });
    header->addWidget(skillsToggle_);
    header->addStretch(1);
    stack->addWidget(skillsHeader_);

    auto* skillModel =
        new SkillAutocompleteModel(services_.skillSearch, input);  // without a search nothing is offered
    // The chat's skills are put in before the signals are connected, so this first fill is not
    // written back to the chat model.
    skillModel->setSelected(models_.chat.chatSkills());
    connect(skillModel, &SkillAutocompleteModel::selectedChanged, this,
            [this, skillModel] { models_.chat.setChatSkills(skillModel->selected()); });
    // The counterpart of the connection above: picks in the panel go to the chat model, and
    // changes made there come back. At least one of the two setters has to stay silent when the
    // value is unchanged, or they would call each other without end.
    connect(&models_.chat, &ConceptChatModel::chatSkillsChanged, skillModel,
            [this, skillModel] { skillModel->setSelected(models_.chat.chatSkills()); });
    auto* panel =
        new SkillAutocomplete(design_, *skillModel, QStringLiteral("Attach skills to this chat…"), input);
    panel->setObjectName(QStringLiteral("chat-skills-panel"));
    panel->searchField()->setObjectName(QStringLiteral("chat-skills-search"));
    panel->searchField()->setAccessibleName(QStringLiteral("Attach skills to this chat"));
    skillsPanel_ = panel;
    stack->addWidget(skillsPanel_);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* box = new DraftBox(design_, input);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 8, 12, 8);
    // send() needs no text passed to it, because each edit of the field has already been written
    // to the chat model.
    auto* field = new ChatDraftField(
        design_, [this] { models_.chat.send(); }, box);
    chatField_ = field;
    chatField_->setObjectName(QStringLiteral("chat-input"));
    chatField_->setAccessibleName(QStringLiteral("Ask about this concept"));
    chatField_->setPlaceholderText(QStringLiteral("Ask about this concept…"));
    box->setMinimumHeight(36);
    boxLayout->addWidget(chatField_);
    connect(chatField_, &QPlainTextEdit::textChanged, this, [this] {
        // Text that refreshChatInput() puts into the field came from the model and must not be
        // written back as if the user had typed it.
        if (pushingDraft_) return;
        models_.chat.setChatDraft(chatField_->toPlainText().toStdString());
    });
    row->addWidget(box, 1, Qt::AlignBottom);

    if (services_.voiceInput) {
        // The transcript becomes the whole draft and is not added to what was typed. It goes to
        // the model, and refreshChatInput() is what copies a draft from there into the field.
        QWidget* dictation = services_.voiceInput(input, [this](const QString& transcript) {
            models_.chat.setChatDraft(transcript.toStdString());
        });
        // The factory may give no widget, and the row then goes without a dictation button.
        if (dictation) row->addWidget(dictation, 0, Qt::AlignBottom);
    }

    sendButton_ = new ConceptToolButton(design_, ConceptToolButton::Kind::send,
                                        QStringLiteral("paperplane.fill"), QString(), input);
    sendButton_->setObjectName(QStringLiteral("chat-send"));
    sendButton_->setAccessibleName(QStringLiteral("Send"));
    sendButton_->setToolTip(QStringLiteral("Send"));
    connect(sendButton_, &QAbstractButton::clicked, this, [this] { models_.chat.send(); });
    row->addWidget(sendButton_, 0, Qt::AlignBottom);
    // Stop acts on the selection's work, not on the chat model as Send does. It sits right after
    // Send in the row, and refreshChatInput() shows one of the two at a time.
    auto* stop = new SVButton(
        design_, QStringLiteral("stop.fill"), QStringLiteral("Stop"), SVButton::Style::icon,
        [this] { models_.selection.stopWork(); }, input);
    stop->setObjectName(QStringLiteral("chat-stop"));
    stop->setAccessibleName(QStringLiteral("Stop"));
    stopChatButton_ = stop;
    row->addWidget(stopChatButton_, 0, Qt::AlignBottom);
    stack->addLayout(row);
    return input;
}

// Brings the field and the buttons in line with the chat model. The field is written only when its
// text differs from the draft: setPlainText() drops the undo history and moves the cursor, which
// would disturb the user at every key typed.
void ConceptTab::refreshChatInput() {
    const QString draft = QString::fromStdString(models_.chat.chatDraft());
    if (chatField_->toPlainText() != draft) {
        pushingDraft_ = true;
        chatField_->setPlainText(draft);
        // setPlainText() leaves the cursor at the start; at the end the user can go on typing.
        chatField_->moveCursor(QTextCursor::End);
        pushingDraft_ = false;
    }
    const bool sending = models_.chat.isSendingChat();
    sendButton_->setVisible(!sending);
    // A draft of nothing but white space counts as empty and leaves the button disabled.
    sendButton_->setEnabled(!draft.trimmed().isEmpty());
    stopChatButton_->setVisible(sending);
}

// The panel needs both installed skills and the open state. The open state is kept while no skills
// are installed: with the flag set, header and panel are hidden, and the panel is open again once
// skills are there and this runs.
void ConceptTab::refreshSkillsHeader() {
    const bool installed = models_.selection.skillsInstalled();
    skillsHeader_->setVisible(installed);
    skillsPanel_->setVisible(installed && chatSkillsExpanded_);
    skillsToggle_->setTitle(
        concept_text::skillsHeaderText(chatSkillsExpanded_, models_.chat.chatSkills().size()));
    // The name tells what the next click does, not the present state: an open panel gives "Hide
    // skills".
    skillsToggle_->setAccessibleName(chatSkillsExpanded_ ? QStringLiteral("Hide skills")
                                                         : QStringLiteral("Show skills"));
}

}  // namespace kelvra
