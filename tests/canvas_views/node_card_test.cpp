/*
 * Puts a single node card through its looks and input and reads the result back through its
 * getters, its signals, its accessibility interface and, in one test, its painted pixels. A card
 * gets its content in two ways: present takes a node id and a look, while setLook changes the look
 * of the node already shown. That difference decides whether a change animates or jumps, so the
 * tests choose between the two on purpose. Motion, contrast and text scale come from the shared
 * DesignEnvironment, which the tests change while the card exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include "presentation/design/design_environment.h"
#include "presentation/views/canvas/node_card.h"

namespace kelvra {
namespace {

class NodeCardTest : public ::testing::Test {
protected:
    // The card is presented before it is shown, so it has its id and title from the moment it is
    // visible.
    NodeCardTest() : card(design) {
        look.title = QStringLiteral("Cells");
        card.present(id, look);
        card.show();
    }

    // Returns a changed copy, so look stays the plain unselected "Cells" that the tests compare
    // with or go back to.
    NodeCardLook withTitle(const QString& title) const {
        NodeCardLook l = look;
        l.title = title;
        return l;
    }

    DesignEnvironment design;
    Uuid id = Uuid::random();
    NodeCardLook look;
    // Last member, because its constructor takes design; it is also destroyed before design.
    NodeCard card;
};

TEST_F(NodeCardTest, NamesFollowTitleAndState) {
    EXPECT_EQ(card.size(), QSize(180, 60));
    EXPECT_EQ(card.objectName(), QStringLiteral("node-card-Cells"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->childCount(), 0) << "one element: symbol, title and chevron are not separate";
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Cells"));
    EXPECT_FALSE(a->state().selected);

    NodeCardLook l = withTitle(QStringLiteral("Mitosis"));
    l.loading = l.flagged = l.dimmed = l.selected = true;
    card.setLook(l);
    EXPECT_EQ(card.objectName(), QStringLiteral("node-card-Mitosis"));
    // The interface was fetched before the look changed and still has to give the new name. The
    // words follow the title in a fixed order, and selection adds none: it is reported as a state.
    EXPECT_EQ(a->text(QAccessible::Name),
              QStringLiteral("Mitosis, Generating, Flagged as incorrect, Dimmed"));
    EXPECT_TRUE(a->state().selected);

    // Two cards of the same title carry the same object name.
    NodeCard twin(design);
    // The id differs and the title is the same, so an object name does not identify one card when
    // titles repeat.
    twin.present(Uuid::random(), l);
    EXPECT_EQ(twin.objectName(), card.objectName());
}

TEST_F(NodeCardTest, AccessibilityActionsSelectAndOpenTheMenu) {
    QSignalSpy selects(&card, &NodeCard::selectRequested);
    QSignalSpy menus(&card, &NodeCard::menuRequested);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&card);
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Node menu")}));
    // Both counters are read after both actions, which shows that neither action also sets off the
    // other's signal.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selects.size(), 1);
    EXPECT_EQ(menus.size(), 0);
    actions->doAction(QStringLiteral("Node menu"));
    EXPECT_EQ(menus.size(), 1);
    EXPECT_EQ(selects.size(), 1);
}

TEST_F(NodeCardTest, ClicksOnTheCardSelectAndOnTheChevronOpenTheMenu) {
    QSignalSpy selects(&card, &NodeCard::selectRequested);
    QSignalSpy menus(&card, &NodeCard::menuRequested);
    QSignalSpy contexts(&card, &NodeCard::contextMenuRequested);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(selects.size(), 1);
    const QRect chevron = card.chevronRect();
    // QRect::right() is left + width - 1, so a chevron that ends at the padding of 12 in a card
    // 180 wide has its last column at 167.
    EXPECT_EQ(chevron.right(), 180 - 12 - 1) << "at the trailing edge, inside the padding";
    QTest::mouseClick(&card, Qt::LeftButton, {}, chevron.center());
    EXPECT_EQ(menus.size(), 1);
    EXPECT_EQ(selects.size(), 1) << "the chevron does not select";
    // A press on the chevron let go over the title does nothing.
    QTest::mousePress(&card, Qt::LeftButton, {}, chevron.center());
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(30, 30));
    // One menu request and one selection came from the clicks before, so a sum of 2 means the
    // split press and release added neither.
    EXPECT_EQ(menus.size() + selects.size(), 2);
    // The event is built and sent directly, since a simulated right click need not produce a
    // context menu event on every platform. sendEvent returns after delivery and takes no
    // ownership, so the event can live on the stack.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(30, 30), card.mapToGlobal(QPoint(30, 30)));
    QApplication::sendEvent(&card, &right);
    EXPECT_EQ(contexts.size(), 1);
    EXPECT_EQ(selects.size(), 1) << "a right click only asks for the context menu";
}

TEST_F(NodeCardTest, SymbolShownOnlyWhenAllowedAndDrawable) {
    struct Case {
        bool showsIcon;
        QString iconName;
        bool shown;
    };
    // The symbol needs both the permission and a name that can be drawn. An empty name, an unknown
    // name and a missing permission each fail on their own here.
    const Case cases[] = {
        {true, QStringLiteral("leaf"), true},
        {true, QString(), false},
        {true, QStringLiteral("no.such.symbol"), false},
        {false, QStringLiteral("leaf"), false},
    };
    for (const Case& c : cases) {
        NodeCardLook l = look;
        l.showsIcon = c.showsIcon;
        l.iconName = c.iconName;
        card.present(id, l);
        // The title starts at 12 + 18 + 8 = 38 with a symbol and at 12 without one, so the getter
        // and the layout must agree for the same look.
        EXPECT_EQ(card.showsSymbol(), c.shown) << c.iconName.toStdString() << ' ' << c.showsIcon;
        // Without a symbol there is no gap: the title starts at the padding.
        EXPECT_EQ(card.titleRect().left(), c.shown ? 12 + 18 + 8 : 12) << c.iconName.toStdString();
    }
}

TEST_F(NodeCardTest, LongTitlesStopAfterTwoLinesWithAnEllipsis) {
    card.present(id, withTitle(QStringLiteral("Cells")));
    EXPECT_EQ(card.titleLines(), QStringList{QStringLiteral("Cells")});

    const QString longTitle = QStringLiteral(
        "The light-dependent reactions of photosynthesis in the thylakoid membranes of chloroplasts");
    card.present(id, withTitle(longTitle));
    const QStringList lines = card.titleLines();
    ASSERT_EQ(lines.size(), 2);
    // The first line has to be an unaltered beginning of the title; shortening shows up in the
    // second line, as the ellipsis.
    EXPECT_TRUE(longTitle.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_LE(card.titleRect().bottom(), 60 - 12) << "two lines fit inside the padding";
    EXPECT_EQ(card.height(), 60);

    // A word longer than the line is broken inside the word.
    card.present(id, withTitle(QString(60, QLatin1Char('W'))));
    // Fatal on purpose: the next check indexes the second line and would read past the list if
    // there were just one.
    ASSERT_EQ(card.titleLines().size(), 2);
    EXPECT_TRUE(card.titleLines()[1].endsWith(QChar(0x2026)));
}

// At a larger text scale the card keeps its size; a title is set at the larger size unless one of
// its words would then not fit a line, and then only as much smaller as that word needs (never
// below the size of text scale 1): no word is broken where it fits a line at that size.
TEST_F(NodeCardTest, AtALargerTextScaleWordsStayWhole) {
    struct Case {
        const char* title;
        bool symbol;
    };
    const Case cases[] = {
        {"Redundancy", true},
        {"Redundancy", false},
        {"Least Connections", true},
        {"Horizontal Scaling", true},
        {"Chloroplast", true},
        {"Photosynthesis and chemiosmosis in chloroplasts", true},
        {"Cells", true},
    };
    for (double scale : {1.5, 2.0}) {
        // The scale changes while the card exists, and present then has to lay the title out again
        // with the new size.
        design.accessibility().setTextScale(scale);
        for (const Case& c : cases) {
            NodeCardLook l = withTitle(QString::fromUtf8(c.title));
            l.showsIcon = c.symbol;
            l.iconName = QStringLiteral("leaf");
            card.present(id, l);
            const std::string where = std::string(c.title) + " at " + std::to_string(scale);
            EXPECT_EQ(card.size(), QSize(180, 60)) << where;
            const QFont font = card.titleFont();
            // 13 is the pixel size at text scale 1, as the last check of this test confirms, so it
            // is the floor for shrinking.
            EXPECT_GE(font.pixelSize(), 13) << where;
            const QStringList words = l.title.split(QLatin1Char(' '));
            // Taken by value because the ellipsis is chopped off the line before it is split into
            // words.
            for (QString line : card.titleLines()) {
                if (line.endsWith(QChar(0x2026))) line.chop(1);  // the cut tail of the second line
                const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                for (int i = 0; i < parts.size(); ++i) {
                    // A word cut by the ellipsis cannot match a word of the title, so the last
                    // piece is exempt when the title ends in one. The pieces before it must be
                    // whole words.
                    const bool cutTail =
                        i == parts.size() - 1 && card.titleLines().last().endsWith(QChar(0x2026));
                    if (cutTail) continue;
                    EXPECT_TRUE(words.contains(parts[i]))
                        << where << ": \"" << parts[i].toStdString() << "\" broken";
                }
            }
            // Larger text may use the vertical padding, so the limits are the card's own 0 and 60
            // and not 12 and 48. Sideways the title still has to end before the chevron.
            const QRect title = card.titleRect();
            EXPECT_GE(title.top(), 0) << where;
            EXPECT_LE(title.bottom(), 60) << where;
            EXPECT_LE(title.right(), card.chevronRect().left()) << where;
        }
        // A short title takes the full larger size.
        card.present(id, withTitle(QStringLiteral("Cells")));
        EXPECT_GT(card.titleFont().pixelSize(), 13) << scale;
    }
    // Back at scale 1 the size has to be exactly 13, with nothing kept from the larger scales.
    design.accessibility().setTextScale(1.0);
    card.present(id, withTitle(QStringLiteral("Redundancy")));
    EXPECT_EQ(card.titleFont().pixelSize(), 13);
}

TEST_F(NodeCardTest, TheTitleKeepsItsOwnFontWhateverTheApplicationFont) {
    // The card's cached picture is painted in the application font, which follows the text scale;
    // the title must still be drawn in the font its lines were measured in.
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPixelSize(40);
    QApplication::setFont(large);
    card.present(id, withTitle(QStringLiteral("Cells")));
    const QImage image = card.grab().toImage();
    // Restored right after the grab, so the checks below and later tests run with the
    // application's former font.
    QApplication::setFont(before);
    const QRect title = card.titleRect();
    // The reference colour comes from row 56, the last row scanned below, at the title's left
    // edge, where the card should show plain fill.
    const QColor fill = image.pixelColor(title.left(), card.height() - 4);
    int inked = 0;
    // The scan begins three rows below the title and leaves out the card's last three rows, which
    // keeps the border of this unselected card, 1 wide, out of the count.
    for (int y = title.bottom() + 3; y < card.height() - 3; ++y)
        for (int x = title.left(); x <= title.right(); ++x) {
            // The three channel differences are added up: 30 + 30 + 30 = 90 still passes as fill,
            // 31 + 30 + 30 counts as ink. Small differences in shade are therefore ignored.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                    std::abs(c.blue() - fill.blue()) >
                90)
                ++inked;
        }
    EXPECT_EQ(inked, 0) << "title text drawn below its own lines";
}

TEST_F(NodeCardTest, LooksOfSelectionDimmingAndLoading) {
    // Without animation a look is complete when setLook returns, so the values below can be read
    // at once.
    design.accessibility().setReduceMotion(true);
    struct Case {
        bool selected, increased;
        double border;
    };
    // Selection and increased contrast each add 1 to a base border of 1, and they add up: 1, 2, 2
    // and 3.
    for (const Case c :
         {Case{false, false, 1}, Case{true, false, 2}, Case{false, true, 2}, Case{true, true, 3}}) {
        design.accessibility().setIncreaseContrast(c.increased);
        NodeCardLook l = look;
        l.selected = c.selected;
        card.setLook(l);
        EXPECT_EQ(card.borderWidth(), c.border) << c.selected << ' ' << c.increased;
    }
    design.accessibility().setIncreaseContrast(false);

    NodeCardLook l = look;
    l.dimmed = true;
    l.selected = true;
    card.setLook(l);
    EXPECT_DOUBLE_EQ(card.cardOpacity(), 0.65) << "a selected card can be dimmed too";

    l.loading = true;
    card.setLook(l);
    EXPECT_FALSE(card.isPulsing()) << "no pulse under reduce motion";
    // Without a pulse the loading border stands still at full strength, so loading remains
    // visible.
    EXPECT_EQ(card.loadingBorderOpacity(), 1.0);

    design.accessibility().setReduceMotion(false);
    card.present(id, l);
    EXPECT_TRUE(card.isPulsing());
    // The value depends on how far the pulse has run, so the test holds it to the lower bound and
    // not to an exact number.
    EXPECT_GE(card.loadingBorderOpacity(), NodeCard::kPulseLow);
    l.loading = false;
    card.setLook(l);
    EXPECT_FALSE(card.isPulsing());
    EXPECT_EQ(card.loadingBorderOpacity(), 0);
    card.hide();
    // Loading begins while the card is already hidden, which is a different case from hiding a
    // card that pulses.
    l.loading = true;
    card.setLook(l);
    EXPECT_FALSE(card.isPulsing()) << "a hidden card does not pulse";
}

TEST_F(NodeCardTest, SameNodeAnimatesAnotherNodeJumps) {
    NodeCardLook selected = look;
    selected.selected = true;
    card.setLook(selected);
    // Read directly after setLook, before the event loop has had time to finish the animation.
    EXPECT_LT(card.selectionProgress(), 1.0) << "the selection of the same node comes in over time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.selectionProgress() == 1.0; }, 3000));

    // A new id together with an unselected look must drop the progress from 1 to 0 without a fade,
    // or the new node would briefly show the selection of the old one.
    card.present(Uuid::random(), look);
    EXPECT_EQ(card.selectionProgress(), 0.0) << "another node takes its look at once";

    design.accessibility().setReduceMotion(true);
    card.setLook(selected);
    EXPECT_EQ(card.selectionProgress(), 1.0) << "nothing animates under reduce motion";
}

TEST_F(NodeCardTest, DisappearingRunsItsEndOnceAndPresentingAgainCancelsIt) {
    int gone = 0;
    // The callback refers to a local counter, so it must have run or been cancelled before the
    // test returns.
    card.disappear([&] { ++gone; });
    EXPECT_TRUE(card.isDisappearing());
    card.present(id, look);
    EXPECT_FALSE(card.isDisappearing());
    EXPECT_EQ(card.presence(), 1.0);

    card.disappear([&] { ++gone; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone == 1; }, 3000));
    QTest::qWait(50);
    // A count of 2 would mean that the cancelled first run or a repeated end had also called back;
    // the short wait gives a late call time to arrive.
    EXPECT_EQ(gone, 1);

    // Hidden, a card goes at once.
    card.present(id, look);
    card.hide();
    // There is no wait before the check, so for a hidden card the callback has to run inside
    // disappear itself.
    card.disappear([&] { ++gone; });
    EXPECT_EQ(gone, 2);
}

}  // namespace
}  // namespace kelvra
