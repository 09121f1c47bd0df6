// Pictures of pages as a reader's viewer shows them (72 dpi, one pixel per point), written for
// looking at them, with the colours the page is meant to have checked where they stand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/services/pdf_export/pdf_export_service.h"
#include "pdf_export/pdf_board_fixture.h"
#include "pdf_export/pdf_reading.h"
#include "shared/files.h"

namespace kelvra {
namespace {

using test::PdfBoard;
using test::RenderedPage;

std::filesystem::path pngFolder() {
    // An empty variable counts as unset, and both then lead to the png folder under the temporary
    // directory.
    const char* chosen = std::getenv("KELVRA_PNG_DIR");
    std::filesystem::path dir =
        chosen && *chosen ? std::filesystem::path(chosen) : files::tempDirectory() / "png";
    std::filesystem::create_directories(dir);
    return dir;
}

// Whether some pixel in the box (page-space points, y up) matches.
template <class Test>
bool anyPixel(const RenderedPage& page, double x1, double y1, double x2, double y2, Test test) {
    // Turns y-up points into rows counted from the top. On a page 842 high, y from 810 to 822
    // becomes rows 20 to 31. The box is not clipped to the page, so callers must pass one that
    // lies inside it.
    for (int row = page.height - static_cast<int>(y2); row < page.height - static_cast<int>(y1); ++row) {
        for (int x = static_cast<int>(x1); x < static_cast<int>(x2); ++x) {
            const std::uint32_t p = page.at(x, row);
            if (test(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                     static_cast<int>(p & 0xFF)))
                return true;
        }
    }
    return false;
}

bool blue(int r, int g, int b) {
    // The limits leave room around one shade: (59, 130, 246) passes, while white fails on red and
    // green.
    return b > 200 && r < 120 && g < 170;
}
bool grey(int r, int g, int b) {
    // The channels must be exactly equal, and the bounds shut out both near-black text and white
    // paper; (115, 115, 115) passes.
    return r == g && g == b && r > 60 && r < 180;
}
bool dark(int r, int g, int b) {
    return r < 60 && g < 60 && b < 60;
}

void writePng(const std::string& bytes, int index, const std::string& name) {
    const std::filesystem::path path = pngFolder() / name;
    // Removing an earlier picture first means the size check below can only see what this run
    // wrote. A failed ASSERT leaves this helper alone, so the calling test goes on to its next
    // picture.
    std::filesystem::remove(path);
    ASSERT_TRUE(test::renderPagePng(bytes, index, 72, path.string())) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
}

TEST(PdfLook, FirstPageAndALongNote) {
    PdfBoard board("Photosynthesis",
                   "Plants turn light, water and carbon dioxide into sugar and oxygen. The light reactions "
                   "happen in the thylakoid membranes; the Calvin cycle builds sugar in the stroma.");
    const Uuid light = board.add(board.rootId(), "Light reactions", 1, NodeState::expanded,
                                 "Chlorophyll absorbs light and splits water.");
    board.add(
        board.rootId(), "Calvin cycle", 2, NodeState::expanded,
        "## Three stages\nThe cycle *(p1)* fixes **carbon** with `RuBisCO`, see "
        "[the guide](https://example.org/calvin).\n\n- Fixation\n- Reduction\n  - uses ATP\n"
        "1. first\n2. second\n\n> Quoted from the *book*.\n\n```\nC6H12O6 = 6 * CO2\n```\n---\nThe end.");
    board.add(board.rootId(), "Hidden draft", 3, NodeState::flagged);
    board.note(board.rootId(), "Ask about C4 plants.\nCompare with respiration.");
    std::string longNote;
    // Ninety lines are more than one page holds, so the note runs from page index 1 onto index 2
    // and the Markdown concept lands on index 3. Changing the length can shift the indexes used
    // below.
    for (int i = 1; i <= 90; ++i)
        longNote += "Note line " + std::to_string(i) + ": keep reading about the reactions.\n";
    board.note(light, longNote);
    const std::string bytes = PDFExportService{}.makePDF(board.snapshot());

    writePng(bytes, 0, "pdf-page-1.png");
    writePng(bytes, 1, "pdf-long-note.png");
    writePng(bytes, 2, "pdf-long-note-continued.png");
    writePng(bytes, 3, "pdf-markdown.png");

    const RenderedPage first = test::renderPage(bytes, 0);
    // At 72 dpi a pixel is a point, so the boxes below are plain page coordinates. They assume
    // this page size, hence the ASSERT.
    ASSERT_EQ(first.width, 595);
    ASSERT_EQ(first.height, 842);
    EXPECT_TRUE(anyPixel(first, 20, 810, 120, 822, blue));    // the path line
    EXPECT_TRUE(anyPixel(first, 20, 776, 200, 800, dark));    // the title
    EXPECT_TRUE(anyPixel(first, 515, 776, 575, 792, grey));   // the depth badge, on the right
    // The box stops at x = 510, short of the badge box that starts at 515, and starts well to the
    // right of the short title.
    EXPECT_FALSE(anyPixel(first, 300, 776, 510, 800, dark));  // nothing between title and badge
    EXPECT_TRUE(anyPixel(first, 20, 20, 160, 34, blue));      // the back link
    EXPECT_FALSE(test::ruleHeights(first).empty());           // the notes box

    const RenderedPage note = test::renderPage(bytes, 1);
    // The limit leaves half a point of slack for a line at y = 50: if it inks row 792, its height
    // is measured as 842 - 792 - 0.5 = 49.5.
    for (double rule : test::ruleHeights(note)) EXPECT_GE(rule, 49);
}

}  // namespace
}  // namespace kelvra
