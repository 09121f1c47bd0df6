// The guided tour's card over the real tour model and a real preference file: what each button
// does to the tour and what is stored, when the card shows, and how it looks.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>

#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/symbols/sf_symbol.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "presentation/views/main_window/guided_tooltip_view.h"
#include "support/png_grab.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

class GuidedTooltipTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<UserDefaultsPreferenceStore> store =
        std::make_shared<UserDefaultsPreferenceStore>(UserDefaults(dir / "preferences.json"));
    OnboardingViewModel tour{store, "https://example.org/"};
    DesignEnvironment design;
    QWidget host;
    GuidedTooltipView* card = nullptr;

    void SetUp() override {
        host.resize(1000, 400);
        card = new GuidedTooltipView(design, tour, &host);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        place();
    }
    // As the main window places it: the width less 24 a side, the card 16 above the bottom.
    void place() {
        constexpr int m = GuidedTooltipView::kShadowMargin;
        const int w = host.width() - 48 + 2 * m;
        const int h = card->heightForWidth(w);
        card->setGeometry(24 - m, host.height() - 16 - h + m + GuidedTooltipView::kShadowDrop, w, h);
    }
    QAbstractButton* button(const char* name) {
        return card->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    std::optional<std::string> stored(const char* key) { return store->string(key); }
    // Moves the card's running show-or-hide transition to its middle.
    void seekHalfway() {
        auto* presence = card->findChild<QVariantAnimation*>(QStringLiteral("tour-card-presence"));
        ASSERT_TRUE(presence);
        presence->setCurrentTime(presence->duration() / 2);
    }
};

TEST_F(GuidedTooltipTest, ButtonsStepTheTourAndStoreIt) {
    ASSERT_TRUE(card->isVisibleTo(&host));
    QAbstractButton* back = button("tooltip-back");
    QAbstractButton* next = button("tooltip-got-it");
    ASSERT_TRUE(back && next && button("tooltip-later") && button("tooltip-skip"));
    EXPECT_FALSE(back->isEnabled()) << "nothing before the first tip";
    EXPECT_EQ(back->toolTip(), "Previous tip");
    EXPECT_EQ(button("tooltip-later")->toolTip(), "Hide the tour — resume any time from the sidebar");

    next->click();
    EXPECT_EQ(tour.tipIndex(), 1);
    EXPECT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(tour.tipIndex(), 0);

    // The last tip: "Finish" runs the tour out, hiding the card without hiding the tour.
    tour.setTipIndex(11);
    EXPECT_EQ(next->text(), "Finish");
    EXPECT_EQ(next->accessibleName(), "Finish") << "heard as it reads";
    next->click();
    card->finishAnimations();
    EXPECT_FALSE(card->isVisibleTo(&host));
    EXPECT_FALSE(tour.isDismissed());
    EXPECT_EQ(stored(OnboardingViewModel::kIndexKey), "12");
    EXPECT_EQ(stored(OnboardingViewModel::kDismissedKey), "0");

    // "Later" keeps the place; "Skip tour" ends the tour.
    tour.resumeTour();
    ASSERT_TRUE(card->isVisibleTo(&host));
    EXPECT_EQ(next->text(), "Got it");
    EXPECT_EQ(next->accessibleName(), "Got it");
    tour.setTipIndex(4);
    button("tooltip-later")->click();
    card->finishAnimations();
    EXPECT_FALSE(card->isVisibleTo(&host));
    EXPECT_EQ(stored(OnboardingViewModel::kIndexKey), "4");
    EXPECT_EQ(stored(OnboardingViewModel::kDismissedKey), "1");
    tour.resumeTour();
    button("tooltip-skip")->click();
    card->finishAnimations();
    EXPECT_FALSE(card->isVisibleTo(&host));
    EXPECT_EQ(stored(OnboardingViewModel::kIndexKey), "12");
    EXPECT_EQ(stored(OnboardingViewModel::kDismissedKey), "1");
}

// Coming and going: the card slides up from the bottom edge while it fades in, and back down while
// it fades out; with reduce motion it only fades. Midway it is drawn translucent and, sliding,
// below its resting place; a card on its way out takes no clicks.
TEST_F(GuidedTooltipTest, ShowingAndHidingSlideAndFadeOrOnlyFade) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        design.accessibility().setReduceMotion(reduceMotion);
        auto opacity = [this]() -> qreal {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
            return effect ? effect->opacity() : 1.0;
        };

        tour.complete();
        EXPECT_TRUE(card->isVisibleTo(&host)) << "it fades out first";
        EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
        seekHalfway();
        EXPECT_GT(opacity(), 0.2);
        EXPECT_LT(opacity(), 0.8);
        if (reduceMotion) {
            EXPECT_EQ(card->slideOffset(), 0);
        } else {
            EXPECT_GT(card->slideOffset(), card->height() / 4);
        }
        card->finishAnimations();
        EXPECT_FALSE(card->isVisibleTo(&host));

        tour.resumeTour();
        EXPECT_TRUE(card->isVisibleTo(&host)) << "it is there at once, transparent";
        EXPECT_FALSE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_LT(opacity(), 0.2);
        seekHalfway();
        EXPECT_EQ(card->slideOffset() > 0, !reduceMotion);
        card->finishAnimations();
        EXPECT_FALSE(card->isAnimating());
        EXPECT_EQ(card->graphicsEffect(), nullptr) << "at rest it is drawn plainly";
        EXPECT_EQ(card->slideOffset(), 0);
        EXPECT_DOUBLE_EQ(card->presence(), 1.0);
    }
}

// A card made for a tour that has already ended (the window opened after "Skip tour") stays out of
// sight, and out of the focus chain.
TEST_F(GuidedTooltipTest, ACardMadeForAnEndedTourIsHidden) {
    tour.complete();
    card->finishAnimations();
    GuidedTooltipView late(design, tour, &host);
    EXPECT_FALSE(late.isVisibleTo(&host));
    tour.resumeTour();
    EXPECT_TRUE(late.isVisibleTo(&host));
}

// Turned round halfway: the card goes back from where it is, not from the end.
TEST_F(GuidedTooltipTest, ATransitionTurnedRoundStartsWhereTheCardIs) {
    tour.hideTour();
    seekHalfway();
    const qreal midway = card->presence();
    tour.resumeTour();
    EXPECT_NEAR(card->presence(), midway, 0.01);
    auto* back = card->findChild<QVariantAnimation*>(QStringLiteral("tour-card-presence"));
    ASSERT_TRUE(back);
    EXPECT_LT(back->duration(), GuidedTooltipView::kTransitionMs) << "only the way back is left to go";
    card->finishAnimations();
    EXPECT_TRUE(card->isVisibleTo(&host));
    EXPECT_EQ(card->slideOffset(), 0);
}

// Stepping to the next tip shows the new one at once under the old one's fading picture; under
// reduce motion the tip simply changes.
TEST_F(GuidedTooltipTest, SteppingCrossFadesTheTipsUnlessReduceMotion) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        design.accessibility().setReduceMotion(reduceMotion);
        tour.setTipIndex(2);
        card->finishAnimations();
        button("tooltip-got-it")->click();
        EXPECT_EQ(tour.tipIndex(), 3);
        const auto labels = card->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->text() == "4 / 12";
        })) << "the new tip is on the card at once";
        auto* previous = card->findChild<QWidget*>(QStringLiteral("tour-card-previous-tip"));
        const bool fading = previous && previous->isVisible();
        EXPECT_EQ(fading, !reduceMotion);
        EXPECT_EQ(card->isAnimating(), !reduceMotion);
        if (fading) {
            EXPECT_EQ(previous->geometry(), card->rect());
            EXPECT_TRUE(previous->testAttribute(Qt::WA_TransparentForMouseEvents))
                << "clicks reach the new tip";
        }
        card->finishAnimations();
        if (previous) {
            EXPECT_FALSE(previous->isVisible());
        }
    }
}

TEST_F(GuidedTooltipTest, EveryTipsSymbolIsDrawn) {
    for (const auto& tip : tour.tips()) {
        const std::string icon = tip.icon.toStdString();
        EXPECT_TRUE(SFSymbol::isValid(std::string_view(icon))) << icon;
    }
}

TEST_F(GuidedTooltipTest, ALongMessageWrapsAndTheButtonsStayOnOneRow) {
    const int oneTip = card->heightForWidth(card->width());
    tour.setTipIndex(7);  // the longest message
    place();
    EXPECT_GT(card->height(), oneTip) << "the card grows with the message";
    const int row = button("tooltip-back")->geometry().center().y();
    for (const char* name : {"tooltip-got-it", "tooltip-later", "tooltip-skip"}) {
        EXPECT_NEAR(button(name)->geometry().center().y(), row, 2) << name;
        EXPECT_LE(button(name)->geometry().right(), card->width()) << name;
    }
}

TEST_F(GuidedTooltipTest, Pictures) {
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        for (int index : {0, 11}) {
            tour.setTipIndex(index);
            card->finishAnimations();
            QCoreApplication::processEvents();
            place();
            test::grabInBothAppearances(
                design, &host, QStringLiteral("guided-tooltip-tip%1-x%2").arg(index + 1).arg(scale * 10));
        }
    }
}

}  // namespace
}  // namespace kelvra
