#include "domain/markdown/image_detector.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "domain/entities/concept_link.h"
#include "domain/markdown/utf8_scan.h"
#include "shared/base64.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr std::size_t npos = std::string_view::npos;

struct Range {
    std::size_t begin = 0;  // bytes, half-open
    std::size_t end = 0;
};

// One match of a pattern with its capture groups, in bytes.
struct Match {
    Range whole;
    Range first;   // pattern 1: alt text; pattern 2: subtype
    Range second;  // pattern 1: target; pattern 2: payload
};

// "\s": tab, line feed, form feed, carriage return and the separators (Z*).
bool isSpaceAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto cp = utf8::decodeAt(s, i);
    length = cp.length;
    return text::isRegexSpace(cp.value);
}

// Pattern 1: !\[([^\]]*)\]\(([^)\s]+)\)
// At a start "![" the alt text runs to the first "]" after it; backtracking cannot help, as a
// shorter alt text would end before a character that is not "]". Many starts share one "]", so
// the "]" and what follows it are looked at once per "]".
std::vector<Match> markdownImageMatches(std::string_view s) {
    std::vector<Match> out;
    std::size_t pos = 0;
    std::size_t close = npos;         // the first "]" after the last start looked at; npos: not searched
    std::size_t targetEndFor = npos;  // the "]" whose target was scanned last
    std::size_t targetEnd = npos;     // where that target's ")" stands; npos: no target
    while ((pos = s.find("![", pos)) != npos) {
        const std::size_t altBegin = pos + 2;
        if (close == npos || close < altBegin) {
            close = s.find(']', altBegin);
            if (close == npos) break;  // no "]" after this start, so none after any later start
        }
        if (targetEndFor != close) {
            targetEndFor = close;
            targetEnd = npos;
            if (close + 1 < s.size() && s[close + 1] == '(') {
                std::size_t t = close + 2;
                std::size_t len = 1;
                while (t < s.size() && s[t] != ')' && !isSpaceAt(s, t, len)) t += len;
                if (t > close + 2 && t < s.size() && s[t] == ')') targetEnd = t;
            }
        }
        if (targetEnd != npos) {
            out.push_back({{pos, targetEnd + 1}, {altBegin, close}, {close + 2, targetEnd}});
            pos = targetEnd + 1;
        } else {
            pos += 1;
        }
    }
    return out;
}

// Pattern 2: data:image/(png|jpe?g|gif|webp);base64,([A-Za-z0-9+/=]+)
bool isPayloadChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

std::vector<Match> dataUriMatches(std::string_view s) {
    static constexpr std::string_view kHead = "data:image/";
    static constexpr std::string_view kBase64 = ";base64,";
    static constexpr std::string_view kSubtypes[] = {"png", "jpeg", "jpg", "gif", "webp"};
    std::vector<Match> out;
    std::size_t pos = 0;
    while ((pos = s.find(kHead, pos)) != npos) {
        const std::size_t subtype = pos + kHead.size();
        std::size_t subtypeEnd = npos;
        for (std::string_view candidate : kSubtypes) {
            if (s.substr(subtype, candidate.size()) == candidate) {
                subtypeEnd = subtype + candidate.size();
                break;
            }
        }
        if (subtypeEnd != npos && s.substr(subtypeEnd, kBase64.size()) == kBase64) {
            const std::size_t payload = subtypeEnd + kBase64.size();
            std::size_t end = payload;
            while (end < s.size() && isPayloadChar(s[end])) ++end;
            if (end > payload) {
                out.push_back({{pos, end}, {subtype, subtypeEnd}, {payload, end}});
                pos = end;
                continue;
            }
        }
        pos += 1;
    }
    return out;
}

// Pattern 3: https?://[^\s<>"')]+\.(?:png|jpe?g|gif|webp)(?:\?[^\s<>"')]*)?
// Every character of "http://" belongs to the allowed class, so all starts inside one run of
// allowed characters share the run's end and its last image extension. The greedy class backs
// off to that last extension; a "?" right after it takes the rest of the run as the query.
bool isAddressCharAt(std::string_view s, std::size_t i, std::size_t& length) {
    const char c = s[i];
    length = 1;
    if (c == '<' || c == '>' || c == '"' || c == '\'' || c == ')') return false;
    return !isSpaceAt(s, i, length);
}

// The length of the image extension (without its dot) starting at `i` within [i, end), or 0.
std::size_t extensionAt(std::string_view s, std::size_t i, std::size_t end) {
    static constexpr std::string_view kExtensions[] = {"png", "jpeg", "jpg", "gif", "webp"};
    for (std::string_view e : kExtensions)
        if (i + e.size() <= end && s.substr(i, e.size()) == e) return e.size();
    return 0;
}

std::vector<Match> bareAddressMatches(std::string_view s) {
    std::vector<Match> out;
    std::size_t runOrigin = npos;  // the run last measured: [runOrigin, runEnd)
    std::size_t runEnd = 0;
    std::size_t lastDot = npos;  // the dot of the run's last complete extension
    std::size_t lastExtension = 0;
    std::size_t pos = 0;
    while ((pos = s.find("http", pos)) != npos) {
        std::size_t scheme = 0;
        if (s.substr(pos, 8) == "https://") {
            scheme = 8;
        } else if (s.substr(pos, 7) == "http://") {
            scheme = 7;
        } else {
            pos += 1;
            continue;
        }
        const std::size_t body = pos + scheme;
        if (runOrigin == npos || pos >= runEnd || pos < runOrigin) {
            runOrigin = pos;
            runEnd = body;
            std::size_t len = 1;
            while (runEnd < s.size() && isAddressCharAt(s, runEnd, len)) runEnd += len;
            lastDot = npos;
            for (std::size_t k = body; k < runEnd; ++k) {
                if (s[k] != '.') continue;
                if (const std::size_t e = extensionAt(s, k + 1, runEnd)) {
                    lastDot = k;
                    lastExtension = e;
                }
            }
        }
        if (lastDot != npos && lastDot >= body + 1) {
            std::size_t end = lastDot + 1 + lastExtension;
            if (end < runEnd && s[end] == '?') end = runEnd;
            out.push_back({{pos, end}, {}, {}});
            pos = end;
        } else {
            pos += 1;
        }
    }
    return out;
}

// Accepted ranges by start; they never overlap one another.
class Coverage {
public:
    bool overlaps(Range r) const {
        auto after = ranges_.lower_bound(r.end);  // first range starting at or after r's end
        if (after == ranges_.begin()) return false;
        --after;
        return after->second > r.begin;
    }
    void add(Range r) { ranges_.emplace(r.begin, r.end); }

private:
    std::map<std::size_t, std::size_t> ranges_;
};

struct Found {
    DetectedImage image;
    Range range;
};

std::vector<Found> findImages(std::string_view s) {
    std::vector<Found> found;
    Coverage covered;
    for (const Match& m : markdownImageMatches(s)) {
        std::string target(s.substr(m.second.begin, m.second.end - m.second.begin));
        if (!isValidUrlText(target)) continue;
        found.push_back(
            {DetectedImage::markdownImage(std::move(target),
                                          std::string(s.substr(m.first.begin, m.first.end - m.first.begin))),
             m.whole});
        covered.add(m.whole);
    }
    for (const Match& m : dataUriMatches(s)) {
        auto bytes = base64::decodeStrict(s.substr(m.second.begin, m.second.end - m.second.begin));
        if (!bytes || covered.overlaps(m.whole)) continue;
        std::string_view subtype = s.substr(m.first.begin, m.first.end - m.first.begin);
        std::string mime = "image/" + std::string(subtype == "jpg" ? "jpeg" : subtype);
        found.push_back({DetectedImage::base64Image(std::move(*bytes), std::move(mime)), m.whole});
        covered.add(m.whole);
    }
    for (const Match& m : bareAddressMatches(s)) {
        if (covered.overlaps(m.whole)) continue;
        std::string url(s.substr(m.whole.begin, m.whole.end - m.whole.begin));
        if (!isValidUrlText(url)) continue;
        found.push_back({DetectedImage::markdownImage(std::move(url), "Image"), m.whole});
        covered.add(m.whole);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.range.begin < b.range.begin; });
    return found;
}

// Counts user-perceived characters before byte offsets, asked in ascending order.
class GraphemeCounter {
public:
    explicit GraphemeCounter(std::string_view s) : s_(s) {
        ascii_ = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii_) return;
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
        breaks_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !breaks_) {
            breaks_.reset();
            return;
        }
        breaks_->setText(text_, status);
        boundary_ = breaks_->first();
    }
    ~GraphemeCounter() {
        breaks_.reset();
        if (text_) utext_close(text_);
    }
    GraphemeCounter(const GraphemeCounter&) = delete;
    GraphemeCounter& operator=(const GraphemeCounter&) = delete;

    // Clusters that start before byte `b`; `b` never decreases from call to call.
    std::int64_t before(std::size_t b) {
        if (ascii_ || !breaks_) {
            // Every byte starts a cluster except a line feed right after a carriage return.
            for (; scanned_ < b && scanned_ < s_.size(); ++scanned_)
                if (s_[scanned_] == '\n' && scanned_ > 0 && s_[scanned_ - 1] == '\r') ++joined_;
            return static_cast<std::int64_t>(b) - joined_;
        }
        while (boundary_ != icu::BreakIterator::DONE && static_cast<std::size_t>(boundary_) < b) {
            ++count_;
            boundary_ = breaks_->next();
        }
        return count_;
    }

private:
    std::string_view s_;
    bool ascii_ = true;
    UText* text_ = nullptr;
    std::unique_ptr<icu::BreakIterator> breaks_;
    int32_t boundary_ = 0;
    std::int64_t count_ = 0;
    std::size_t scanned_ = 0;
    std::int64_t joined_ = 0;
};

}  // namespace

std::vector<ImageDetector::Detection> ImageDetector::detect(std::string_view text) {
    std::vector<Found> found = findImages(text);
    std::vector<Detection> out;
    if (found.empty()) return out;
    GraphemeCounter counter(text);
    out.reserve(found.size());
    for (Found& f : found) {
        const std::int64_t start = counter.before(f.range.begin);
        const std::int64_t end = counter.before(f.range.end);
        out.push_back({std::move(f.image), start, end - start});
    }
    return out;
}

std::vector<DetectedImage> ImageDetector::detectImages(std::string_view text) {
    std::vector<DetectedImage> out;
    for (Found& f : findImages(text)) out.push_back(std::move(f.image));
    return out;
}

std::vector<ImageDetector::Segment> ImageDetector::split(std::string_view text) {
    std::vector<Found> found = findImages(text);
    std::vector<Segment> out;
    if (found.empty()) {
        out.push_back(Segment::ofText(std::string(text)));
        return out;
    }
    std::size_t cursor = 0;
    for (Found& f : found) {
        if (cursor < f.range.begin)
            out.push_back(Segment::ofText(std::string(text.substr(cursor, f.range.begin - cursor))));
        out.push_back(Segment::ofImage(std::move(f.image)));
        cursor = f.range.end;
    }
    if (cursor < text.size()) out.push_back(Segment::ofText(std::string(text.substr(cursor))));
    return out;
}

std::ostream& operator<<(std::ostream& os, const DetectedImage& image) {
    if (image.kind == DetectedImage::Kind::markdownImage)
        return os << "markdownImage(" << image.url << ", alt \"" << image.alt << "\")";
    return os << "base64Image(" << image.mimeType << ", " << image.data.size() << " bytes)";
}

std::ostream& operator<<(std::ostream& os, const ImageDetector::Detection& detection) {
    return os << detection.image << " at " << detection.offset << "+" << detection.length;
}

std::ostream& operator<<(std::ostream& os, const ImageDetector::Segment& segment) {
    if (segment.kind == ImageDetector::Segment::Kind::image) return os << "image " << segment.image;
    return os << "text \"" << segment.text << "\"";
}

}  // namespace kelvra
