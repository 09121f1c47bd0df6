#include "data/services/workspace/workspace_json.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "domain/entities/export_error.h"
#include "domain/entities/import_error.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The clock holds times from 1677-09-21 to 2262-04-11; whole years inside that span are read.
constexpr int kFirstYear = 1678;
constexpr int kLastYear = 2261;

// ---- writing -------------------------------------------------------------------------------

SortedJson linkJson(const ConceptLink& link) {
    SortedJson o = SortedJson::object();
    o["url"] = link.url;
    if (link.title) o["title"] = *link.title;
    if (link.platform) o["platform"] = *link.platform;
    return o;
}

SortedJson nodeJson(const ExportedNode& n) {
    SortedJson o = SortedJson::object();
    o["id"] = n.id.toString();
    if (n.parentId) o["parentId"] = n.parentId->toString();
    o["title"] = n.title;
    if (n.content) o["content"] = *n.content;
    if (n.previewHint) o["previewHint"] = *n.previewHint;
    o["state"] = n.state;
    o["depth"] = n.depth;
    if (n.generationLevel) o["generationLevel"] = *n.generationLevel;
    if (n.icon) o["icon"] = *n.icon;
    if (n.links) {
        SortedJson links = SortedJson::array();
        for (const auto& link : *n.links) links.push_back(linkJson(link));
        o["links"] = std::move(links);
    }
    if (n.videoTutorialURL) o["videoTutorialURL"] = *n.videoTutorialURL;
    if (n.audioNarrationURL) o["audioNarrationURL"] = *n.audioNarrationURL;
    o["createdAt"] = WorkspaceJSON::formatDate(n.createdAt);
    o["updatedAt"] = WorkspaceJSON::formatDate(n.updatedAt);
    return o;
}

SortedJson chatJson(const ExportedChatMessage& m) {
    SortedJson o = SortedJson::object();
    o["id"] = m.id.toString();
    o["nodeId"] = m.nodeId.toString();
    o["role"] = m.role;
    o["content"] = m.content;
    o["createdAt"] = WorkspaceJSON::formatDate(m.createdAt);
    return o;
}

SortedJson noteJson(const ExportedNote& n) {
    SortedJson o = SortedJson::object();
    o["id"] = n.id.toString();
    o["nodeId"] = n.nodeId.toString();
    o["content"] = n.content;
    o["updatedAt"] = WorkspaceJSON::formatDate(n.updatedAt);
    return o;
}

SortedJson mapJson(const ExportedMap& map) {
    SortedJson o = SortedJson::object();
    o["root"] = nodeJson(map.root);
    SortedJson& nodes = o["nodes"] = SortedJson::array();
    for (const auto& n : map.nodes) nodes.push_back(nodeJson(n));
    SortedJson& chat = o["chatMessages"] = SortedJson::array();
    for (const auto& m : map.chatMessages) chat.push_back(chatJson(m));
    SortedJson& notes = o["notes"] = SortedJson::array();
    for (const auto& n : map.notes) notes.push_back(noteJson(n));
    return o;
}

SortedJson documentJson(const WorkspaceExport& doc) {
    SortedJson o = SortedJson::object();
    o["version"] = doc.version;
    o["exportedAt"] = WorkspaceJSON::formatDate(doc.exportedAt);
    o["appVersion"] = doc.appVersion;
    o["metadata"] = {{"totalMaps", doc.metadata.totalMaps}, {"totalNodes", doc.metadata.totalNodes}};
    SortedJson& maps = o["maps"] = SortedJson::array();
    for (const auto& map : doc.maps) maps.push_back(mapJson(map));
    return o;
}

// The printer: the sorted value laid out as the format's writer lays it out.
class Printer {
public:
    std::string take() { return std::move(out_); }

    void value(const SortedJson& v, int indent) {
        switch (v.type()) {
            case SortedJson::value_t::object:
                container(v, indent, '{', '}', true);
                break;
            case SortedJson::value_t::array:
                container(v, indent, '[', ']', false);
                break;
            case SortedJson::value_t::string:
                string(v.get_ref<const std::string&>());
                break;
            case SortedJson::value_t::boolean:
                out_ += v.get<bool>() ? "true" : "false";
                break;
            case SortedJson::value_t::number_integer:
                out_ += std::to_string(v.get<std::int64_t>());
                break;
            case SortedJson::value_t::number_unsigned:
                out_ += std::to_string(v.get<std::uint64_t>());
                break;
            case SortedJson::value_t::number_float:
                out_ += v.dump();
                break;
            default:  // null and the parser's own markers; the records never hold them
                out_ += "null";
                break;
        }
    }

private:
    void container(const SortedJson& v, int indent, char open, char close, bool isObject) {
        out_ += open;
        if (v.empty()) {
            out_ += close;
            return;
        }
        out_ += '\n';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out_ += ",\n";
            first = false;
            out_.append(static_cast<std::size_t>(indent + 2), ' ');
            if (isObject) {
                string(it.key());
                out_ += " : ";
            }
            value(*it, indent + 2);
        }
        out_ += '\n';
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += close;
    }

    void string(const std::string& s) {
        if (text::isValidUtf8(s)) {
            escaped(s);
        } else {
            escaped(text::sanitizeUtf8(s));
        }
    }

    // Quotes, backslashes and control characters escaped; everything else, "/" and characters
    // beyond ASCII included, written as it is.
    void escaped(std::string_view s) {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(s, run, i - run);
            run = i + 1;
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default:
                    out_ += "\\u00";
                    out_ += kHex[c >> 4];
                    out_ += kHex[c & 0xF];
                    break;
            }
        }
        out_.append(s, run, s.size() - run);
        out_ += '"';
    }

    std::string out_;
};

// ---- reading -------------------------------------------------------------------------------

[[noreturn]] void fail(std::string_view what) {
    throw JsonDecodeError(std::string(what));
}

const SortedJson& object(const SortedJson& v) {
    if (!v.is_object()) fail("expected an object");
    return v;
}

const SortedJson& requiredArray(const SortedJson& o, std::string_view key) {
    const SortedJson* v = json::member(o, key);
    if (!v || !v->is_array()) fail("expected an array");
    return *v;
}

TimePoint requiredDate(const SortedJson& o, std::string_view key) {
    auto t = WorkspaceJSON::parseDate(json::required<std::string>(o, key));
    if (!t) fail("expected a date");
    return *t;
}

ConceptLink readLink(const SortedJson& v) {
    object(v);
    ConceptLink link;
    link.url = json::required<std::string>(v, "url");
    if (!isValidUrlText(link.url)) fail("expected an absolute address");
    link.title = json::optionalStrict<std::string>(v, "title");
    link.platform = json::optionalStrict<std::string>(v, "platform");
    return link;
}

ExportedNode readNode(const SortedJson& v) {
    object(v);
    ExportedNode n;
    n.id = json::required<Uuid>(v, "id");
    n.parentId = json::optionalStrict<Uuid>(v, "parentId");
    n.title = json::required<std::string>(v, "title");
    n.content = json::optionalStrict<std::string>(v, "content");
    n.previewHint = json::optionalStrict<std::string>(v, "previewHint");
    n.state = json::required<std::string>(v, "state");
    n.depth = json::required<std::int64_t>(v, "depth");
    n.generationLevel = json::optionalStrict<std::string>(v, "generationLevel");
    n.icon = json::optionalStrict<std::string>(v, "icon");
    if (const SortedJson* links = json::member(v, "links"); links && !links->is_null()) {
        if (!links->is_array()) fail("expected an array of links");
        n.links.emplace();
        n.links->reserve(links->size());
        for (const auto& link : *links) n.links->push_back(readLink(link));
    }
    n.videoTutorialURL = json::optionalStrict<std::string>(v, "videoTutorialURL");
    n.audioNarrationURL = json::optionalStrict<std::string>(v, "audioNarrationURL");
    n.createdAt = requiredDate(v, "createdAt");
    n.updatedAt = requiredDate(v, "updatedAt");
    return n;
}

ExportedChatMessage readChat(const SortedJson& v) {
    object(v);
    return {json::required<Uuid>(v, "id"), json::required<Uuid>(v, "nodeId"),
            json::required<std::string>(v, "role"), json::required<std::string>(v, "content"),
            requiredDate(v, "createdAt")};
}

ExportedNote readNote(const SortedJson& v) {
    object(v);
    return {json::required<Uuid>(v, "id"), json::required<Uuid>(v, "nodeId"),
            json::required<std::string>(v, "content"), requiredDate(v, "updatedAt")};
}

template <class T, class Read>
std::vector<T> readArray(const SortedJson& o, std::string_view key, Read read) {
    const SortedJson& a = requiredArray(o, key);
    std::vector<T> out;
    out.reserve(a.size());
    for (const auto& e : a) out.push_back(read(e));
    return out;
}

ExportedMap readMap(const SortedJson& v) {
    object(v);
    ExportedMap map;
    const SortedJson* root = json::member(v, "root");
    if (!root) fail("missing root");
    map.root = readNode(*root);
    map.nodes = readArray<ExportedNode>(v, "nodes", readNode);
    map.chatMessages = readArray<ExportedChatMessage>(v, "chatMessages", readChat);
    map.notes = readArray<ExportedNote>(v, "notes", readNote);
    return map;
}

WorkspaceExport readDocument(const SortedJson& v) {
    object(v);
    WorkspaceExport doc;
    doc.version = json::required<std::string>(v, "version");
    doc.exportedAt = requiredDate(v, "exportedAt");
    doc.appVersion = json::required<std::string>(v, "appVersion");
    const SortedJson* metadata = json::member(v, "metadata");
    if (!metadata) fail("missing metadata");
    object(*metadata);
    doc.metadata.totalMaps = json::required<std::int64_t>(*metadata, "totalMaps");
    doc.metadata.totalNodes = json::required<std::int64_t>(*metadata, "totalNodes");
    doc.maps = readArray<ExportedMap>(v, "maps", readMap);
    return doc;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string WorkspaceJSON::formatDate(TimePoint time) {
    return formatIso8601(time, /*fractionalSeconds=*/false);
}

std::optional<TimePoint> WorkspaceJSON::parseDate(std::string_view text) {
    // Exactly "YYYY-MM-DDTHH:MM:SSZ": no fraction, no offset, no lower-case designators.
    if (text.size() != 20 || text[19] != 'Z') return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!isDigit(text[i])) return std::nullopt;
    }
    const int year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    if (year < kFirstYear || year > kLastYear) return std::nullopt;
    return parseIso8601(text);
}

std::string WorkspaceJSON::encode(const WorkspaceExport& document) {
    try {
        Printer printer;
        printer.value(documentJson(document), 0);
        std::string out = printer.take();
        out += '\n';
        return out;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw ExportError::encodingFailed();
    }
}

WorkspaceExport WorkspaceJSON::decode(std::string_view bytes) {
    auto root = json::parseBoundedJson(bytes, {.maxDepth = kMaxNesting, .maxBytes = kMaxDocumentBytes});
    if (!root) throw ImportError::malformed();
    try {
        return readDocument(*root);
    } catch (const JsonDecodeError&) {
        throw ImportError::malformed();
    } catch (const SortedJson::exception&) {
        throw ImportError::malformed();
    }
}

}  // namespace kelvra
