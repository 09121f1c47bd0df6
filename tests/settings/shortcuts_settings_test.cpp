/*
 * Checks the shortcuts tab against the keyboard shortcut catalogue and then at a larger text
 * scale. The first test walks sections, rows and caps side by side with the catalogue, so the
 * widgets must be created in catalogue order. The second builds the view once per scale and
 * compares sizes between the passes. Both show the view before they measure it, because positions
 * are only meaningful once the layout has run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "presentation/design/design_environment.h"
#include "presentation/views/settings/settings_form.h"
#include "presentation/views/settings/shortcuts_settings_view.h"
#include "support/png_grab.h"

namespace kelvra::test {
namespace {

TEST(ShortcutsTab, SectionsRowsAndCapsInCatalogueOrder) {
    DesignEnvironment design;
    ShortcutsSettingsView view(design);
    view.resize(680, 700);
    view.show();
    const auto& catalog = KeyboardShortcuts::catalog();
    const auto sections = view.findChildren<FormSection*>(QStringLiteral("shortcut-section"));
    // Equal counts are required before the loop, which uses one index for the sections and the
    // catalogue.
    ASSERT_EQ(sections.size(), static_cast<qsizetype>(catalog.size()));
    QStringList titles, expectedTitles;
    for (const auto& s : catalog) expectedTitles << QString::fromStdString(s.title);
    // The titles are also fixed here as literals, so a change in the catalogue itself is noticed
    // and not just mirrored.
    EXPECT_EQ(expectedTitles, (QStringList{"Boards & Search", "Selected Node", "View", "Other"}));
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const auto& entries = catalog[static_cast<std::size_t>(i)].entries;
        const auto rows = sections[i]->findChildren<QWidget*>(QStringLiteral("shortcut-row"));
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(entries.size()));
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const auto& e = entries[static_cast<std::size_t>(r)];
            const auto caps = rows[r]->findChildren<KeyCap*>();
            ASSERT_EQ(caps.size(), 1) << e.keys;  // one cap however many keys
            EXPECT_EQ(caps[0]->text(), QString::fromStdString(e.keys));
            // The row is heard as one sentence in the form "keys, action: description".
            EXPECT_EQ(rows[r]->accessibleName(),
                      QString::fromStdString(e.keys + ", " + e.action + ": " + e.description));
            // At the row's top trailing corner.
            EXPECT_EQ(caps[0]->geometry().right(), rows[r]->contentsRect().right() - kFormRowMarginH)
                << e.keys;
            // Together with the right edge above, this places the cap one margin below the top of
            // its row.
            EXPECT_EQ(caps[0]->y(), kFormRowMarginV) << e.keys;
        }
    }
    // The note comes after the last section.
    auto* note = view.findChild<QLabel*>(QStringLiteral("shortcut-note"));
    ASSERT_NE(note, nullptr);
    // Both positions are mapped into the view, since the two widgets may have different parents
    // and their own y values could not be compared.
    EXPECT_GT(note->mapTo(&view, QPoint()).y(), sections.back()->mapTo(&view, QPoint()).y());
    bool goTo = false;
    for (auto* cap : view.findChildren<KeyCap*>())
        goTo = goTo || cap->text() == QStringLiteral("Ctrl+1\u2026Ctrl+8");
    // The range of keys is written in a single cap, with an ellipsis character and not three full
    // stops.
    EXPECT_TRUE(goTo);
}

TEST(ShortcutsTab, LargeTextGrowsTheDescriptionNotTheCap) {
    QSize capAt1;
    int textAt1 = 0;
    // Scale 1.0 has to come first, because it records the sizes that the pass at 1.5 is compared
    // with.
    for (double scale : {1.0, 1.5}) {
        DesignEnvironment design;
        design.accessibility().setTextScale(scale);
        ShortcutsSettingsView view(design);
        view.resize(680, 700);
        view.show();
        QApplication::processEvents();
        // Taking the front element requires at least one cap and one description in the view.
        auto* cap = view.findChildren<KeyCap*>().front();
        auto* description = view.findChildren<QLabel*>(QStringLiteral("shortcut-description")).front();
        if (scale == 1.0) {
            capAt1 = cap->sizeHint();
            // QFontInfo reports the font actually in use, so this compares real sizes and not just
            // requested ones.
            textAt1 = QFontInfo(description->font()).pixelSize();
        } else {
            EXPECT_EQ(cap->sizeHint(), capAt1);
            EXPECT_GT(QFontInfo(description->font()).pixelSize(), textAt1);
        }
        // Each scale has its own picture name, so the second pass does not replace the first.
        grabInBothAppearances(design, &view,
                              scale == 1.0 ? QStringLiteral("settings-shortcuts")
                                           : QStringLiteral("settings-shortcuts-scale15"));
    }
}

}  // namespace
}  // namespace kelvra::test
