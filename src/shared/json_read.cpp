#include "shared/json_read.h"

#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvra::json {

namespace {

// Builds an ordered value from parser events in linear time. The library's own builder looks
// every new key up in the ordered map, which is a linear search: a wide object cost the square
// of its width. Here each open object keeps a hash index of its keys; a repeated key replaces
// the earlier value in its place, as the library's builder does.
class OrderedBuilder final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool v) override { return add(Json(v)); }
    bool number_integer(number_integer_t v) override { return add(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return add(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return add(Json(v)); }
    bool string(string_t& v) override { return add(Json(std::move(v))); }
    bool binary(binary_t& v) override { return add(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override {
        frames_.push_back(Frame{Json::object(), {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        frames_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        frames_.push_back(Frame{Json::array(), {}, {}});
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failed_ = true;
        return false;
    }

    std::optional<Json> result() {
        if (failed_ || !frames_.empty() || !done_) return std::nullopt;
        return std::move(root_);
    }

private:
    struct Frame {
        Json value;
        std::string key;                                  // of the next member (objects)
        std::unordered_map<std::string, std::size_t> at;  // where each key's member is (objects)
    };

    bool add(Json v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            done_ = true;
            return true;
        }
        Frame& top = frames_.back();
        if (top.value.is_array()) {
            top.value.get_ref<Json::array_t&>().push_back(std::move(v));
            return true;
        }
        auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
            top.value.get_ref<Json::object_t&>());
        if (auto it = top.at.find(top.key); it != top.at.end()) {
            members[it->second].second = std::move(v);
        } else {
            top.at.emplace(top.key, members.size());
            members.emplace_back(std::move(top.key), std::move(v));
        }
        return true;
    }
    bool close() {
        Json done = std::move(frames_.back().value);
        frames_.pop_back();
        return add(std::move(done));
    }

    std::vector<Frame> frames_;
    Json root_;
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace

bool withinJsonLimits(std::string_view text, const JsonLimits& limits) {
    if (text.size() > limits.maxBytes) return false;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limits.maxDepth) return false;
                break;
            case ']':
            case '}':
                // An unbalanced closer makes the text invalid; the parser reports it.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

std::optional<SortedJson> parseBoundedJson(std::string_view text, const JsonLimits& limits) {
    if (!withinJsonLimits(text, limits)) return std::nullopt;
    SortedJson out = SortedJson::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (out.is_discarded()) return std::nullopt;
    return out;
}

std::optional<Json> parse(std::string_view text) {
    if (!withinJsonLimits(
            text, {.maxDepth = JsonLimits{}.maxDepth, .maxBytes = std::numeric_limits<std::size_t>::max()}))
        return std::nullopt;
    OrderedBuilder builder;
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // the parser's own refusal of the text: not JSON
    }
    return builder.result();
}

std::string dumpCompact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dumpPretty(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json sortedKeys(const Json& value) {
    if (value.is_object()) {
        std::vector<std::string> keys;
        keys.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        Json out = Json::object();
        for (const auto& k : keys) out[k] = sortedKeys(value.at(k));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& e : value) out.push_back(sortedKeys(e));
        return out;
    }
    return value;
}

}  // namespace kelvra::json
