// A picked document's text: chunking 20 MB of mixed-script text with CR LF line ends (fed in
// 64 KiB blocks, as the plain-text reader hands them over), and reading a 300-page PDF.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/documents/document_extractor.h"
#include "data/documents/text_chunker.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

std::string mixedScriptText(std::size_t bytes) {
    const std::vector<std::string> sentences = {"Plant cells hold chloroplasts. ",
                                                "Клетки растений содержат хлоропласты. ",
                                                "植物细胞含有叶绿体。",
                                                "الخلايا النباتية تحتوي على البلاستيدات الخضراء. ",
                                                "Zellen wachsen e\u0301norm! ",
                                                "🌱🧬 Why? ",
                                                "Las células vegetales tienen pared celular\r\n"};
    std::string out;
    out.reserve(bytes + 64);
    for (std::size_t i = 0; out.size() < bytes; ++i) out += sentences[i % sentences.size()];
    return out;
}

void BM_Chunk20MBMixedScript(benchmark::State& state) {
    const std::string text = mixedScriptText(20u << 20);
    std::size_t chunks = 0;
    for (auto _ : state) {
        TextChunker chunker(1000, 150);
        chunks = 0;
        for (std::size_t at = 0; at < text.size(); at += 65536) {
            chunks += chunker.add(std::string_view(text).substr(at, 65536)).size();
        }
        chunks += chunker.finish().size();
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Chunk20MBMixedScript)->Unit(benchmark::kMillisecond)->Iterations(3);

// A PDF of `pages` pages, each with a few lines of text in a base font, written by hand.
fs::path writePdf(std::size_t pages) {
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t p = 0; p < pages; ++p) {
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
            ">> /Contents " +
            std::to_string(5 + 2 * p) + " 0 R >>");
        std::ostringstream content;
        content << "BT /F1 11 Tf 72 720 Td 14 TL";
        for (int line = 0; line < 40; ++line)
            content << " (Page " << p + 1 << " line " << line << ": plant cells hold chloroplasts.) Tj T*";
        content << " ET";
        const std::string stream = content.str();
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                          "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    const fs::path path = fs::temp_directory_path() / "kelvra-bench-300-pages.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
}

void BM_Extract300PagePdf(benchmark::State& state) {
    const fs::path path = writePdf(300);
    std::size_t blocks = 0;
    for (auto _ : state) {
        blocks = 0;
        DocumentExtractor::streamPDF(path, [&](std::string) { ++blocks; }, {});
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["pages with text"] = static_cast<double>(blocks);
    fs::remove(path);
}
BENCHMARK(BM_Extract300PagePdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
