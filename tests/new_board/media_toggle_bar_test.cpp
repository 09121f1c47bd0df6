/*
 * Checks the media toggle bar alone, without a composer or model. Clicks travel from a chip
 * through the bar's signals into two plain flags, while the setters carry changes the other way,
 * so each direction is tested separately. The last test renders the bar for pictures.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/new_board/media_toggle_bar.h"
#include "support/png_grab.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// The bar over two flags of its owner, as the composer binds it.
struct BoundBar {
    // The connections capture this, so a BoundBar has to stay where it was built. With
    // includesVideo false there is no video chip, and chip() returns null for it.
    explicit BoundBar(DesignEnvironment& design, bool includesVideo) : bar(design, includesVideo) {
        QObject::connect(&bar, &MediaToggleBar::includeVideoToggled, [this](bool on) { includeVideo = on; });
        QObject::connect(&bar, &MediaToggleBar::includeAudioToggled, [this](bool on) { includeAudio = on; });
        bar.resize(360, 40);
        bar.show();
    }
    QAbstractButton* chip(const char* name) {
        return bar.findChild<QAbstractButton*>(QString::fromLatin1(name));
    }

    MediaToggleBar bar;
    bool includeVideo = false;
    bool includeAudio = false;
};

TEST(MediaToggleBar, EachClickFlipsItsOwnFlagOnly) {
    DesignEnvironment design;
    struct Row {
        const char* name;
        std::vector<const char*> clicks;
        bool video;
        bool audio;
    };
    // Each row lists clicks and the state they should end in. In the last one video goes on, audio
    // goes on, audio goes off, then video goes off, leaving both false.
    const Row rows[] = {
        {"video once", {"media-toggle-video"}, true, false},
        {"audio once", {"media-toggle-audio"}, false, true},
        {"video twice", {"media-toggle-video", "media-toggle-video"}, false, false},
        {"both on", {"media-toggle-video", "media-toggle-audio"}, true, true},
        {"both on, then both off",
         {"media-toggle-video", "media-toggle-audio", "media-toggle-audio", "media-toggle-video"},
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new bar for each row starts both flags at false, so no row depends on the one before.
        BoundBar b(design, true);
        for (const char* name : row.clicks) {
            ASSERT_NE(b.chip(name), nullptr) << name << " lost its identifier";
            QTest::mouseClick(b.chip(name), Qt::LeftButton);
        }
        EXPECT_EQ(b.includeVideo, row.video);
        EXPECT_EQ(b.includeAudio, row.audio);
        // The flags show what the signals reported and isChecked what the chip displays; the two
        // must agree.
        EXPECT_EQ(b.chip("media-toggle-video")->isChecked(), row.video);
        EXPECT_EQ(b.chip("media-toggle-audio")->isChecked(), row.audio);
    }
}

TEST(MediaToggleBar, TheOwnersChangesShowAtOnceAndAHiddenVideoChipCannotBeChanged) {
    DesignEnvironment design;
    BoundBar shown(design, true);
    shown.bar.setIncludeVideo(true);
    shown.bar.setIncludeAudio(true);
    EXPECT_TRUE(shown.chip("media-toggle-video")->isChecked());
    EXPECT_TRUE(shown.chip("media-toggle-audio")->isChecked());

    BoundBar hidden(design, false);
    EXPECT_EQ(hidden.chip("media-toggle-video"), nullptr);
    ASSERT_NE(hidden.chip("media-toggle-audio"), nullptr);
    hidden.bar.setIncludeVideo(true);  // nothing to show it on, and nothing breaks
    // Setting video without a chip must not report true to the owner either.
    EXPECT_FALSE(hidden.includeVideo);
    QTest::mouseClick(hidden.chip("media-toggle-audio"), Qt::LeftButton);
    EXPECT_TRUE(hidden.includeAudio);
    EXPECT_FALSE(hidden.includeVideo);
}

TEST(MediaToggleBar, BothStatesInBothAppearances) {
    DesignEnvironment design;
    for (bool on : {false, true}) {
        // On the composer's page, as it is shown (the bar has no background of its own).
        QWidget page;
        applyThemePalette(design, &page, &SVTheme::solvarineBackground);
        page.setAutoFillBackground(true);
        // Declared after the page, the bar is destroyed first and leaves its parent, so the page
        // never tries to delete a stack object.
        MediaToggleBar bar(design, true, &page);
        bar.setIncludeVideo(on);
        bar.setIncludeAudio(on);
        // An 8 pixel margin on every side: 8 + 344 + 8 = 360 wide and 8 + 32 + 8 = 48 high.
        bar.setGeometry(8, 8, 344, 32);
        page.resize(360, 48);
        page.show();
        grabInBothAppearances(
            design, &page,
            on ? QStringLiteral("media-toggle-bar-on") : QStringLiteral("media-toggle-bar-off"));
    }
}

}  // namespace
