#pragma once

// The one coder of the workspace document; nothing else writes or reads the format.
//
// Written form: UTF-8 JSON, one member or element per line, nested levels indented by two
// spaces, `"key" : value`, the keys of every object in ascending byte order, "/" never escaped,
// characters beyond ASCII written as they are, absent values left out (never null), dates as
// "YYYY-MM-DDTHH:MM:SSZ" in UTC with any fraction of a second dropped, identifiers in upper case.
//
// Reading is strict: every required member present with its JSON type (null counts as missing),
// optional members absent or null or of their type, dates only in the written form, identifiers
// 8-4-4-4-12 hexadecimal in either case, link addresses absolute (isValidUrlText). Members no
// record declares are ignored. Text longer than kMaxDocumentBytes or nested deeper than
// kMaxNesting is refused before any value is built.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/services/workspace/workspace_export.h"
#include "shared/date_time.h"

namespace kelvra {

class WorkspaceJSON {
public:
    WorkspaceJSON() = delete;

    static constexpr std::size_t kMaxDocumentBytes = std::size_t{256} * 1024 * 1024;
    static constexpr std::size_t kMaxNesting = 256;

    // The document's bytes. Texts that are not valid UTF-8 are written with U+FFFD in place of
    // the broken sequences. Throws ExportError::encodingFailed when the document cannot be made.
    static std::string encode(const WorkspaceExport& document);
    // Throws ImportError::malformed for anything that is not such a document.
    static WorkspaceExport decode(std::string_view bytes);

    // The written form of a date, and its reading (nothing for any other text, and for dates the
    // clock cannot hold).
    static std::string formatDate(TimePoint time);
    static std::optional<TimePoint> parseDate(std::string_view text);

    // Receives a document's text piece by piece, in order.
    using Sink = std::function<void(std::string_view piece)>;
    // Gives a document's text piece by piece, in order: fills at most `capacity` bytes of
    // `buffer` and answers how many, 0 at the end of the text. What it throws passes on.
    using Source = std::function<std::size_t(char* buffer, std::size_t capacity)>;

    // The members of a document besides its maps.
    struct Head {
        std::string version;
        TimePoint exportedAt{};
        std::string appVersion;
        ExportMetadata metadata;
    };

    // Reads a document as decode() reads it, a map at a time: `onMap` gets each map once its text
    // is read, in document order, and the other members come back when the document ends. Holds
    // no more than the map being read, whatever the document's length (which the source bounds);
    // text nested deeper than kMaxNesting is refused. Throws ImportError::malformed, possibly
    // after some maps were given; what the source or `onMap` throw passes on unchanged.
    static Head decodeStreamed(const Source& source, const std::function<void(ExportedMap&&)>& onMap);
    // The source of text held in memory.
    static Source sourceOf(std::string_view bytes);

    // Writes a document a map at a time, byte for byte as encode() writes the document of the
    // same maps: the head on creation, each map as it is given, the counts and the end on
    // finish(). Holds no more than the map being written.
    class StreamWriter {
    public:
        StreamWriter(Sink sink, TimePoint exportedAt, std::string_view appVersion);
        StreamWriter(const StreamWriter&) = delete;
        StreamWriter& operator=(const StreamWriter&) = delete;

        void map(const ExportedMap& map);
        // Writes the counts of the maps given and ends the document.
        void finish();
        std::int64_t mapCount() const { return maps_; }

    private:
        Sink sink_;
        std::int64_t maps_ = 0;
        std::int64_t nodes_ = 0;
    };
};

}  // namespace kelvra
