// The guided tour's card over the real tour model and a real preference file: what each button
// does to the tour and what is stored, when the card shows, and how it looks.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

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
    QAbstractButton* button(const char* name) { return card->findChild<QAbstractButton*>(QString::fromLatin1(name)); }
    std::optional<std::string> stored(const char* key) { return store->string(key); }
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
    next->click();
    EXPECT_FALSE(card->isVisibleTo(&host));
    EXPECT_FALSE(tour.isDismissed());
    EXPECT_EQ(stored(OnboardingViewModel::kIndexKey), "12");
    EXPECT_EQ(stored(OnboardingViewModel::kDismissedKey), "0");

    // "Later" keeps the place; "Skip tour" ends the tour.
    tour.resumeTour();
    ASSERT_TRUE(card->isVisibleTo(&host));
    EXPECT_EQ(next->text(), "Got it");
    tour.setTipIndex(4);
    button("tooltip-later")->click();
    EXPECT_FALSE(card->isVisibleTo(&host));
    EXPECT_EQ(stored(OnboardingViewModel::kIndexKey), "4");
    EXPECT_EQ(stored(OnboardingViewModel::kDismissedKey), "1");
    tour.resumeTour();
    button("tooltip-skip")->click();
    EXPECT_FALSE(card->isVisibleTo(&host));
    EXPECT_EQ(stored(OnboardingViewModel::kIndexKey), "12");
    EXPECT_EQ(stored(OnboardingViewModel::kDismissedKey), "1");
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
            QCoreApplication::processEvents();
            place();
            test::grabInBothAppearances(design, &host,
                                  QStringLiteral("guided-tooltip-tip%1-x%2").arg(index + 1).arg(scale * 10));
        }
    }
}

}  // namespace
}  // namespace kelvra
