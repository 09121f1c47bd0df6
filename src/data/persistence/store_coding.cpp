/*
 * Turns media fields, string lists, links and board settings into compact JSON text for store
 * columns and back. The decoders parse, check the shape and then build the value; text that fails
 * on the way gives an empty value, so one damaged column does not stop its row from loading. Media
 * passes through NodeMediaData: of() takes the fields from a node, encodeMediaData writes them,
 * decodeMediaData reads them with the small readers below, and applyTo() puts them back.
 */
#include "data/persistence/store_coding.h"

#include "shared/json_read.h"

namespace kelvra {

namespace {

// An optional text member: absent or null reads as absent, another type fails.
bool readOptionalText(const Json& object, std::string_view key, std::optional<std::string>& out) {
    const Json* v = json::member(object, key);
    // Success without touching out, so the caller's default stands.
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

// The address may be absent, but one that is present must pass isValidUrlText, or decodeMediaData
// gives up the whole record.
bool readUrl(const Json& object, std::string_view key, std::optional<std::string>& out) {
    if (!readOptionalText(object, key, out)) return false;
    return !out || isValidUrlText(*out);
}

// Absent or null keeps the status the caller set. A text that names no MediaStatus fails instead
// of falling back to none.
bool readStatus(const Json& object, std::string_view key, MediaStatus& out) {
    const Json* v = json::member(object, key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    auto status = enumFromString<MediaStatus>(v->get_ref<const std::string&>());
    if (!status) return false;
    out = *status;
    return true;
}

// Only JSON true or false is accepted; the number 1 or the text "true" fails.
bool readFlag(const Json& object, std::string_view key, bool& out) {
    const Json* v = json::member(object, key);
    if (!v || v->is_null()) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

}  // namespace

// A new media field has to be added here, in applyTo and in both media coders, or it is lost
// between a save and the next load.
NodeMediaData NodeMediaData::of(const NodeInfo& n) {
    NodeMediaData m;
    m.videoTutorialURL = n.videoTutorialURL;
    m.videoJobID = n.videoJobID;
    m.videoStatus = n.videoStatus;
    m.videoComposeOptions = n.videoComposeOptions;
    m.videoTrailer = n.videoTrailer;
    m.audioNarrationURL = n.audioNarrationURL;
    m.audioJobID = n.audioJobID;
    m.audioStatus = n.audioStatus;
    m.includeInCourse = n.includeInCourse;
    m.wantVideo = n.wantVideo;
    m.wantAudio = n.wantAudio;
    return m;
}

// Overwrites every media field, so applying an empty record clears the node's addresses, jobs and
// options and sets its three flags to false.
void NodeMediaData::applyTo(NodeInfo& n) const {
    n.videoTutorialURL = videoTutorialURL;
    n.videoJobID = videoJobID;
    n.videoStatus = videoStatus;
    n.videoComposeOptions = videoComposeOptions;
    n.videoTrailer = videoTrailer;
    n.audioNarrationURL = audioNarrationURL;
    n.audioJobID = audioJobID;
    n.audioStatus = audioStatus;
    n.includeInCourse = includeInCourse;
    n.wantVideo = wantVideo;
    n.wantAudio = wantAudio;
}

// The schema's partial indexes extract videoStatus and videoTutorialURL from the stored media text
// by these key names, so renaming one here means changing the index and decodeMediaData too.
std::string encodeMediaData(const NodeMediaData& m) {
    Json o = Json::object();
    if (m.videoTutorialURL) o["videoTutorialURL"] = *m.videoTutorialURL;
    if (m.videoJobID) o["videoJobID"] = *m.videoJobID;
    o["videoStatus"] = std::string(toString(m.videoStatus));
    if (m.videoComposeOptions) o["videoComposeOptions"] = m.videoComposeOptions->toJson();
    if (m.videoTrailer) o["videoTrailer"] = *m.videoTrailer;
    if (m.audioNarrationURL) o["audioNarrationURL"] = *m.audioNarrationURL;
    if (m.audioJobID) o["audioJobID"] = *m.audioJobID;
    o["audioStatus"] = std::string(toString(m.audioStatus));
    o["includeInCourse"] = m.includeInCourse;
    o["wantVideo"] = m.wantVideo;
    o["wantAudio"] = m.wantAudio;
    return json::dumpCompact(o);
}

NodeMediaData decodeMediaData(std::optional<std::string_view> text) {
    if (!text) return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object()) return {};
    const Json& o = *parsed;
    NodeMediaData m;
    m.includeInCourse = true;  // a stored object without the key counts as included
    // The chain stops at the first bad member, when m may already be partly filled; that is why a
    // failure returns a fresh value and not m.
    bool ok =
        readUrl(o, "videoTutorialURL", m.videoTutorialURL) &&
        readOptionalText(o, "videoJobID", m.videoJobID) && readStatus(o, "videoStatus", m.videoStatus) &&
        readOptionalText(o, "videoTrailer", m.videoTrailer) &&
        readUrl(o, "audioNarrationURL", m.audioNarrationURL) &&
        readOptionalText(o, "audioJobID", m.audioJobID) && readStatus(o, "audioStatus", m.audioStatus) &&
        readFlag(o, "includeInCourse", m.includeInCourse) && readFlag(o, "wantVideo", m.wantVideo) &&
        readFlag(o, "wantAudio", m.wantAudio);
    if (!ok) return {};
    // Read apart from the chain because fromJson reports bad options by throwing, not by returning
    // false.
    if (const Json* v = json::member(o, "videoComposeOptions"); v && !v->is_null()) {
        if (!v->is_object()) return {};
        try {
            m.videoComposeOptions = VideoComposeOptions::fromJson(*v);
        } catch (const std::exception&) {
            return {};  // options that fail to decode fail this media record alone: it reads as empty
        }
    }
    return m;
}

std::string encodeStringList(const std::vector<std::string>& list) {
    if (list.empty()) return "[]";
    Json a = Json::array();
    for (const auto& s : list) a.push_back(s);
    return json::dumpCompact(a);
}

std::vector<std::string> decodeStringList(std::optional<std::string_view> text) {
    // The text written for an empty list is recognised without parsing it.
    if (!text || *text == "[]") return {};
    auto parsed = json::parse(*text);
    if (!parsed) return {};
    return json::as<std::vector<std::string>>(*parsed).value_or(std::vector<std::string>{});
}

std::string encodeIdList(const std::vector<Uuid>& ids) {
    // The texts are hexadecimal digits and hyphens: nothing to escape.
    std::string out;
    // Two brackets, then 39 per identifier: 36 characters of UUID text, two quotes and a comma.
    // Three identifiers reserve 119 and use 118, as the first has no comma.
    out.reserve(2 + ids.size() * 39);
    out += '[';
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += '"';
        out += ids[i].toString();
        out += '"';
    }
    out += ']';
    return out;
}

std::optional<std::string> encodeLinks(const std::vector<ConceptLink>& links) {
    if (links.empty()) return std::nullopt;
    try {
        return json::dumpCompact(ConceptLink::listToJson(links));
    } catch (...) {
        // links that cannot be encoded are stored as none; the concept itself is kept
        return std::nullopt;
    }
}

std::vector<ConceptLink> decodeLinks(std::optional<std::string_view> text) {
    if (!text) return {};
    auto parsed = json::parse(*text);
    // Text that is not JSON ends here, while JSON of the wrong shape makes listFromJson throw
    // below; both give an empty list.
    if (!parsed) return {};
    try {
        return ConceptLink::listFromJson(*parsed);
    } catch (...) {
        // unreadable stored links read as none; the concept itself still loads
        return {};
    }
}

std::optional<std::string> encodeBoardConfig(const std::optional<BoardConfig>& config) {
    if (!config) return std::nullopt;
    // Conversion and dump are both inside the try, so a failure in either does not reach the
    // caller's write.
    try {
        return json::dumpCompact(config->toJson());
    } catch (...) {
        // a configuration that cannot be encoded is stored as none (the board's defaults)
        return std::nullopt;
    }
}

std::optional<BoardConfig> decodeBoardConfig(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    auto parsed = json::parse(*text);
    // Valid JSON that is not an object, such as null or an array, is turned away before fromJson
    // sees it.
    if (!parsed || !parsed->is_object()) return std::nullopt;
    try {
        return BoardConfig::fromJson(*parsed);
    } catch (const std::exception&) {
        return std::nullopt;  // undecodable (bad video options included): the board follows the globals
    }
}

}  // namespace kelvra
