// The chunker: where windows are cut, what the last chunk keeps, that every split makes
// progress, and the chunk stream's errors and cancellation.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "data/documents/text_chunker.h"
#include "domain/entities/document_extract_error.h"
#include "shared/text.h"

namespace kelvra::test {
namespace {

// Feeds the text as one block. add() returns the chunks that are already complete, and the tail it
// holds back comes out only through finish(), so finish() has to come last.
std::vector<std::string> chunkAll(const std::string& text, std::size_t target = 1000,
                                  std::size_t overlap = 150) {
    TextChunker chunker(target, overlap);
    std::vector<std::string> out = chunker.add(text);
    for (auto& c : chunker.finish()) out.push_back(std::move(c));
    return out;
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(TextChunker, HowManyChunksALengthGives) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t minChunks, maxChunks;
    };
    // Three bytes in UTF-8, so 1,149 of them are 3,447 bytes; a chunker that counted bytes or code
    // points would cut this text too early.
    const std::string e = "e\u0301";  // one character of two code points
    // Fewer than 40 characters after trimming give no chunk. A cut needs target plus overlap,
    // 1,000 + 150: at 1,150 characters the first chunk takes 1,000 and the rest starts at 850,
    // leaving 300 for the second.
    const std::vector<Row> rows = {
        {"empty", "", 0, 0},
        {"39 characters", std::string(39, 'a'), 0, 0},
        {"39 after trimming", "  \n" + std::string(39, 'a') + "\r\n\t ", 0, 0},
        {"40 characters", std::string(40, 'a'), 1, 1},
        {"1,149 characters", std::string(1149, 'a'), 1, 1},
        {"1,149 combined characters", repeat(e, 1149), 1, 1},
        {"1,150 characters", std::string(1150, 'a'), 2, 2},
        {"1,150 combined characters", repeat(e, 1150), 2, 2},
    };
    for (const Row& row : rows) {
        const auto chunks = chunkAll(row.text);
        EXPECT_GE(chunks.size(), row.minChunks) << row.name;
        EXPECT_LE(chunks.size(), row.maxChunks) << row.name;
    }
    EXPECT_EQ(chunkAll(std::string(1149, 'a')), std::vector<std::string>{std::string(1149, 'a')})
        << "a short document is one chunk, whole";
}

TEST(TextChunker, WhereAWindowIsCut) {
    struct Row {
        const char* name;
        std::string text;
        std::string chunk;
        std::string rest;
    };
    // The full stop is character 700 and stays in the chunk, so the cut falls right after it.
    const std::string fullStopAt700 = std::string(699, 'a') + "." + std::string(500, 'b');
    const std::string noBoundary(1200, 'x');
    // Lines of nine letters ending in CR LF: ten characters each, and no boundary among them.
    const std::string crlf = repeat("abcdefghi\r\n", 120);
    const std::string blank = std::string(1000, ' ') + std::string(200, 'z');
    const std::string question = std::string(400, 'q') + "?" + std::string(700, 'r');
    const std::string lineFeed = std::string(300, 'l') + "\n" + std::string(800, 'm');
    const std::vector<Row> rows = {
        {"last full stop at 700", fullStopAt700, fullStopAt700.substr(0, 700), fullStopAt700.substr(550)},
        {"no boundary: the window's end", noBoundary, std::string(1000, 'x'), noBoundary.substr(850)},
        {"CR LF is no boundary", crlf, text::trimmed(repeat("abcdefghi\r\n", 100)),
         repeat("abcdefghi\r\n", 120).substr(85 * 11)},
        {"a blank window gives an empty chunk", blank, "", blank.substr(850)},
        {"question mark", question, question.substr(0, 401), question.substr(251)},
        {"line feed", lineFeed, std::string(300, 'l'), lineFeed.substr(151)},
    };
    for (const Row& row : rows) {
        const auto [chunk, rest] = TextChunker::splitWindow(row.text, 1000, 150);
        EXPECT_EQ(chunk, row.chunk) << row.name;
        EXPECT_EQ(rest, row.rest) << row.name;
    }
}

TEST(TextChunker, EverySplitMakesProgress) {
    // The window's only boundary lies within its first 150 characters.
    const std::string early = std::string(100, 'a') + "." + std::string(1100, 'b');
    // A cut after the stop, at 101, less the overlap of 150 would not move forward at all, so that
    // boundary is passed over.
    const auto [chunk, rest] = TextChunker::splitWindow(early, 1000, 150);
    EXPECT_EQ(chunk, early.substr(0, 1000)) << "cut at the window's end";
    EXPECT_EQ(rest, early.substr(850));

    // A full stop every 900 characters puts each cut's stop at 149 in the next window.
    std::string text;
    while (text.size() < 5000) text += std::string(899, 'w') + ".";
    // The first cut is at 900 and the next window starts at 750, so the same stop is its 150th
    // character. Cutting there would start again at 750 for ever; the cut goes to 1,750 instead.
    const auto chunks = chunkAll(text);
    ASSERT_GE(chunks.size(), 5u);
    // The upper limit catches a chunker that moves on, but only by tiny steps.
    EXPECT_LE(chunks.size(), 12u);
    for (const auto& c : chunks) EXPECT_FALSE(c.empty());
    EXPECT_EQ(chunks.back().back(), '.');
}

TEST(TextChunker, BlocksJoinWithoutSeparatorAndACharacterMayStraddleThem) {
    TextChunker chunker(1000, 150);
    // Nothing comes out yet: 504 characters here and 1,008 after the second block are both below
    // the 1,150 that a cut needs.
    EXPECT_TRUE(chunker.add(std::string(500, 'a') + "end\r").empty());
    EXPECT_TRUE(chunker.add("\nnext" + std::string(500, 'b')).empty());
    const auto tail = chunker.finish();
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(text::graphemeCount(tail[0]), 500u + 3 + 1 + 4 + 500)
        << "CR and LF from two blocks are one character";
    EXPECT_NE(tail[0].find("end\r\nnext"), std::string::npos);
}

TEST(TextChunkStream, ChunksThenTheBlockStreamsError) {
    TextStream blocks = TextStream::start([](const TextStream::Yield& yield, std::stop_token) {
        // Enough for one chunk of 1,000; the 350 characters from 850 on are held back. The second
        // next() must then throw rather than deliver them as a last chunk.
        yield(std::string(1200, 'a'));
        throw DocumentExtractError(DocumentExtractError::Kind::noTextLayer);
    });
    TextStream chunks = chunkStream(std::move(blocks), 1000, 150);
    auto first = chunks.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::string(1000, 'a'));
    try {
        chunks.next();
        FAIL() << "the reader's error must reach the chunks' consumer";
    } catch (const DocumentExtractError& e) {
        EXPECT_EQ(e.kind(), DocumentExtractError::Kind::noTextLayer);
    }
}

TEST(TextChunkStream, DroppingTheChunksStopsTheReader) {
    // Owned jointly by the test and the reader's lambda, so the flag lives as long as either uses
    // it.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    {
        TextStream blocks =
            TextStream::start([stopped](const TextStream::Yield& yield, std::stop_token stop) {
                while (!stop.stop_requested()) yield(std::string(100, 'x'));
                *stopped = true;
            });
        TextStream chunks = chunkStream(std::move(blocks), 1000, 150);
        // One chunk needs at least twelve blocks of 100, so the reader is certainly running when
        // the scope ends. Its loop ends only on a stop request, which has to travel from the chunk
        // stream to the block stream.
        ASSERT_TRUE(chunks.next());
    }  // both threads joined here, or this test hangs
    EXPECT_TRUE(*stopped);
}

}  // namespace
}  // namespace kelvra::test
