/*
 * Turns web links into JSON and back, and hashes them so that they can serve as keys in unordered
 * containers. Reading a list passes each element through the single-link reader, which accepts a
 * link only once its address has passed the text check. Writing makes no such check, so a link
 * built in code with a malformed address is written but refused when read back.
 */
#include "domain/entities/concept_link.h"

#include <cctype>
#include <cstring>

#include "domain/entities/json_coding.h"

namespace kelvra {

namespace {

bool isHex(unsigned char c) {
    return std::isxdigit(c) != 0;
}

bool isAllowedUrlByte(unsigned char c) {
    if (c >= 0x80) return true;  // characters beyond ASCII (encoded when sent)
    if (std::isalnum(c)) return true;
    // strchr counts the terminating zero as part of the string it searches, so without the second
    // test a zero byte would be accepted.
    return std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr && c != '\0';
}

void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

bool isValidUrlText(const std::string& text) {
    if (text.empty()) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (!std::isalpha(s[0])) return false;
    std::size_t i = 1;
    while (i < n && (std::isalnum(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
    if (i >= n || s[i] != ':') return false;
    ++i;
    if (i >= n) return false;  // a scheme alone addresses nothing
    for (; i < n; ++i) {
        if (!isAllowedUrlByte(s[i])) return false;
        if (s[i] == '%') {
            // Both digits must lie inside the text: in "a:%4" i is 2 and n is 4, so the escape is
            // refused before s[4] is read; "a:%41" has n = 5 and passes.
            if (i + 2 >= n || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        }
    }
    return true;
}

Json ConceptLink::toJson() const {
    Json o = Json::object();
    o["url"] = url;
    if (title) o["title"] = *title;
    if (platform) o["platform"] = *platform;
    return o;
}

ConceptLink ConceptLink::fromJson(const Json& object) {
    coding::requireObject(object, "ConceptLink");
    ConceptLink link;
    link.url = json::required<std::string>(object, "url");
    if (!isValidUrlText(link.url)) throw JsonDecodeError("invalid URL string for key \"url\"");
    link.title = json::optionalStrict<std::string>(object, "title");
    link.platform = json::optionalStrict<std::string>(object, "platform");
    return link;
}

Json ConceptLink::listToJson(const std::vector<ConceptLink>& links) {
    Json a = Json::array();
    for (const auto& l : links) a.push_back(l.toJson());
    return a;
}

std::vector<ConceptLink> ConceptLink::listFromJson(const Json& array) {
    if (!array.is_array()) throw JsonDecodeError("expected a JSON array of links");
    std::vector<ConceptLink> out;
    out.reserve(array.size());
    for (const auto& e : array) out.push_back(fromJson(e));
    return out;
}

}  // namespace kelvra

// Uses the same three fields as the defaulted equality, so equal links get equal hashes.
std::size_t std::hash<kelvra::ConceptLink>::operator()(const kelvra::ConceptLink& link) const noexcept {
    std::size_t seed = std::hash<std::string>{}(link.url);
    for (const auto* part : {&link.title, &link.platform}) {
        if (*part) {
            kelvra::combine(seed, 1);
            kelvra::combine(seed, std::hash<std::string>{}(**part));
        } else {
            kelvra::combine(seed, 0);
        }
    }
    return seed;
}
