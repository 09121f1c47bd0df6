#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextDocument>
#include <QTextOption>

#include "presentation/design/design_environment.h"
#include "presentation/views/components/typewriter_text.h"

namespace kelvra {
namespace {

QString wordsText(int count) {
    QStringList words;
    for (int i = 1; i <= count; ++i) words << QStringLiteral("w%1").arg(i);
    return words.join(QLatin1Char(' '));
}

class TypewriterTextTest : public ::testing::Test {
protected:
    DesignEnvironment design;

    std::unique_ptr<TypewriterText> make(const QString& text) {
        return std::make_unique<TypewriterText>(design, text, TypographyToken::body, &SVTheme::textPrimary,
                                                false);
    }
    // The text shown after each of `ticks` ticks (what the view holds, word for word).
    static QStringList shownAfterTicks(TypewriterText& view, int ticks) {
        QStringList shown;
        for (int i = 0; i < ticks; ++i) {
            view.tick();
            EXPECT_EQ(view.toPlainText(), view.displayed());
            shown << view.toPlainText();
        }
        return shown;
    }
};

TEST_F(TypewriterTextTest, ThreeWordsTakeThreeTicks) {
    auto view = make("alpha beta gamma");
    EXPECT_EQ(view->displayed(), QString());  // nothing before the first tick
    EXPECT_EQ(shownAfterTicks(*view, 4),
              (QStringList{"alpha", "alpha beta", "alpha beta gamma", "alpha beta gamma"}));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("alpha beta gamma"));
    EXPECT_EQ(view->objectName(), QStringLiteral("typewriter-text"));
}

// Four words a tick while more than 24 are hidden, two while 11 to 24 are, then one: a text of
// 100 words is complete after exactly 36 ticks (19 of 4, 7 of 2, 10 of 1).
TEST_F(TypewriterTextTest, AHundredWordsTakeThirtySixTicks) {
    TypewriterReveal reveal(wordsText(100));
    std::vector<int> steps;
    int ticks = 0;
    while (!reveal.isComplete()) {
        const int before = reveal.revealedWords();
        ASSERT_TRUE(reveal.tick(false));
        steps.push_back(reveal.revealedWords() - before);
        ++ticks;
        ASSERT_LE(ticks, 100);
    }
    EXPECT_EQ(ticks, 36);
    std::vector<int> expected(19, 4);
    expected.insert(expected.end(), 7, 2);
    expected.insert(expected.end(), 10, 1);
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(reveal.tick(false));  // complete: a tick changes nothing

    // Ten words or fewer: one tick per word.
    TypewriterReveal short10(wordsText(10));
    for (int i = 1; i <= 10; ++i) {
        short10.tick(false);
        EXPECT_EQ(short10.revealedWords(), i);
    }
}

// The view lays in only the new words while the text grows; what it shows is still exactly the
// revealed text, also when the words are long enough to wrap anywhere.
TEST_F(TypewriterTextTest, TheViewHoldsTheRevealedTextAtEveryTick) {
    const QString longWord(1200, QLatin1Char('x'));
    auto view = make(wordsText(40) + " " + longWord + " tail");
    view->resize(300, 100);
    const QStringList shown = shownAfterTicks(*view, 30);
    EXPECT_EQ(shown.back(), wordsText(40) + " " + longWord + " tail");
    EXPECT_EQ(view->document()->defaultTextOption().wrapMode(), QTextOption::WrapAnywhere);
}

TEST_F(TypewriterTextTest, WhiteSpaceIsSingleWhileRevealingAndTheTextsOwnOnceComplete) {
    auto view = make("one  two\nthree\t four");
    EXPECT_EQ(view->reveal().wordCount(), 4);
    EXPECT_EQ(shownAfterTicks(*view, 4),
              (QStringList{"one", "one two", "one two three", "one  two\nthree\t four"}));

    // Other white space characters separate words too.
    EXPECT_EQ(TypewriterReveal(QStringLiteral("a\u00A0b\u2003c\u2028d\r\ne")).wordCount(), 5);
}

TEST_F(TypewriterTextTest, EmptyAndBlankTextsShowAsTheyAre) {
    auto empty = make(QString());
    EXPECT_EQ(shownAfterTicks(*empty, 2), (QStringList{"", ""}));
    auto blank = make(" \n\t ");
    EXPECT_EQ(blank->reveal().wordCount(), 0);
    EXPECT_EQ(blank->displayed(), QStringLiteral(" \n\t "));  // 0 of 0 words: complete from the start
}

TEST_F(TypewriterTextTest, AGrowingTextRevealsOnlyTheAddedWords) {
    auto view = make("a b c");
    shownAfterTicks(*view, 3);
    view->setText("a b c d e");
    EXPECT_EQ(view->displayed(), QStringLiteral("a b c"));
    EXPECT_EQ(shownAfterTicks(*view, 2), (QStringList{"a b c d", "a b c d e"}));

    // A different text of as many words or more does not start over either.
    view->setText("v w x y z q");
    EXPECT_EQ(view->displayed(), QStringLiteral("v w x y z"));
}

TEST_F(TypewriterTextTest, OnlyAnEmptyTextStartsTheRevealAgain) {
    auto view = make("a b c");
    shownAfterTicks(*view, 3);
    view->setText(QString());
    EXPECT_EQ(view->displayed(), QString());
    view->setText("x y");
    EXPECT_EQ(view->displayed(), QString());
    EXPECT_EQ(shownAfterTicks(*view, 2), (QStringList{"x", "x y"}));
}

// Shrinking below the words shown shows the new text whole and keeps the count, so growing
// again shows up to that count at once.
TEST_F(TypewriterTextTest, AShrunkTextShowsWholeAndKeepsItsCount) {
    auto view = make("a b c d e");
    shownAfterTicks(*view, 5);
    view->setText("p q");
    EXPECT_EQ(view->displayed(), QStringLiteral("p q"));
    EXPECT_EQ(view->reveal().revealedWords(), 5);
    view->setText("p q r s t u v");
    EXPECT_EQ(view->displayed(), QStringLiteral("p q r s t"));
    EXPECT_EQ(shownAfterTicks(*view, 1), QStringList{"p q r s t u"});
}

TEST_F(TypewriterTextTest, UnderReduceMotionEverythingShowsAtTheFirstTickAndAtEachChange) {
    design.accessibility().setReduceMotion(true);
    auto view = make("one two three four");
    EXPECT_EQ(shownAfterTicks(*view, 1), QStringList{"one two three four"});
    view->setText("one two three four five six");
    EXPECT_EQ(view->displayed(), QStringLiteral("one two three four five six"));
    view->setText("short");
    EXPECT_EQ(view->reveal().revealedWords(), 1);  // reduce motion lets the count go down
}

TEST_F(TypewriterTextTest, TheTimerTicksEvery45MsWhileShown) {
    auto view = make("alpha beta gamma");
    EXPECT_EQ(TypewriterText::kTickInterval, std::chrono::milliseconds(45));
    EXPECT_FALSE(view->isTicking());
    view->resize(300, 40);
    view->show();
    EXPECT_TRUE(view->isTicking());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->displayed() == QStringLiteral("alpha beta gamma"); }, 2000));
    EXPECT_TRUE(view->isTicking());  // keeps firing once complete
    view->hide();
    EXPECT_FALSE(view->isTicking());
}

TEST_F(TypewriterTextTest, TheShownTextCanBeSelectedAndCopied) {
    auto view = make("copy these words");
    shownAfterTicks(*view, 3);
    view->show();
    view->selectAll();
    EXPECT_EQ(view->selectedStrings(), QStringList{"copy these words"});
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy these words"));
}

}  // namespace
}  // namespace kelvra
