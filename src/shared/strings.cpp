#include "shared/strings.h"

#include <utility>

namespace kelvra::strings {

void removeAll(std::string& s, std::string_view needle) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(needle, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        pos = hit + needle.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace kelvra::strings
