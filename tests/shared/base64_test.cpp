/*
 * Checks that base64 text is decoded only in its strict standard form and that encoded bytes come
 * back unchanged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/base64.h"

namespace kelvra {
namespace {

// No value means the text is refused, which differs from an empty string: empty text decodes to
// zero bytes.
struct DecodeCase {
    const char* text;
    std::optional<std::string> bytes;
};

TEST(Base64, DecodesOnlyStrictStandardText) {
    const DecodeCase cases[] = {
        {"", std::string()},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zm9vYg==", "foob"},
        {"Zg", std::nullopt},  // length not a multiple of
                               // four
        {"Zg=", std::nullopt},
        {"Z===", std::nullopt},      // three padding characters
        {"Zg==Zg==", std::nullopt},  // padding inside
        {"Zm9v\n", std::nullopt},    // nothing is skipped
        {"Zm 9", std::nullopt},
        {"-_8=", std::nullopt},  // the URL-safe alphabet is another alphabet
        {"====", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(base64::decodeStrict(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(Base64, EncodingRoundTripsEveryLength) {
    // The text grows by one byte per round, from 0 to 63, so all three padding forms occur. The
    // first byte added is zero, which must not end the data.
    std::string bytes;
    for (int n = 0; n < 64; ++n) {
        const std::string text = base64::encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64::decodeStrict(text), bytes) << text;
        bytes.push_back(static_cast<char>(n * 37));
    }
}

}  // namespace
}  // namespace kelvra
