/*
 * Shows one label in a small themed panel, grabs the panel as an image and hands both to
 * test::expectLegibleLabels, to prove that the checker itself tells good pictures from bad. Each
 * case changes the label or the panel through its setUp, and the whole table runs in the light and
 * then the dark appearance. The checker speaks through gtest failures, so these are captured and
 * compared with the expected message instead of failing the test directly.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "support/picture_checks.h"

namespace kelvra {
namespace {

// The picture checks must fail on what a user would see wrong and pass what reads well,
// including big bold text whose letters cover more of the label than any one colour behind them.
struct PictureCase {
    const char* name;
    // Runs once the label is in the layout but before the panel is resized and shown, so the sizes
    // it fixes take part in the layout that is grabbed.
    std::function<void(DesignEnvironment&, QWidget* panel, ThemedLabel*)> setUp;
    const char* expectedFault;  // nullptr: the picture passes
};

TEST(PictureChecks, FailOnCutOffOrIllegibleLabelsAndPassLegibleOnes) {
    const std::vector<PictureCase> cases{
        {"body text", [](DesignEnvironment&, QWidget*, ThemedLabel*) {}, nullptr},
        {"big bold text over a gradient",
         [](DesignEnvironment& design, QWidget* panel, ThemedLabel* label) {
             // No colour of the gradient covers as many pixels as the letters do.
             QLinearGradient gradient(0, 0, 360, 0);
             gradient.setColorAt(0, design.theme().sidebarBackground);
             // The fill runs over x 0 to 360, the width the panel gets below, and darker(110) only
             // divides the brightness by 1.1, so the text keeps its contrast from end to end.
             gradient.setColorAt(1, design.theme().sidebarBackground.darker(110));
             QPalette p = panel->palette();
             p.setBrush(QPalette::Window, QBrush(gradient));
             panel->setPalette(p);
             panel->setAutoFillBackground(true);
             label->setText(QStringLiteral("MWM"));
             label->setFont(Typography::system(72 * design.accessibility().textScale(), QFont::Black));
             label->setContentsMargins(0, 0, 0, 0);
             // Comes last because the size hint depends on the text, font and margins set above;
             // taken earlier, it would fit the old text and the label would be cut off.
             label->setFixedSize(label->sizeHint());
         },
         nullptr},
        {"narrower than its text",
         [](DesignEnvironment&, QWidget*, ThemedLabel* label) { label->setFixedWidth(40); },
         "is cut off at the side"},
        {"shorter than its text",
         [](DesignEnvironment&, QWidget*, ThemedLabel* label) { label->setFixedHeight(4); },
         "is cut off below"},
        {"wrapping text with too little height",
         [](DesignEnvironment&, QWidget*, ThemedLabel* label) {
             label->setWordWrap(true);
             // At 60 pixels wide the sentence needs several lines, while 16 pixels of height has
             // room for about one, so the fault is in the height and not the width.
             label->setFixedSize(60, 16);
         },
         "is cut off below"},
        {"drawn in the panel's colour",
         [](DesignEnvironment&, QWidget*, ThemedLabel* label) {
             // The same theme member fills the panel, so the text has no contrast at all in either
             // appearance.
             label->setColor(&SVTheme::sidebarBackground);
         },
         "is hard to read"},
        {"a shade off the panel's colour",
         [](DesignEnvironment&, QWidget*, ThemedLabel* label) { label->setColor(&SVTheme::borderDefault); },
         "is hard to read"},
    };
    for (bool dark : {false, true}) {
        for (const PictureCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " (dark)" : " (light)"));
            // Made afresh for each case so no setting carries over, and declared before the panel
            // so that it outlives the label built on it.
            DesignEnvironment design;
            design.setDarkAppearance(dark);
            QWidget panel;
            applyThemePalette(design, &panel, &SVTheme::sidebarBackground);
            auto* layout = new QVBoxLayout(&panel);
            auto* label = new ThemedLabel(design, QStringLiteral("Concepts grow from here"),
                                          TypographyToken::body, &SVTheme::textPrimary, &panel);
            label->setObjectName(QStringLiteral("checked"));
            layout->addWidget(label);
            // Takes up the spare height, so the label is not stretched to fill the panel.
            layout->addStretch(1);
            c.setUp(design, &panel, label);
            panel.resize(360, 160);
            panel.show();
            const QImage picture = panel.grab().toImage();

            ::testing::TestPartResultArray results;
            int checked = 0;
            {
                ::testing::ScopedFakeTestPartResultReporter capture(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
                // The inner braces end the capture right after this call; the expectations below
                // must reach the real reporter, or their own failures would be swallowed.
                checked = test::expectLegibleLabels(&panel, picture, "panel");
            }
            // Without this count, a checker that found no label would report nothing and the
            // passing cases would succeed for the wrong reason.
            EXPECT_EQ(checked, 1);
            std::string reported;
            for (int i = 0; i < results.size(); ++i) reported += results.GetTestPartResult(i).message();
            if (c.expectedFault)
                EXPECT_NE(reported.find(c.expectedFault), std::string::npos) << "reported: " << reported;
            else
                EXPECT_TRUE(reported.empty()) << reported;
        }
    }
}

}  // namespace
}  // namespace kelvra
