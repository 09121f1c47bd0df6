/*
 * Turns workspace documents into JSON text and back, in each direction either whole or one map at
 * a time. Whole writing builds a sorted JSON tree and prints it; StreamWriter sends the records
 * straight through LayoutWriter, which follows the same layout. Whole reading parses a tree and
 * converts it with the read functions; streamed reading feeds parser events to DocumentReader,
 * which builds the tree of one map, passes it through the same readMap and hands the result on.
 * Bad data raises JsonDecodeError inside, which becomes ImportError::malformed before it reaches
 * the caller. A StreamWriter needs its calls in order: constructor, the maps, then finish.
 */
#include "data/services/workspace/workspace_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <istream>
#include <streambuf>
#include <utility>
#include <vector>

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

// An unset optional leaves out its key instead of writing null. The order of the assignments has
// no effect on the text, because the value sorts its keys; writeNode has to keep that order by
// hand.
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
    // A list that is set but empty still gives `"links" : []`; an unset one drops the key.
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
    // The assignment returns the element stored in `o`, so the loop fills the array in place. It
    // also makes the key exist when there are no entries, which matters because the reader rejects
    // a map without its arrays.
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
    // The library reads a braced list of pairs that each start with a string as an object, so this
    // is an object with two members and not an array of arrays.
    o["metadata"] = {{"totalMaps", doc.metadata.totalMaps}, {"totalNodes", doc.metadata.totalNodes}};
    SortedJson& maps = o["maps"] = SortedJson::array();
    for (const auto& map : doc.maps) maps.push_back(mapJson(map));
    return o;
}

// Quotes, backslashes and control characters escaped; everything else, "/" and characters
// beyond ASCII included, written as it is.
void appendEscaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Bytes that need no escape are gathered into a run and copied together when an escape or the
    // end is reached. For a"b the run "a" is copied at i = 1, the run then starts at 2, and the
    // append after the loop adds "b".
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Where char is signed, the bytes of a character beyond ASCII are negative and would count
        // as below 0x20; the cast keeps them out of the escapes.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
                break;
        }
    }
    out.append(s, run, s.size() - run);
    out += '"';
}

// A string value; text that is not valid UTF-8 has U+FFFD in place of its broken sequences.
void appendString(std::string& out, std::string_view s) {
    // appendEscaped passes bytes beyond ASCII through as they are, so broken sequences have to be
    // replaced before it runs. Testing first spares valid text the repair.
    if (text::isValidUtf8(s)) {
        appendEscaped(out, s);
    } else {
        appendEscaped(out, text::sanitizeUtf8(s));
    }
}

// The printer: the sorted value laid out as the format's writer lays it out.
class Printer {
public:
    std::string take() { return std::move(out_); }

    // Calls container for objects and arrays, which calls back here for their contents. `indent`
    // is the column of the line the value starts on; it is used for nested lines and the closing
    // bracket, and the value itself starts without any padding.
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
            // Array iterators have no key, and asking one for it makes the library throw, hence
            // the flag.
            if (isObject) {
                string(it.key());
                out_ += " : ";
            }
            value(*it, indent + 2);
        }
        // The closing bracket goes back to the column of the line that opened the container: with
        // indent 2 the members stand at column 4 and the bracket at column 2.
        out_ += '\n';
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += close;
    }

    void string(const std::string& s) { appendString(out_, s); }

    std::string out_;
};

// Lays values out as the printer does, written as they come: each member or element on a line
// of its own, indented two spaces a level, "key" : value, empty containers closed at once. It
// may start inside containers opened earlier (a document written in pieces).
class LayoutWriter {
public:
    // `depth` containers are open already (the outer ones holding members); the innermost holds
    // none yet when `innermostEmpty`.
    explicit LayoutWriter(std::string& out, std::size_t depth = 0, bool innermostEmpty = true) : out_(out) {
        // The outer containers are marked as non-empty because they hold the next one. Depth 2
        // with a non-empty innermost gives {false, false}, so the next item begins with a comma
        // and is indented four spaces.
        for (std::size_t i = 0; i < depth; ++i) empty_.push_back(i + 1 == depth && innermostEmpty);
    }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // Must be followed by exactly one value. The flag keeps that value, or its opening bracket, on
    // the line of the key, and item() clears it.
    void key(std::string_view name) {
        item();
        appendString(out_, name);
        out_ += " : ";
        afterKey_ = true;
    }
    void string(std::string_view value) {
        item();
        appendString(out_, value);
    }
    void integer(std::int64_t value) {
        item();
        out_ += std::to_string(value);
    }
    void member(std::string_view name, std::string_view value) {
        key(name);
        string(value);
    }
    // A std::string converts equally well to string_view and to optional<std::string>, so without
    // this overload such a call would be ambiguous.
    void member(std::string_view name, const std::string& value) { member(name, std::string_view(value)); }
    // An unset value writes neither key nor separator, which matches the members nodeJson and
    // linkJson leave out.
    void member(std::string_view name, const std::optional<std::string>& value) {
        if (value) member(name, *value);
    }

private:
    // Before a value: unless it follows its key, the separator and the indent of its line.
    void item() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        // With no container open this is the outermost value, which gets no line break or indent
        // before it.
        if (empty_.empty()) return;
        out_ += empty_.back() ? "\n" : ",\n";
        empty_.back() = false;
        out_.append(2 * empty_.size(), ' ');
    }
    void open(char bracket) {
        // Has to come before the push: the bracket is placed by the parent's depth, and the parent
        // is marked as holding something. Afterwards item() would act on the new container.
        item();
        out_ += bracket;
        empty_.push_back(true);
    }
    void close(char bracket) {
        // Needs an open container. The entry is read and then popped, so that the size used below
        // is the parent's depth and the bracket lines up with the line that opened it.
        const bool wasEmpty = empty_.back();
        empty_.pop_back();
        if (!wasEmpty) {
            out_ += '\n';
            out_.append(2 * empty_.size(), ' ');
        }
        out_ += bracket;
    }

    std::string& out_;
    std::vector<bool> empty_;  // per open container: nothing written in it yet
    bool afterKey_ = false;
};

// The records in the layout of the printer, members in the order of their keys.
void writeNode(LayoutWriter& w, const ExportedNode& n) {
    w.beginObject();
    w.member("audioNarrationURL", n.audioNarrationURL);
    w.member("content", n.content);
    w.member("createdAt", WorkspaceJSON::formatDate(n.createdAt));
    w.key("depth");
    w.integer(n.depth);
    w.member("generationLevel", n.generationLevel);
    w.member("icon", n.icon);
    w.member("id", n.id.toString());
    if (n.links) {
        w.key("links");
        w.beginArray();
        for (const ConceptLink& link : *n.links) {
            w.beginObject();
            w.member("platform", link.platform);
            w.member("title", link.title);
            w.member("url", link.url);
            w.endObject();
        }
        w.endArray();
    }
    if (n.parentId) w.member("parentId", n.parentId->toString());
    w.member("previewHint", n.previewHint);
    w.member("state", n.state);
    w.member("title", n.title);
    w.member("updatedAt", WorkspaceJSON::formatDate(n.updatedAt));
    w.member("videoTutorialURL", n.videoTutorialURL);
    w.endObject();
}

void writeMap(LayoutWriter& w, const ExportedMap& map) {
    w.beginObject();
    w.key("chatMessages");
    w.beginArray();
    for (const ExportedChatMessage& m : map.chatMessages) {
        w.beginObject();
        w.member("content", m.content);
        w.member("createdAt", WorkspaceJSON::formatDate(m.createdAt));
        w.member("id", m.id.toString());
        w.member("nodeId", m.nodeId.toString());
        w.member("role", m.role);
        w.endObject();
    }
    w.endArray();
    w.key("nodes");
    w.beginArray();
    for (const ExportedNode& n : map.nodes) writeNode(w, n);
    w.endArray();
    w.key("notes");
    w.beginArray();
    for (const ExportedNote& n : map.notes) {
        w.beginObject();
        w.member("content", n.content);
        w.member("id", n.id.toString());
        w.member("nodeId", n.nodeId.toString());
        w.member("updatedAt", WorkspaceJSON::formatDate(n.updatedAt));
        w.endObject();
    }
    w.endArray();
    // In key order the root follows the nodes, chat turns and notes. Reading does not depend on
    // this, since readMap looks members up by name in a value that is already complete.
    w.key("root");
    writeNode(w, map.root);
    w.endObject();
}

// ---- reading -------------------------------------------------------------------------------

[[noreturn]] void fail(std::string_view what) {
    // The message does not reach the importing caller: the handlers that catch this exception
    // throw ImportError::malformed() without it.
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

// One date in another form fails the record that holds it and so the whole decode.
// "2024-05-01T10:00:00Z" passes, while "2024-05-01T10:00:00.5Z" is refused by parseDate.
TimePoint requiredDate(const SortedJson& o, std::string_view key) {
    auto t = WorkspaceJSON::parseDate(json::required<std::string>(o, key));
    if (!t) fail("expected a date");
    return *t;
}

ConceptLink readLink(const SortedJson& v) {
    object(v);
    ConceptLink link;
    link.url = json::required<std::string>(v, "url");
    // One link that fails this test rejects the whole document; links are not dropped singly.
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
    // A missing key and an explicit null both leave the list unset, while an empty array gives a
    // list that is set and empty. Another type is an error.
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

// All or nothing: an exception from `read` on one element leaves no partial vector. A missing key
// fails in requiredArray, but an empty array is fine.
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

// The document's members but its maps.
WorkspaceJSON::Head readHead(const SortedJson& v) {
    object(v);
    WorkspaceJSON::Head head;
    head.version = json::required<std::string>(v, "version");
    head.exportedAt = requiredDate(v, "exportedAt");
    head.appVersion = json::required<std::string>(v, "appVersion");
    const SortedJson* metadata = json::member(v, "metadata");
    if (!metadata) fail("missing metadata");
    object(*metadata);
    head.metadata.totalMaps = json::required<std::int64_t>(*metadata, "totalMaps");
    head.metadata.totalNodes = json::required<std::int64_t>(*metadata, "totalNodes");
    return head;
}

WorkspaceExport readDocument(const SortedJson& v) {
    WorkspaceJSON::Head head = readHead(v);
    WorkspaceExport doc;
    doc.version = std::move(head.version);
    doc.exportedAt = head.exportedAt;
    doc.appVersion = std::move(head.appVersion);
    doc.metadata = head.metadata;
    doc.maps = readArray<ExportedMap>(v, "maps", readMap);
    return doc;
}

// ---- reading a map at a time ---------------------------------------------------------------

// The parser's input: the source's pieces through a buffer of its own.
class SourceBuffer final : public std::streambuf {
public:
    // Keeps a reference to the source, which must outlive the buffer; decodeStreamed holds both
    // for the length of the parse.
    explicit SourceBuffer(const WorkspaceJSON::Source& source) : source_(source), buffer_(kPiece) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // The result is capped at the capacity, so a source that reports more than it was offered
        // cannot move the end of the readable range past the buffer.
        const std::size_t n = std::min(source_(buffer_.data(), buffer_.size()), buffer_.size());
        // Zero means the end of the input, so a source must not return it merely because no bytes
        // are ready yet.
        if (n == 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 16;
    const WorkspaceJSON::Source& source_;
    std::vector<char> buffer_;
};

// Builds the values of the document's known members, and each element of its maps in turn, from
// the parser's events; other members are passed over unbuilt. Each map is read (readMap) and
// handed on as soon as it is closed, then dropped.
class DocumentReader final : public nlohmann::json_sax<SortedJson> {
public:
    explicit DocumentReader(const std::function<void(ExportedMap&&)>& onMap) : onMap_(onMap) {}

    // A handler that returns false stops the parse, and sax_parse then returns false itself, which
    // decodeStreamed reports as a malformed document.
    bool null() override { return scalar(SortedJson(nullptr)); }
    bool boolean(bool v) override { return scalar(SortedJson(v)); }
    bool number_integer(number_integer_t v) override { return scalar(SortedJson(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(SortedJson(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(SortedJson(v)); }
    bool string(string_t& v) override { return scalar(SortedJson(std::move(v))); }
    bool binary(binary_t&) override { return false; }  // JSON text has none
    bool start_object(std::size_t) override { return open(SortedJson::object()); }
    bool start_array(std::size_t) override { return open(SortedJson::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (skipped_ > 0) return true;
        // Inside a value being built, the key waits in its frame until add() stores the value
        // under it. With no frame open, a key at level 1 names a member of the document itself.
        if (!frames_.empty()) {
            frames_.back().key = std::move(k);
        } else if (level_ == 1) {
            member_ = std::move(k);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // The parser's exception is dropped here; a syntax error shows up as a false result and
        // not as a throw.
        return false;
    }

    // The document's members but its maps, once the whole text was read.
    WorkspaceJSON::Head head() const {
        // This is known once the parse is over, as are missing head members. Maps may have gone to
        // onMap_ by then, so its owner must be able to discard them if decoding fails.
        if (!sawMaps_) fail("expected an array");
        return readHead(head_);
    }

private:
    struct Frame {
        SortedJson value;
        std::string key;  // of the next member (objects)
    };

    static bool isHeadMember(const std::string& key) {
        return key == "version" || key == "exportedAt" || key == "appVersion" || key == "metadata";
    }

    bool scalar(SortedJson v) {
        if (skipped_ > 0) return true;
        if (!frames_.empty()) return add(std::move(v));
        if (level_ == 1) {
            // A scalar under another unknown name is accepted and dropped below, as unknown
            // containers are passed over in open().
            if (member_ == "maps") return false;  // the maps are an array
            if (isHeadMember(member_)) head_[member_] = std::move(v);
            return true;
        }
        return false;  // a document that is no object, or a map that is none
    }

    bool open(SortedJson container) {
        // Counted before the test, and in skipped members too, so unknown content cannot nest
        // deeper than the rest. In a document the object is level 1, the array of maps level 2 and
        // a map level 3.
        if (++level_ > WorkspaceJSON::kMaxNesting) return false;
        if (skipped_ > 0) {
            ++skipped_;
        } else if (!frames_.empty() || level_ == 3) {
            // Inside a value being built, or a map (the third level is only ever the maps').
            frames_.push_back({std::move(container), {}});
        } else if (level_ == 1) {
            if (!container.is_object()) return false;
        } else if (member_ == "maps") {
            // A second "maps" member is refused, since the elements of the first were already
            // handed on and cannot be replaced.
            if (!container.is_array() || sawMaps_) return false;
            sawMaps_ = true;
            inMaps_ = true;
        } else if (isHeadMember(member_)) {
            frames_.push_back({std::move(container), {}});
        } else {
            // From here until this container closes, events just move the counters. For a member
            // holding {"y": []} the count goes 1, 2, 1, 0, and normal reading resumes at 0.
            skipped_ = 1;
        }
        return true;
    }

    bool close() {
        --level_;
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        if (frames_.empty()) {
            // No frame was open, so either the array of maps has ended (level now 1) or the
            // document itself has (level now 0).
            if (level_ == 1) inMaps_ = false;
            return true;
        }
        // The value is moved out first because the pop destroys its frame. If a frame remains, it
        // is the parent, and add() puts the value into it.
        SortedJson value = std::move(frames_.back().value);
        frames_.pop_back();
        if (!frames_.empty()) return add(std::move(value));
        // The outermost value is complete. While the array of maps is open it is a map; otherwise
        // it is a head member, stored under the name still held in member_.
        if (inMaps_) {
            ExportedMap map;
            try {
                map = readMap(value);
            } catch (const JsonDecodeError&) {
                // Translated at this point because the handler around sax_parse in decodeStreamed
                // catches the library's exceptions but not JsonDecodeError.
                throw ImportError::malformed();
            } catch (const SortedJson::exception&) {
                throw ImportError::malformed();
            }
            // Frees the JSON tree before the callback runs, so the tree and whatever the callback
            // allocates need not be in memory together. The callback is also outside the try
            // above, so its own exceptions are not translated there.
            value = SortedJson();
            onMap_(std::move(map));
        } else {
            head_[member_] = std::move(value);
        }
        return true;
    }

    bool add(SortedJson v) {
        // Needs an open frame, which both callers check. In an object a repeated key replaces the
        // earlier value.
        Frame& top = frames_.back();
        if (top.value.is_array()) {
            top.value.push_back(std::move(v));
        } else {
            top.value[top.key] = std::move(v);
        }
        return true;
    }

    // Held by reference, so the function must outlive the reader.
    const std::function<void(ExportedMap&&)>& onMap_;
    std::size_t level_ = 0;    // arrays and objects open
    std::size_t skipped_ = 0;  // of those, open in a member passed over
    // The containers being built, outermost first. It is empty between two maps and between two
    // members of the document.
    std::vector<Frame> frames_;
    std::string member_;  // the document's member being read
    SortedJson head_ = SortedJson::object();
    // Stays set after the array has closed, to detect a second or a missing one, whereas inMaps_
    // holds just while the array is open.
    bool sawMaps_ = false;
    bool inMaps_ = false;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Written without a fraction because parseDate refuses one; a time therefore comes back without
// its sub-second part.
std::string WorkspaceJSON::formatDate(TimePoint time) {
    return formatIso8601(time, /*fractionalSeconds=*/false);
}

std::optional<TimePoint> WorkspaceJSON::parseDate(std::string_view text) {
    // Exactly "YYYY-MM-DDTHH:MM:SSZ": no fraction, no offset, no lower-case designators.
    if (text.size() != 20 || text[19] != 'Z') return std::nullopt;
    // The year is checked before the conversion, since a year outside the clock's span could not
    // be held by a TimePoint. The digits are tested first so that the sum below is a real number;
    // the other fields are left to parseIso8601.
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
        // bad_alloc is itself a std::exception, so without this earlier handler running out of
        // memory would be reported as an encoding failure.
        throw;
    } catch (const std::exception&) {
        throw ExportError::encodingFailed();
    }
}

// Sends the opening of the document to the sink at once and leaves the object and its array of
// maps open; the text is not valid JSON until finish has run. Sorted keys suit this, as "metadata"
// comes after "maps" and its counts are not known earlier.
WorkspaceJSON::StreamWriter::StreamWriter(Sink sink, TimePoint exportedAt, std::string_view appVersion)
    : sink_(std::move(sink)) {
    std::string head;
    LayoutWriter w(head);
    w.beginObject();
    w.member("appVersion", appVersion);
    w.member("exportedAt", formatDate(exportedAt));
    w.key("maps");
    w.beginArray();
    sink_(head);
}

void WorkspaceJSON::StreamWriter::map(const ExportedMap& map) {
    std::string text;
    // Inside the document's object and its array of maps.
    LayoutWriter w(text, 2, maps_ == 0);
    try {
        writeMap(w, map);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw ExportError::encodingFailed();
    }
    // The sink gets a map when its text is complete, so a failure in writeMap leaves no
    // half-written map in the output. The counters move after the sink has returned, so a sink
    // that throws does not add to them.
    sink_(text);
    ++maps_;
    nodes_ += static_cast<std::int64_t>(map.nodes.size()) + 1;
}

// Call once, after the last map. With no maps the array closes on its own line as [], and the
// totals are 0.
void WorkspaceJSON::StreamWriter::finish() {
    std::string tail;
    LayoutWriter w(tail, 2, maps_ == 0);
    w.endArray();
    w.key("metadata");
    w.beginObject();
    w.key("totalMaps");
    w.integer(maps_);
    w.key("totalNodes");
    w.integer(nodes_);
    w.endObject();
    w.member("version", WorkspaceExport::kFormatVersion);
    w.endObject();
    tail += '\n';
    sink_(tail);
}

WorkspaceJSON::Head WorkspaceJSON::decodeStreamed(const Source& source,
                                                  const std::function<void(ExportedMap&&)>& onMap) {
    SourceBuffer buffer(source);
    std::istream input(&buffer);
    DocumentReader reader(onMap);
    bool parsed = false;
    try {
        // By default the library also refuses text after the document's closing bracket. Maps
        // reach onMap during this call, ahead of the verdict on the rest of the text.
        parsed = SortedJson::sax_parse(input, &reader);
    } catch (const SortedJson::exception&) {
        throw ImportError::malformed();
    }
    if (!parsed) throw ImportError::malformed();
    try {
        return reader.head();
    } catch (const JsonDecodeError&) {
        throw ImportError::malformed();
    } catch (const SortedJson::exception&) {
        throw ImportError::malformed();
    }
}

WorkspaceJSON::Source WorkspaceJSON::sourceOf(std::string_view bytes) {
    // The function keeps a view, so the bytes must outlive it, and its position, so it reads them
    // through once. For 100000 bytes and a capacity of 65536 the calls return 65536, 34464 and
    // then 0.
    return [bytes, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
        const std::size_t n = std::min(capacity, bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    };
}

WorkspaceExport WorkspaceJSON::decode(std::string_view bytes) {
    // The nesting limit is the one DocumentReader::open applies, so both ways of reading accept
    // the same depth.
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
