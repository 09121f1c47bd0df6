#pragma once

// Conversions between the records and the JSON text kept in store columns. Reads are lenient:
// an absent or unreadable text gives the empty value and never fails the read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/board_config.h"
#include "domain/entities/concept_link.h"
#include "domain/entities/media_options.h"
#include "domain/entities/node_info.h"

namespace kelvra {

// A node's media fields, kept together as one JSON text.
struct NodeMediaData {
    std::optional<std::string> videoTutorialURL;
    std::optional<std::string> videoJobID;
    MediaStatus videoStatus = MediaStatus::none;
    std::optional<VideoComposeOptions> videoComposeOptions;
    std::optional<std::string> videoTrailer;
    std::optional<std::string> audioNarrationURL;
    std::optional<std::string> audioJobID;
    MediaStatus audioStatus = MediaStatus::none;
    // The empty value (nothing to decode) has every flag false; a stored object that lacks
    // "includeInCourse" reads it as true.
    bool includeInCourse = false;
    bool wantVideo = false;
    bool wantAudio = false;

    friend bool operator==(const NodeMediaData&, const NodeMediaData&) = default;

    static NodeMediaData of(const NodeInfo& node);
    void applyTo(NodeInfo& node) const;
};

// Compact JSON; optional fields only when present.
std::string encodeMediaData(const NodeMediaData& media);
// The empty NodeMediaData for an absent text or any decoding failure (no field-by-field
// recovery).
NodeMediaData decodeMediaData(std::optional<std::string_view> text);

// A JSON array of texts ("[]" for an empty list).
std::string encodeStringList(const std::vector<std::string>& list);
// Empty for an absent text or anything but a JSON array of strings.
std::vector<std::string> decodeStringList(std::optional<std::string_view> text);

// A JSON array of the identifiers' stored texts, for one statement over many rows
// ("... WHERE nodeId IN (SELECT value FROM json_each(?1))").
std::string encodeIdList(const std::vector<Uuid>& ids);

// Nothing for an empty list (the column is cleared).
std::optional<std::string> encodeLinks(const std::vector<ConceptLink>& links);
// Empty for an absent or undecodable text; one bad element empties the whole list.
std::vector<ConceptLink> decodeLinks(std::optional<std::string_view> text);

std::optional<std::string> encodeBoardConfig(const std::optional<BoardConfig>& config);
// Nothing for an absent or undecodable text.
std::optional<BoardConfig> decodeBoardConfig(std::optional<std::string_view> text);

}  // namespace kelvra
