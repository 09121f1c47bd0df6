// Outside text in a tooltip shows as it stands, whatever markup it looks like.

#include <gtest/gtest.h>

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
        if (row.text.isEmpty()) continue;
        QToolTip::showText(anchor.mapToGlobal(QPoint(5, 5)), tip, &anchor);
        QLabel* label = shownTipLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(test::shownText(*label), row.text);
        QToolTip::hideText();
    }
}

}  // namespace
}  // namespace kelvra
