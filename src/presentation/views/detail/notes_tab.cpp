#include "presentation/views/detail/notes_tab.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/error_banner.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/views/detail/detail_widgets.h"

namespace kelvra {

NotesTab::NotesTab(const DesignEnvironment& design, ConceptNotesModel& notes, QWidget* parent)
    : QWidget(parent), design_(design), notes_(notes) {
    setObjectName(QStringLiteral("notes-content"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto* badge = new RoundedBox(design, RoundedBox::filled(&SVTheme::successGreen, 0.1));
    badge->setObjectName(QStringLiteral("notes-privacy-badge"));
    const QString privacy = QStringLiteral("Notes are private — AI never sees them.");
    badge->setAccessibleName(privacy);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(12, 12, 12, 12);
    badgeRow->setSpacing(8);
    badgeRow->addWidget(new SymbolView(design, QStringLiteral("lock.fill"), 12, &SVTheme::successGreen));
    auto* text = new ThemedLabel(design, privacy, TypographyToken::caption, &SVTheme::textSecondary);
    text->setObjectName(QStringLiteral("notes-privacy-text"));
    text->setWordWrap(true);
    badgeRow->addWidget(text, 1);
    stack->addWidget(badge);

    failureSlot_ = new QVBoxLayout;
    failureSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(failureSlot_);

    editor_ = new QPlainTextEdit;
    editor_->setObjectName(QStringLiteral("notes-editor"));
    editor_->setAccessibleName(QStringLiteral("Notes"));
    editor_->setMinimumHeight(kEditorMinimumHeight);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setTabChangesFocus(true);
    editor_->setPlainText(QString::fromStdString(notes_.noteDraft()));
    styleInputField(design, editor_, TypographyToken::body, 8, QSize(6, 6));
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (showingModel_) return;
        notes_.updateNote(editor_->toPlainText().toStdString());
    });
    stack->addWidget(editor_);
    stack->addStretch(1);

    connect(&notes_, &ConceptNotesModel::noteDraftChanged, this, &NotesTab::onDraftChanged);
    connect(&notes_, &ConceptNotesModel::noteFailureChanged, this, &NotesTab::refreshFailure);
    refreshFailure();
}

void NotesTab::refreshFailure() {
    const auto& message = notes_.noteFailure();
    if (failure_ && (!message || failure_->message() != QString::fromStdString(*message))) {
        // Later: the change may come while its own Retry is being handled.
        failure_->hide();
        failure_->deleteLater();
        failure_ = nullptr;
    }
    if (!message || failure_) return;
    failure_ = new ErrorBanner(
        design_, QString::fromStdString(*message), [this] { notes_.retryNoteSave(); }, {},
        QStringLiteral("notes-error-banner"), this);
    // The note the user just typed was not kept: a screen reader hears it as an alert.
    failure_->setHeardAsAlert();
    failureSlot_->addWidget(failure_);
}

void NotesTab::onDraftChanged() {
    const QString draft = QString::fromStdString(notes_.noteDraft());
    if (editor_->toPlainText() == draft) return;  // typed here: already handed on
    // A draft set by the model (another concept loaded, or the one left emptied): shown, the
    // cursor at its end. It is saved only when it is not the stored note: the empty draft of a
    // concept being left must not be saved over that concept's note.
    showingModel_ = true;
    editor_->setPlainText(draft);
    editor_->moveCursor(QTextCursor::End);
    showingModel_ = false;
    if (notes_.noteDraft() != notes_.notes()) notes_.updateNote(notes_.noteDraft());
}

}  // namespace kelvra
