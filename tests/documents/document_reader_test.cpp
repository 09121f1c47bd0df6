// The document readers: the reader an extension chooses, PDFs page by page (written here with
// QPdfWriter), RTF through our reader, plain text across slice boundaries, and files that must
// fail cleanly.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <fstream>
#include <string>
#include <vector>

#include "data/documents/document_extractor.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

using Kind = DocumentExtractError::Kind;
namespace fs = std::filesystem;

// What one drained stream gave: the blocks in order, and the kind of the error that ended it, if
// one did. Both can be set at once, since blocks that came before an error are kept.
struct Read {
    std::vector<std::string> blocks;
    std::optional<Kind> error;
    std::string joined() const {
        std::string out;
        for (const auto& b : blocks) out += b;
        return out;
    }
};

// Pulls blocks until next() returns an empty optional or throws. Only DocumentExtractError becomes
// a value in the result; an exception of another type passes through and fails the test.
Read readAll(TextStream stream) {
    Read r;
    try {
        while (auto b = stream.next()) r.blocks.push_back(std::move(*b));
    } catch (const DocumentExtractError& e) {
        r.error = e.kind();
    }
    return r;
}

class DocumentReaderTest : public ::testing::Test {
public:
    // The stream is a temporary, so the file is flushed and closed at the end of that statement,
    // before a reader opens it. Binary mode and a std::string keep zero bytes and line ends
    // exactly as given.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = folder.path() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // A PDF with one page per entry; an empty entry is a page without text, "[image]" a page
    // with only a drawn shape.
    fs::path pdf(const std::string& name, const std::vector<std::string>& pages) {
        const fs::path p = folder.path() / name;
        QPdfWriter writer(QString::fromStdString(p.string()));
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The writer starts with its first page open, so a new one is begun only before the
            // second and later entries; n entries give n pages and no blank one at the end.
            if (i > 0) writer.newPage();
            if (pages[i] == "[image]")
                painter.fillRect(QRect(100, 100, 2000, 2000), Qt::black);
            else if (!pages[i].empty())
                painter.drawText(QRect(100, 100, 4000, 4000), Qt::TextWordWrap,
                                 QString::fromStdString(pages[i]));
        }
        // Ending the painter finishes the PDF on disk; the callers open the path as soon as it is
        // returned.
        painter.end();
        return p;
    }
    // extractBlocks() runs before readAll() is entered, so only errors raised while pulling blocks
    // land in Read::error. One thrown by the call itself would escape to the test.
    Read read(const fs::path& p) { return readAll(DocumentExtractor::extractBlocks(p)); }

    TempDir folder;
};

TEST_F(DocumentReaderTest, TheExtensionChoosesTheReader) {
    const auto pdfPath = pdf("Cells.pdf", {"Plant cells"});
    fs::copy_file(pdfPath, folder.path() / "X.PDF");
    const std::string rtf = "{\\rtf1\\ansi Hello}";
    struct Row {
        fs::path path;
        std::string text;
    };
    // Case does not matter, and only the last extension counts: the same RTF source gives its text
    // as doc.RTF but comes back verbatim, braces included, as doc.rtf.txt. A missing extension is
    // read as plain text.
    const std::vector<Row> rows = {
        {folder.path() / "X.PDF", "Plant cells"}, {write("x.TXT", "plain words"), "plain words"},
        {write("x.Md", "# Title"), "# Title"},    {write(".csv", "a,b"), "a,b"},
        {write("data.csv", "a,b,c"), "a,b,c"},    {write("notes", "no extension"), "no extension"},
        {write("doc.RTF", rtf), "Hello"},         {write("doc.rtf.txt", rtf), rtf},
    };
    for (const Row& row : rows) {
        const Read r = read(row.path);
        EXPECT_EQ(r.error, std::nullopt) << row.path;
        // A search, not a comparison, because the text of a PDF page may carry extra white space
        // around the words.
        EXPECT_NE(r.joined().find(row.text), std::string::npos) << row.path << ": " << r.joined();
    }
}

TEST_F(DocumentReaderTest, PdfPagesWithTextAreBlocks) {
    const Read three = read(pdf("three.pdf", {"First page", "", "Third page"}));
    EXPECT_EQ(three.error, std::nullopt);
    // An assertion that stops the test, since the next lines index both blocks.
    ASSERT_EQ(three.blocks.size(), 2u) << "the empty middle page yields nothing";
    EXPECT_NE(three.blocks[0].find("First page"), std::string::npos);
    EXPECT_NE(three.blocks[1].find("Third page"), std::string::npos);

    // Pages without text are skipped one by one, but when no page has text the whole document is
    // an error.
    EXPECT_EQ(read(pdf("scan.pdf", {"[image]", "[image]"})).error, Kind::noTextLayer);
}

TEST_F(DocumentReaderTest, FilesThatCannotBeReadFailCleanly) {
    const auto good = pdf("good.pdf", {"Some text on a page"});
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A trailer that says the file is encrypted, with keys no password opens.
    std::string encrypted = bytes;
    // The check below matters: with no match, the position plus 2 would wrap round to 1 and the
    // entry would land in the file's header.
    const auto trailer = encrypted.rfind("trailer");
    ASSERT_NE(trailer, std::string::npos);
    const auto dict = encrypted.find("<<", trailer);
    // Inserted right after the opening brackets of the trailer dictionary. The objects and the
    // cross-reference table lie before it, so their recorded offsets still hold.
    encrypted.insert(dict + 2,
                     " /Encrypt << /Filter /Standard /V 1 /R 2 /O (0123456789abcdef0123456789abcdef) "
                     "/U (0123456789abcdef0123456789abcdef) /P -4 >> /ID [<00> <00>] ");

    const fs::path fifo = folder.path() / "pipe.txt";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // a reader that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Row {
        const char* name;
        fs::path path;
        // Holds more than one kind where the outcome depends on how far the PDF library repairs
        // the damage: a file cut to a third has lost its trailer, and may be refused or opened
        // without text.
        std::vector<Kind> allowed;
    };
    const std::vector<Row> rows = {
        {"missing text", folder.path() / "gone.txt", {Kind::unreadable}},
        {"missing PDF", folder.path() / "gone.pdf", {Kind::unreadable}},
        {"missing RTF", folder.path() / "gone.rtf", {Kind::unreadable}},
        {"a FIFO is never waited on", fifo, {Kind::unreadable}},
        {"a folder", folder.path(), {Kind::unreadable}},
        {"not a PDF", write("fake.pdf", "hello"), {Kind::unreadable}},
        {"truncated PDF",
         write("cut.pdf", bytes.substr(0, bytes.size() / 3)),
         {Kind::unreadable, Kind::noTextLayer}},
        {"encrypted PDF", write("locked.pdf", encrypted), {Kind::unreadable}},
        {"not RTF", write("fake.rtf", "just text"), {Kind::unreadable}},
        {"RTF nested too deep",
         write("deep.rtf", "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "}"),
         {Kind::unreadable}},
    };
    for (const Row& row : rows) {
        const Read r = read(row.path);
        ASSERT_TRUE(r.error) << row.name;
        EXPECT_NE(std::find(row.allowed.begin(), row.allowed.end(), *r.error), row.allowed.end()) << row.name;
        // A failing file must not hand out part of its text before the error.
        EXPECT_TRUE(r.blocks.empty()) << row.name;
    }
}

TEST_F(DocumentReaderTest, PlainTextKeepsEveryCharacter) {
    // "é" (two bytes) starting at the last byte of the first slice.
    const std::string straddling = std::string(65535, 'a') + "\xC3\xA9" + "bc";
    // The first slice is 65,536 bytes: 65,535 letters and C3. A9 opens the second, so decoding
    // each slice alone would spoil the character.
    const Read r = read(write("straddle.txt", straddling));
    EXPECT_EQ(r.joined(), straddling);
    for (const auto& b : r.blocks) EXPECT_FALSE(b.empty());

    // E9 would open a three-byte sequence, but a space follows instead of a continuation byte, so
    // only E9 is replaced and the space survives.
    EXPECT_EQ(read(write("latin1.txt", "caf\xE9 au lait")).joined(), "caf\xEF\xBF\xBD au lait")
        << "a byte that is no UTF-8 becomes U+FFFD, the rest stays";
    const Read empty = read(write("empty.txt", ""));
    EXPECT_EQ(empty.error, std::nullopt);
    EXPECT_TRUE(empty.blocks.empty());
    EXPECT_TRUE(readAll(DocumentExtractor::chunks(folder.path() / "empty.txt", 1000, 150)).blocks.empty());
}

TEST(RtfReader, TextOfSmallDocuments) {
    struct Row {
        const char* name;
        std::string rtf;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"tables skipped, paragraphs and tabs",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}}{\\colortbl;\\red0\\green0\\blue0;}"
         "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret}{\\author A}}\\f0\\fs24 Hello\\par "
         "World\\tab!\\line end}",
         "Hello\nWorld\t!\nend"},
        {"code page bytes, \\u with its stand-in, surrogate pairs",
         "{\\rtf1\\ansi\\ansicpg1252\\uc1 Caf\\'e9 \\u8364?, \\u-10179?\\u-8704?\\par"
         "{\\uc2 \\u233\\'3f\\'3f} done}",
         "Café €, 😀\né done"},
        {"other code page, destinations and escapes",
         "{\\rtf1\\ansi\\ansicpg1251 {\\*\\generator Writer 1.0;}{\\pict\\pngblip 89504e47}\\'cf\\'f0\\'e8 "
         "\\{braces\\} and \\\\ slash\\~ok}",
         "При {braces} and \\ slash\u00A0ok"},
        {"out-of-range \\u", "{\\rtf1 a\\u-99999?b\\u99999?c}", "a\uFFFDb\uFFFDc"},
        {"lone surrogate", "{\\rtf1 x\\u-10179?y}", "x\uFFFDy"},
        {"empty document", "{\\rtf1}", ""},
        {"unclosed groups end at the file's end", "{\\rtf1 {\\b bold", "bold"},
    };
    for (const Row& row : rows) EXPECT_EQ(DocumentExtractor::rtfToText(row.rtf), row.text) << row.name;
}

}  // namespace
}  // namespace kelvra::test
