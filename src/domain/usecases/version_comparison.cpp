#include "domain/usecases/version_comparison.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "shared/task.h"

namespace kelvra {
namespace {

std::vector<std::string_view> splitLines(const std::optional<std::string>& text) {
    std::vector<std::string_view> lines;
    if (!text || text->empty()) return lines;
    std::string_view rest(*text);
    while (true) {
        const auto lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, lf));
        rest.remove_prefix(lf + 1);
    }
    return lines;
}

}  // namespace

// The table of common-subsequence lengths L (n+1 rows, m+1 columns) is filled row by row but only
// two rows are kept; what the walk back needs of it is, per cell, whether L[i][j-1] >= L[i-1][j],
// one bit. Lines are compared through small integer codes, so each cell costs one integer
// comparison. The walk back from the end matches equal lines first, which makes a shared tail
// match line for line; that tail is taken off before the table is filled.
std::vector<DiffLine> VersionDiffer::diff(const std::optional<std::string>& oldText,
                                          const std::optional<std::string>& newText, std::stop_token stop) {
    const std::vector<std::string_view> a = splitLines(oldText);
    const std::vector<std::string_view> b = splitLines(newText);

    std::unordered_map<std::string_view, std::uint32_t> codes;
    codes.reserve(a.size() + b.size());
    auto encode = [&](const std::vector<std::string_view>& lines) {
        std::vector<std::uint32_t> out;
        out.reserve(lines.size());
        for (auto line : lines)
            out.push_back(codes.emplace(line, static_cast<std::uint32_t>(codes.size())).first->second);
        return out;
    };
    const std::vector<std::uint32_t> ca = encode(a);
    const std::vector<std::uint32_t> cb = encode(b);

    std::size_t n = a.size();
    std::size_t m = b.size();
    std::size_t tail = 0;
    while (tail < n && tail < m && ca[n - 1 - tail] == cb[m - 1 - tail]) ++tail;
    n -= tail;
    m -= tail;

    // bits[i * (m + 1) + j], for 1 <= i <= n and 1 <= j <= m.
    const std::size_t width = m + 1;
    std::vector<std::uint64_t> bits(((n + 1) * width + 63) / 64, 0);
    auto setBit = [&](std::size_t i, std::size_t j) {
        const std::size_t k = i * width + j;
        bits[k >> 6] |= std::uint64_t(1) << (k & 63);
    };
    auto bit = [&](std::size_t i, std::size_t j) {
        const std::size_t k = i * width + j;
        return (bits[k >> 6] >> (k & 63)) & 1;
    };

    std::vector<std::uint32_t> previous(width, 0);
    std::vector<std::uint32_t> current(width, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        if ((i & 63) == 0) throwIfCancelled(stop);
        current[0] = 0;
        const std::uint32_t ai = ca[i - 1];
        for (std::size_t j = 1; j <= m; ++j) {
            const std::uint32_t left = current[j - 1];
            const std::uint32_t up = previous[j];
            if (left >= up) setBit(i, j);
            current[j] = ai == cb[j - 1] ? previous[j - 1] + 1 : std::max(left, up);
        }
        std::swap(previous, current);
    }
    throwIfCancelled(stop);

    std::vector<DiffLine> out;
    out.reserve(n + m + tail);
    for (std::size_t k = 0; k < tail; ++k) {
        out.push_back({Uuid(), DiffLineType::same, std::string(a[a.size() - 1 - k])});
    }
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && ca[i - 1] == cb[j - 1]) {
            out.push_back({Uuid(), DiffLineType::same, std::string(a[i - 1])});
            --i;
            --j;
        } else if (j > 0 && (i == 0 || bit(i, j))) {
            out.push_back({Uuid(), DiffLineType::added, std::string(b[j - 1])});
            --j;
        } else {
            out.push_back({Uuid(), DiffLineType::removed, std::string(a[i - 1])});
            --i;
        }
    }
    std::reverse(out.begin(), out.end());
    for (auto& line : out) line.id = Uuid::random();
    return out;
}

}  // namespace kelvra
