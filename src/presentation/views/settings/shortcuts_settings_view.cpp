/*
 * Shows the shortcut catalog as a page to read, not to edit. The constructor walks the catalog
 * once and makes a FormSection for each section and a row for each entry, so later changes to the
 * catalog do not show. A row pairs the action and its description with a KeyCap, which paints the
 * keys. The caps keep a reference to the DesignEnvironment, which must outlive the page.
 */
#include "presentation/views/settings/shortcuts_settings_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

namespace {

constexpr int kCapPadH = 8;
constexpr int kCapPadV = 4;

using qt_text::q;

// The row is returned without a parent; FormSection::addRow adopts it.
QWidget* shortcutRow(const DesignEnvironment& design, const KeyboardShortcuts::Entry& entry) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("shortcut-row"));
    // Focus by Tab but not by click: a keyboard user can step from row to row, and the accessible
    // name gives the whole entry in one phrase.
    row->setFocusPolicy(Qt::TabFocus);
    row->setAccessibleName(q(entry.keys) + QStringLiteral(", ") + q(entry.action) + QStringLiteral(": ") +
                           q(entry.description));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* action = new ThemedLabel(design, q(entry.action), TypographyToken::body, &SVTheme::textPrimary, row,
                                   QFont::DemiBold);
    action->setObjectName(QStringLiteral("shortcut-action"));
    auto* description =
        new ThemedLabel(design, q(entry.description), TypographyToken::caption, &SVTheme::textSecondary, row);
    description->setObjectName(QStringLiteral("shortcut-description"));
    description->setWordWrap(true);
    texts->addWidget(action);
    texts->addWidget(description);
    line->addLayout(texts, 1);
    // Held at the top, so the cap stays level with the action when the description wraps.
    line->addWidget(new KeyCap(design, q(entry.keys), row), 0, Qt::AlignTop | Qt::AlignRight);
    return row;
}

}  // namespace

KeyCap::KeyCap(const DesignEnvironment& design, const QString& text, QWidget* parent)
    : QWidget(parent), design_(design), text_(text) {
    setObjectName(QStringLiteral("shortcut-key-cap"));
    setFont(capFont());
    // The cap must keep its hinted size, because paintEvent centres the text in the whole rect and
    // adds no padding itself.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followDesignEnvironment(design_, this, [this] { update(); });
}

QFont KeyCap::capFont() {
    return Typography::system(12, QFont::Medium);
}

QSize KeyCap::sizeHint() const {
    const QFontMetrics fm(font());
    // Padding counts on both sides: text 30 px wide and 15 px high gives a cap of 46 × 23.
    return QSize(fm.horizontalAdvance(text_) + 2 * kCapPadH, fm.height() + 2 * kCapPadV);
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SVTheme& t = design_.theme();
    paintFramedRoundedRect(p, QRectF(rect()), 4, t.inputBackground, t.borderDefault);
    p.setPen(t.textPrimary);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text_);
}

ShortcutsSettingsView::ShortcutsSettingsView(const DesignEnvironment& design,
                                             const std::vector<KeyboardShortcuts::Section>& catalog,
                                             QWidget* parent)
    : QWidget(parent) {
    // Set before the next call, which names the scroll area after it: "settings-shortcuts-scroll".
    setObjectName(QStringLiteral("settings-shortcuts"));
    const SettingsPage page = scrollingSettingsPage(design, this);
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;
    for (const auto& section : catalog) {
        auto* form = new FormSection(design, q(section.title), {}, content);
        form->setObjectName(QStringLiteral("shortcut-section"));
        for (const auto& entry : section.entries) form->addRow(shortcutRow(design, entry));
        column->addWidget(form);
    }
    auto* note = new ThemedLabel(
        design,
        QStringLiteral(
            "Shortcuts come from the app menus. Undo uses the on-canvas toast; there is no zoom shortcut."),
        TypographyToken::caption, &SVTheme::textSecondary, content);
    note->setObjectName(QStringLiteral("shortcut-note"));
    note->setWordWrap(true);
    note->setContentsMargins(2, 0, 2, 0);
    column->addWidget(note);
    // Takes up the height left over, so a short catalog stays at the top.
    column->addStretch(1);
}

}  // namespace kelvra
