// Outside text in a tooltip shows as it stands, whatever markup it looks like.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QToolTip>

#include "presentation/design/plain_text.h"
#include "support/shown_text.h"

namespace kelvra {
namespace {

// The label Qt shows a tooltip in, while one is shown.
QLabel* shownTipLabel() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    }
    return nullptr;
}

TEST(PlainToolTip, ShowsTheTextAsItStands) {
    const struct {
        const char* name;
        QString text;
        bool unchanged;  // Qt shows it as plain text anyway: it is passed on as it is
    } rows[] = {
        {"markup", test::kMarkupTitle, false},
        {"a tag in the middle", QStringLiteral("Cells <b>and</b> tissues"), false},
        {"markup over lines, with runs of spaces and an ampersand",
         QStringLiteral("<i>Tom &amp; Jerry</i>  &  friends\nsecond   line\n\nthird"), false},
        {"a comparison", QStringLiteral("x < y and y > z"), true},
        {"plain", QStringLiteral("Cell biology"), true},
        {"empty", QString(), true},
    };
    QWidget anchor;
    anchor.show();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString tip = plainToolTip(row.text);
        EXPECT_EQ(tip == row.text, row.unchanged);
        EXPECT_EQ(test::shownToolTip(tip), row.text);
        // A widget given the tooltip is heard describing itself with the text as it stands.
        QWidget described;
        setPlainToolTip(&described, row.text);
        EXPECT_EQ(described.toolTip(), tip);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(&described);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->text(QAccessible::Description), row.text);
        if (row.text.isEmpty()) continue;
        QToolTip::showText(anchor.mapToGlobal(QPoint(5, 5)), tip, &anchor);
        QLabel* label = shownTipLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(test::shownText(*label), row.text);
        QToolTip::hideText();
    }
}

// Runs longer than any word may break anywhere (never inside a character); words and white
// space stay as they are.
TEST(BreakableText, OnlyRunsLongerThanAWordGetBreaks) {
    const QChar zwsp(0x200B);
    const QString longRun(30, QLatin1Char('a'));
    QString longRunBroken;
    for (int i = 0; i < 30; ++i) longRunBroken += (i ? QString(zwsp) : QString()) + QLatin1Char('a');
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8C\x8A");  // one character, two code units
    const QString accented = QStringLiteral("e\u0301");           // e and a combining accent
    const struct {
        const char* name;
        QString text;
        QString expected;
    } rows[] = {
        {"words", QStringLiteral("Ann Lee  and\tfriends\n"), QStringLiteral("Ann Lee  and\tfriends\n")},
        {"a word of 24", QString(24, QLatin1Char('w')), QString(24, QLatin1Char('w'))},
        {"a run of 30 between words", QStringLiteral("by ") + longRun + QStringLiteral(" x"),
         QStringLiteral("by ") + longRunBroken + QStringLiteral(" x")},
        {"surrogate pairs stay whole", emoji.repeated(25),
         [&] {
             QStringList parts;
             for (int i = 0; i < 25; ++i) parts << emoji;
             return parts.join(zwsp);
         }()},
        {"marks stay with their letter", accented.repeated(25),
         [&] {
             QStringList parts;
             for (int i = 0; i < 25; ++i) parts << accented;
             return parts.join(zwsp);
         }()},
        {"empty", QString(), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(breakableText(row.text), row.expected);
        QString back = breakableText(row.text);
        back.remove(zwsp);
        EXPECT_EQ(back, row.text) << "nothing but breaks is added";
    }
}

}  // namespace
}  // namespace kelvra
