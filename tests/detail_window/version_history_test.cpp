/*
 * Tests the version history sheet and its diff view over stored versions and the real detail
 * model. The fixture opens the sheet with actions of its own: pinning goes through the store and
 * reloads the concept before it returns, while restoring is held back until the test lets it
 * finish. Widgets are found by object names that end in the version number, so a test can address
 * a single row. The diff is checked both as rows of data and as the text blocks drawn from them.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QTextBlock>

#include "detail_window_fixture.h"
#include "presentation/design/sv_theme.h"
#include "presentation/views/detail_window/version_diff_view.h"
#include "presentation/views/detail_window/version_history_panel.h"
#include "support/png_grab.h"

namespace kelvra::test {
namespace {

class VersionHistoryTest : public DetailWindowFixture {
protected:
    // Pin and restore as the detail model does them: through the store, then the concept again.
    VersionHistoryActions actions() {
        // Stands between the sheet and the store. Both lambdas capture `this`, so the sheet must
        // not outlive the fixture.
        return {.setPinned =
                    [this](const NodeVersionInfo& v, bool pinned) {
                        pinCalls.emplace_back(v.versionNumber, pinned);
                        // The version arrives as const, so a copy carries the new pin state to the
                        // store.
                        NodeVersionInfo changed = v;
                        changed.isPinned = pinned;
                        versionStore->update(changed);
                        // The store alone does not change the open sheet. Reloading the concept
                        // brings the new state into the model, and settling here means a test can
                        // check right after the click.
                        model->reloadSnapshot(v.nodeId);
                        settle();
                    },
                .restore =
                    [this](const NodeVersionInfo& v, std::function<void()> finished) {
                        restored.push_back(v.versionNumber);
                        // Kept and not called, so the test can look at the sheet while the restore
                        // is still under way.
                        pendingRestore = std::move(finished);
                    }};
    }
    // The sheet gets the model's live selection, not a copy of one concept, so it can be opened
    // before anything is loaded.
    std::unique_ptr<VersionHistoryPanel> open() {
        auto panel = std::make_unique<VersionHistoryPanel>(design, model->selection(), *notes, actions());
        panel->show();
        return panel;
    }
    // Searches all descendants, not just direct children, and gives null when the name is not
    // there. Checks that a mark is absent rely on that null.
    template <class T = QWidget>
    static T* find(QWidget* root, const QString& name) {
        return root->findChild<T*>(name);
    }
    // A missing label yields a text that names it, so the comparison fails with a readable message
    // instead of a crash on null.
    static QString text(QWidget* root, const QString& name) {
        auto* label = find<QLabel>(root, name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }

    // Version number and wanted state of each pin call, in the order of the clicks.
    std::vector<std::pair<std::int64_t, bool>> pinCalls;
    std::vector<std::int64_t> restored;
    // Empty until a restore is asked for, so it is checked before it is called.
    std::function<void()> pendingRestore;
};

// The same sheet is used before and after loading, which shows that its title follows the concept
// while it is open.
TEST_F(VersionHistoryTest, NoConceptAndNoVersions) {
    auto panel = open();
    EXPECT_EQ(text(panel.get(), QStringLiteral("version-history-title")),
              QStringLiteral("Version History — "));
    EXPECT_EQ(text(panel.get(), QStringLiteral("version-history-empty")),
              QStringLiteral("No saved versions yet."));
    EXPECT_FALSE(find(panel.get(), QStringLiteral("version-diff-box"))->isVisible());
    EXPECT_GE(panel->width(), 480);
    EXPECT_GE(panel->height(), 520);
    EXPECT_EQ(panel->minimumSize(), QSize(480, 520));
    QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(panel.get());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->role(), QAccessible::Dialog) << "heard as a dialog, not a filler";

    // Zero versions: the concept exists, but the note about no saved versions has to stay.
    const NodeInfo topic = storeConcept(0);
    loadAndSettle(topic.id);
    EXPECT_EQ(text(panel.get(), QStringLiteral("version-history-title")),
              QStringLiteral("Version History — Mitochondria"));
    EXPECT_TRUE(find(panel.get(), QStringLiteral("version-history-empty")));
}

TEST_F(VersionHistoryTest, RowsShowNumberReasonPreviewAndPin) {
    const NodeInfo topic = storeConcept(0);
    // Longer than the preview allows: of the 150 characters the row shows the first 120, with
    // nothing added to mark the cut.
    const std::string longText(150, 'x');
    storeVersion(topic, 1, "First text.", ChangeReason::aiGeneration);
    // A version without content gets a fixed text in its row, so that the row does not look
    // broken.
    storeVersion(topic, 2, std::nullopt, ChangeReason::mergeFrom, /*pinned=*/true);
    storeVersion(topic, 3, longText, ChangeReason::expansionModeChange);
    loadAndSettle(topic.id);
    auto panel = open();

    struct Row {
        int number;
        const char* reason;
        QString preview;
        bool pinned;
    };
    // Stored as 1, 2, 3 but expected from the top as 3, 2, 1.
    const Row rows[] = {
        {3, "Expansion mode changed", QString(120, QLatin1Char('x')), false},
        {2, "Merged from another concept", QStringLiteral("No content"), true},
        {1, "Initial AI generation", QStringLiteral("First text."), false},
    };
    // Starts below zero so that a first row at the very top, y = 0, still passes.
    int lastTop = -1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        const QString n = QString::number(r.number);
        QWidget* row = find(panel.get(), QStringLiteral("version-row-") + n);
        ASSERT_TRUE(row);
        EXPECT_GT(row->y(), lastTop) << "newest first";
        lastTop = row->y();
        EXPECT_EQ(text(row, QStringLiteral("version-reason-") + n), QString::fromUtf8(r.reason));
        EXPECT_EQ(text(row, QStringLiteral("version-preview-") + n), r.preview);
        // An unpinned row has no pin mark at all, rather than a hidden one.
        EXPECT_EQ(find(row, QStringLiteral("version-pinned-") + n) != nullptr, r.pinned);
        EXPECT_EQ(find<QAbstractButton>(row, QStringLiteral("version-pin-") + n)->text(),
                  r.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    }
    // Every reason has its own label.
    QStringList labels;
    // Walks through all the reasons in their declared order, so a new or moved one fails here
    // until its label is added to the list.
    for (ChangeReason reason : allCases<ChangeReason>()) labels << VersionHistoryPanel::reasonLabel(reason);
    EXPECT_EQ(labels, (QStringList{"Initial AI generation", "User edited", "AI regenerated",
                                   "Merged from another concept", "Restored", "Expansion mode changed"}));
}

TEST_F(VersionHistoryTest, PinUnpinAndRestoreCloseTheSheetWhenDone) {
    const NodeInfo topic = storeConcept(2);
    loadAndSettle(topic.id);
    auto panel = open();

    // Pins, unpins and then restores on one sheet, so each step starts from what the step before
    // left in the store.
    find<QAbstractButton>(panel.get(), QStringLiteral("version-pin-2"))->click();
    EXPECT_EQ(pinCalls, (std::vector<std::pair<std::int64_t, bool>>{{2, true}}));
    ASSERT_TRUE(find(panel.get(), QStringLiteral("version-pinned-2"))) << "the list follows the model";
    // Looked up again, because the list was refreshed after the pin and the earlier button may no
    // longer exist.
    QAbstractButton* unpin = find<QAbstractButton>(panel.get(), QStringLiteral("version-pin-2"));
    EXPECT_EQ(unpin->text(), QStringLiteral("Unpin"));
    unpin->click();
    EXPECT_EQ(pinCalls.back(), (std::pair<std::int64_t, bool>{2, false}));
    EXPECT_FALSE(find(panel.get(), QStringLiteral("version-pinned-2")));

    find<QAbstractButton>(panel.get(), QStringLiteral("version-restore-1"))->click();
    // The sheet passes on the version of the row that was clicked, not the newest one, which would
    // be 2.
    EXPECT_EQ(restored, std::vector<std::int64_t>{1});
    EXPECT_TRUE(panel->isVisible()) << "open until the model has restored";
    ASSERT_TRUE(pendingRestore);
    // Plays the part of the model reporting that it is done; the sheet closes on this call and not
    // on the click.
    pendingRestore();
    EXPECT_FALSE(panel->isVisible());
    // Closing after a restore counts as accepted, which tells it apart from a sheet that was
    // dismissed.
    EXPECT_EQ(panel->result(), QDialog::Accepted);
}

TEST_F(VersionHistoryTest, CompareMovesBetweenRowsAndHideDiffRemovesIt) {
    const NodeInfo topic = storeConcept(2);
    loadAndSettle(topic.id);
    auto panel = open();
    // The box and the view exist from the start and are reused for each comparison, so these
    // pointers stay good through the test.
    QWidget* box = find(panel.get(), QStringLiteral("version-diff-box"));
    auto* diff = find<VersionDiffView>(panel.get(), QStringLiteral("version-diff"));

    find<QAbstractButton>(panel.get(), QStringLiteral("version-compare-1"))->click();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(panel->compareVersion()->versionNumber, 1);
    EXPECT_EQ(text(panel.get(), QStringLiteral("version-diff-title")), QStringLiteral("Diff: #1 → current"));
    EXPECT_EQ(find<QAbstractButton>(panel.get(), QStringLiteral("version-compare-1"))->text(),
              QStringLiteral("Hide Diff"));
    // The version's line does not occur in the current text, so it comes first as removed, ahead
    // of the added lines. The mark is the real minus sign, U+2212, and not a hyphen.
    EXPECT_EQ(diff->rows().front(),
              (DiffRow{DiffLineType::removed, QStringLiteral("\u2212"), QStringLiteral("Version 1 text.")}));

    // Only one comparison is open at a time: choosing another row moves it there and gives the
    // first row its old button text back.
    find<QAbstractButton>(panel.get(), QStringLiteral("version-compare-2"))->click();
    EXPECT_EQ(panel->compareVersion()->versionNumber, 2);
    EXPECT_EQ(find<QAbstractButton>(panel.get(), QStringLiteral("version-compare-1"))->text(),
              QStringLiteral("Compare"));
    EXPECT_EQ(diff->rows().front().text, QStringLiteral("Version 2 text."));

    // A second press on the same row closes the comparison, so the button works as a switch.
    find<QAbstractButton>(panel.get(), QStringLiteral("version-compare-2"))->click();
    EXPECT_FALSE(panel->compareVersion());
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(find(panel.get(), QStringLiteral("version-diff-box"))->isVisible());
}

TEST_F(VersionHistoryTest, DiffMarksAndTints) {
    struct Case {
        const char* scene;
        // The direction matters: lines found just in the version are removed, lines found just in
        // the current text are added. Swapping the two would turn every mark around.
        std::optional<std::string> version, current;
        std::vector<std::pair<DiffLineType, const char*>> rows;
    };
    // Missing content counts as no lines, not as one empty line: nothing against "x\ny" gives two
    // added rows and no removed one before them. In a replaced line the removed row stands before
    // the added one.
    const Case cases[] = {
        {"equal texts", "a\nb", "a\nb", {{DiffLineType::same, "a"}, {DiffLineType::same, "b"}}},
        {"one line replaced",
         "a\nold\nc",
         "a\nnew\nc",
         {{DiffLineType::same, "a"},
          {DiffLineType::removed, "old"},
          {DiffLineType::added, "new"},
          {DiffLineType::same, "c"}}},
        {"a version without content",
         std::nullopt,
         "x\ny",
         {{DiffLineType::added, "x"}, {DiffLineType::added, "y"}}},
        {"a concept without content", "x", std::nullopt, {{DiffLineType::removed, "x"}}},
    };
    // One view for all the cases, so setRows() has to replace the earlier rows and not add to
    // them.
    VersionDiffView view(design);
    const SVTheme& t = design.theme();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        view.setRows(diffRows(c.version, c.current));
        // Must stop the test on a mismatch, because the loop below uses the expected count to
        // index into the view's rows.
        ASSERT_EQ(view.rows().size(), c.rows.size());
        QTextBlock block = view.document()->begin();
        // Rows and text blocks advance together, as each row is drawn as one block.
        for (std::size_t i = 0; i < c.rows.size(); ++i, block = block.next()) {
            const auto [type, line] = c.rows[i];
            const DiffRow& row = view.rows()[i];
            EXPECT_EQ(row.type, type);
            EXPECT_EQ(row.text, QString::fromUtf8(line));
            const QString mark = type == DiffLineType::added     ? QStringLiteral("+")
                                 : type == DiffLineType::removed ? QStringLiteral("\u2212")
                                                                 : QStringLiteral(" ");
            EXPECT_EQ(row.mark, mark);
            // What is drawn: the mark in its colour, the line, the row's tint.
            ASSERT_TRUE(block.isValid());
            EXPECT_EQ(block.text(), mark + QStringLiteral(" ") + QString::fromUtf8(line));
            const QColor markColor = type == DiffLineType::added     ? t.successGreen
                                     : type == DiffLineType::removed ? t.errorRed
                                                                     : t.textTertiary;
            // The first fragment of the block begins with the mark, so its colour is the colour of
            // the mark.
            EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), markColor);
            if (type == DiffLineType::same) {
                // An unchanged line has no background brush at all, which is not the same as a
                // transparent tint.
                EXPECT_EQ(block.blockFormat().background().style(), Qt::NoBrush);
            } else {
                QColor tint = markColor;
                // The tint is the mark's own colour at 12 percent, so a change of the theme's
                // green or red moves both.
                tint.setAlphaF(0.12f);
                EXPECT_EQ(block.blockFormat().background().color(), tint);
            }
        }
    }
    EXPECT_LE(view.sizeHint().height(), VersionDiffView::kMaxHeight);
}

TEST_F(VersionHistoryTest, Pictures) {
    // Three lines now against two in version 1, so the diff shows all three kinds: the first line
    // removed and added anew, "They make ATP." unchanged, and the line about cristae added.
    const NodeInfo topic =
        storeConcept(0, std::string("Mitochondria are the powerhouse of the cell.\nThey make ATP.\n"
                                    "Their inner membrane folds into cristae."));
    storeVersion(topic, 1, "Mitochondria are organelles.\nThey make ATP.", ChangeReason::aiGeneration, true);
    storeVersion(topic, 2, "Mitochondria are the powerhouse of the cell.\nThey make ATP.",
                 ChangeReason::userEdit);
    loadAndSettle(topic.id);
    auto panel = open();
    // Above the minimum of 480 by 520, and fixed so that the pictures come out the same size each
    // time.
    panel->resize(520, 640);
    find<QAbstractButton>(panel.get(), QStringLiteral("version-compare-1"))->click();
    settleLayouts();
    grabInBothAppearances(design, panel.get(), QStringLiteral("version-history-diff"));
}

}  // namespace
}  // namespace kelvra::test
