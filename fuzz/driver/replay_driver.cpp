// Stands in for libFuzzer where it is not available: feeds the target every file named on the
// command line (or found in a named folder), then mutations of them made by a fixed-seed
// generator, so a run is the same every time. Arguments: "-runs=N" (mutations, default 1000) and
// files or folders. Any other "-flag" is ignored, so libFuzzer command lines work unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void runOne(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One random change: a byte flipped, inserted or removed, a stretch repeated, the input cut, or
// a piece of another seed spliced in.
std::string mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937& rng) {
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t(0) : std::size_t(rng() % n); };
    static const char kInteresting[] = "{}[]\":,\\u0000\n\r\xff\xc3\xed\xa0\x80{{#if}}/---";
    for (int steps = 1 + int(pick(4)); steps > 0; --steps) {
        switch (pick(7)) {
            case 0:
                if (!input.empty()) input[pick(input.size())] ^= char(1 << pick(8));
                break;
            case 1:
                input.insert(input.begin() + std::ptrdiff_t(pick(input.size() + 1)),
                             kInteresting[pick(sizeof kInteresting - 1)]);
                break;
            case 2:
                if (!input.empty()) input.erase(pick(input.size()), 1);
                break;
            case 3:
                if (!input.empty() && input.size() < 100000) {
                    const std::size_t at = pick(input.size());
                    const std::size_t len = 1 + pick(std::min<std::size_t>(64, input.size() - at));
                    const std::string piece = input.substr(at, len);
                    for (std::size_t k = pick(50); k > 0; --k) input.insert(at, piece);
                }
                break;
            case 4:
                input.resize(pick(input.size() + 1));
                break;
            case 5:
                if (!seeds.empty()) {
                    const std::string& other = seeds[pick(seeds.size())];
                    const std::size_t from = pick(other.size() + 1);
                    input.insert(pick(input.size() + 1), other.substr(from, pick(other.size() - from + 1)));
                }
                break;
            default:
                input.insert(pick(input.size() + 1), std::string(pick(400), kInteresting[pick(4)]));
                break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 1000;
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-runs=", 0) == 0) {
            runs = std::strtol(arg.c_str() + 6, nullptr, 10);
            continue;
        }
        if (arg.rfind("-", 0) == 0) continue;
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
                if (entry.is_regular_file(ec)) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) seeds.push_back(readFile(f));
        } else {
            seeds.push_back(readFile(arg));
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    for (const auto& seed : seeds) runOne(seed);
    std::mt19937 rng(20261214);
    for (long n = 0; n < runs; ++n) runOne(mutate(seeds[rng() % seeds.size()], seeds, rng));
    std::printf("%zu seeds and %ld mutations ran\n", seeds.size(), runs);
    return 0;
}
