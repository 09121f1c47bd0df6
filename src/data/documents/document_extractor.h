#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "domain/entities/document_extract_error.h"
#include "shared/text_stream.h"

namespace kelvra {

namespace pdf {
class PdfTools;
}

// Reads a picked document's text as a stream of blocks: plain text (and Markdown, and any
// unknown type) in slices of 64 KiB, RTF through a reader of our own in slices of 65,536
// characters, PDF page by page. Only regular files are read.
namespace DocumentExtractor {

// Bytes of plain text read at once; characters of RTF text handed over at once.
inline constexpr std::size_t kPlainSlice = 65536;
inline constexpr std::size_t kRtfSlice = 65536;
// The largest RTF file read (it is converted whole), and the deepest group nesting accepted.
inline constexpr std::uintmax_t kMaxRtfBytes = 64u << 20;
inline constexpr std::size_t kMaxRtfDepth = 512;

using Yield = std::function<void(std::string)>;

// The blocks of the document at `path`, the reader chosen by its lower-cased extension ("rtf",
// "pdf"; anything else is plain text). Ends with DocumentExtractError when the document cannot
// be read. A PDF is read by `pdfTools` (none: the PDF module beside the executable).
TextStream extractBlocks(const std::filesystem::path& path,
                         std::shared_ptr<pdf::PdfTools> pdfTools = nullptr);
// The document's chunks: extractBlocks cut by chunkStream.
TextStream chunks(const std::filesystem::path& path, std::size_t target, std::size_t overlap,
                  std::shared_ptr<pdf::PdfTools> pdfTools = nullptr);

// The readers, each handing its blocks to `yield`; they throw DocumentExtractError.
// UTF-8, a character cut by a slice carried into the next, invalid bytes as U+FFFD.
void streamPlainText(const std::filesystem::path& path, const Yield& yield);
// Groups, \par, \line, \tab, \uN with \ucN, \'hh in the \ansicpg code page; skipped
// destinations (\*, fonttbl, colortbl, stylesheet, info, pict, …).
void streamRTF(const std::filesystem::path& path, const Yield& yield);
// Each page's text that is not blank, untrimmed; a stop before a page ends the reading quietly.
// Read by `tools` (the PDF module); when the module cannot be opened, DocumentExtractError
// readerMissing. The form without tools uses the module beside the executable.
void streamPDF(const std::filesystem::path& path, const Yield& yield, std::stop_token stop,
               pdf::PdfTools& tools);
void streamPDF(const std::filesystem::path& path, const Yield& yield, std::stop_token stop);

// The plain text of an RTF document.
std::string rtfToText(std::string_view rtf);

}  // namespace DocumentExtractor

}  // namespace kelvra
