#include "shared/json_read.h"

namespace kelvra::json {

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
    Json out = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (out.is_discarded()) return std::nullopt;
    return out;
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
