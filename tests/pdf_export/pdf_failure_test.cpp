// Failures of the document machinery, the link pass on its own, and documents made off the GUI
// thread or stopped.

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>

#include "data/services/pdf_export/pdf_export_service.h"
#include "domain/entities/export_error.h"
#include "pdf_export/pdf_board_fixture.h"
#include "pdf_export/pdf_reading.h"
#include "shared/task.h"

namespace kelvra {
namespace {

using test::PdfBoard;

// Each case must end in an ExportError of kind pdfGenerationFailed; an exception of another type
// escapes the catch and fails the test as well.
TEST(PdfFailure, AnUnreadableDocumentFailsTheLinkPass) {
    PdfBoard board("Root");
    board.add(board.rootId(), "Child", 1);
    const std::string whole = PDFExportService{}.makePDF(board.snapshot());
    std::vector<PDFExportService::DetailLinkRects> table(2);
    table[0].backToOverview = PdfRect{20, 20, 555, 14};

    struct Case {
        const char* name;
        std::string bytes;
    };
    // Half of a real document keeps the PDF header at its start but loses the trailer at its end,
    // so it begins like a PDF and still cannot be read as one.
    for (const Case& c : {Case{"empty", ""}, Case{"not a PDF", "Hello, this is text."},
                          Case{"cut short", whole.substr(0, whole.size() / 2)}}) {
        SCOPED_TRACE(c.name);
        try {
            PDFExportService::addDetailAnnotations(c.bytes, table, {});
            ADD_FAILURE() << "no error";
        } catch (const ExportError& e) {
            EXPECT_EQ(e.kind(), ExportError::Kind::pdfGenerationFailed);
        }
    }
}

TEST(PdfFailure, LinksWhoseTargetHasNoPageAreLeftOut) {
    PdfBoard board("Root");
    const std::string drawn = PDFExportService{}.makePDF(board.snapshot());
    // The page has two links before the pass runs, so the one link kept below brings the count to
    // 2 + 1 = 3.
    ASSERT_EQ(test::readPdf(drawn).pages.at(0).links.size(), 2u);

    std::vector<PDFExportService::DetailLinkRects> table(1);
    // The random id is absent from the page map passed next, while the root's id maps to page 0.
    // Both rectangles are 14 high, so the probes below hit their middles: 400 + 7 = 407 and 300 +
    // 7 = 307.
    table[0].children = {{PdfRect{20, 400, 555, 14}, Uuid::random()},
                         {PdfRect{20, 300, 555, 14}, board.rootId()}};
    const std::string linked = PDFExportService::addDetailAnnotations(drawn, table, {{board.rootId(), 0}});

    const test::ReadPage page = test::readPdf(linked).pages.at(0);
    EXPECT_EQ(page.links.size(), 3u);
    EXPECT_EQ(test::linkAt(page, 100, 407), nullptr);
    const auto* kept = test::linkAt(page, 100, 307);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->targetPage, 0);
}

// Compares page text and link counts as read back, not the bytes of the two documents.
TEST(PdfFailure, WorkerThreadMakesTheSameDocument) {
    PdfBoard board("Root", "Explained.");
    board.add(board.rootId(), "Child", 1, NodeState::expanded, "More.");
    const test::ReadDocument here = test::readPdf(PDFExportService{}.makePDF(board.snapshot()));

    std::string there;
    // The lambda writes `there` by reference, so join() has to come before it is read.
    std::thread worker([&] { there = PDFExportService{}.makePDF(board.snapshot()); });
    worker.join();
    const test::ReadDocument read = test::readPdf(there);
    ASSERT_EQ(read.pages.size(), here.pages.size());
    for (std::size_t i = 0; i < read.pages.size(); ++i) {
        EXPECT_EQ(read.pages[i].text, here.pages[i].text);
        EXPECT_EQ(read.pages[i].links.size(), here.pages[i].links.size());
    }
}

TEST(PdfFailure, AStoppedExportEndsWithCancellation) {
    PdfBoard board("Root");
    board.add(board.rootId(), "Child", 1);
    std::stop_source stop;
    // The token is already stopped when makePDF starts, which keeps the outcome independent of
    // timing.
    stop.request_stop();
    EXPECT_THROW(PDFExportService{}.makePDF(board.snapshot(), stop.get_token()), CancellationError);
}

}  // namespace
}  // namespace kelvra
