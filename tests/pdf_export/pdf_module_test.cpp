// The PDF module as the application opens it: files that are not the module make a document
// import and a board export fail with their own errors (and say why through the tools), on every
// try; the module found beside the program is the one the other PDF tests go through.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/documents/document_extractor.h"
#include "data/pdf_module/pdf_tools.h"
#include "data/services/pdf_export/pdf_export_service.h"
#include "domain/entities/document_extract_error.h"
#include "domain/entities/export_error.h"
#include "pdf_export/pdf_board_fixture.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// Changes the working folder for the scope.
class ModuleTestWorkingFolder {
public:
    explicit ModuleTestWorkingFolder(const fs::path& folder) : before_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ModuleTestWorkingFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

// The kind of DocumentExtractError reading all of `file` ends with; nothing when it reads.
std::optional<DocumentExtractError::Kind> importError(const fs::path& file,
                                                      std::shared_ptr<pdf::PdfTools> tools) {
    try {
        TextStream stream = DocumentExtractor::extractBlocks(file, std::move(tools));
        while (stream.next()) {
        }
    } catch (const DocumentExtractError& e) {
        return e.kind();
    }
    return std::nullopt;
}

std::optional<ExportError::Kind> exportError(const MapSnapshot& board, std::shared_ptr<pdf::PdfTools> tools) {
    try {
        (void)PDFExportService(std::move(tools)).makePDF(board);
    } catch (const ExportError& e) {
        return e.kind();
    }
    return std::nullopt;
}

TEST(PdfModule, WhatIsNotTheModuleFailsTheImportAndTheExportOnEveryTry) {
    test::TempDir dir;
    const fs::path besideProgram = pdf::PdfTools::besideExecutable();
    // A readable PDF to import: the board's own export through the real module.
    test::PdfBoard board("Root");
    board.add(board.rootId(), "Child", 1);
    const std::string document = PDFExportService{}.makePDF(board.snapshot());
    std::ofstream(dir / "book.pdf", std::ios::binary) << document;
    std::ofstream(dir / "text.so") << "not a library";
    // The real module under its plain name in the working folder: a relative name must not find it.
    fs::copy_file(besideProgram, dir.path() / pdf::kPdfModuleFileName);
    ModuleTestWorkingFolder here(dir.path());

    struct Row {
        const char* name;
        fs::path module;
        std::string says;
    };
    const Row rows[] = {
        {"missing", dir / "nowhere" / "kelvra-pdf.so", "No such file"},
        {"relative name", fs::path(pdf::kPdfModuleFileName), "no absolute path"},
        {"relative path", fs::path(".") / pdf::kPdfModuleFileName, "no absolute path"},
        {"empty", fs::path(), "no absolute path"},
        {"not a shared object", dir / "text.so", "text.so"},
        {"without the entry point", KELVRA_TEST_MODULE_WITHOUT_ENTRY, "is not the expected module"},
        {"of another version", KELVRA_TEST_PDF_MODULE_OF_ANOTHER_VERSION, "another version"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tools = std::make_shared<pdf::PdfTools>(row.module);
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(importError(dir / "book.pdf", tools), DocumentExtractError::Kind::readerMissing);
            EXPECT_EQ(exportError(board.snapshot(), tools), ExportError::Kind::pdfGenerationFailed);
            try {
                tools->addLinks(document, {});
                ADD_FAILURE() << "the tools opened";
            } catch (const pdf::PdfModuleUnavailable& e) {
                const std::string text = e.what();
                EXPECT_EQ(text.rfind("The PDF tools could not be loaded", 0), 0u) << text;
                EXPECT_NE(text.find(row.says), std::string::npos) << text;
            }
        }
    }
    // The same document and board through the module beside the program.
    const auto real = std::make_shared<pdf::PdfTools>(besideProgram);
    EXPECT_EQ(importError(dir / "book.pdf", real), std::nullopt);
    EXPECT_EQ(exportError(board.snapshot(), real), std::nullopt);
}

// A failure of whoever receives the pages ends the reading and reaches the caller unchanged.
TEST(PdfModule, AFailureOfTheReceiverStopsTheReadingAndReachesTheCaller) {
    test::TempDir dir;
    test::PdfBoard board("Root");
    board.add(board.rootId(), "Child", 1);
    std::ofstream(dir / "two.pdf", std::ios::binary) << PDFExportService{}.makePDF(board.snapshot());
    pdf::PdfTools tools(pdf::PdfTools::besideExecutable());
    int pages = 0;
    EXPECT_THROW(tools.readPages(dir / "two.pdf",
                                 [&](std::string) {
                                     ++pages;
                                     throw std::runtime_error("receiver gone");
                                 },
                                 {}),
                 std::runtime_error);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(tools.readPages(dir / "two.pdf", [&](std::string) { ++pages; }, {}));
    EXPECT_EQ(pages, 3);
}

}  // namespace
}  // namespace kelvra
