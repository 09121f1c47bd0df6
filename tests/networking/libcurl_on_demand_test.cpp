#include <gtest/gtest.h>

#include <string>

#include "data/libcurl/libcurl_on_demand.h"
#include "data/networking/networking.h"

namespace kelvra {
namespace {

// libcurl is opened by its first use: a file that is not there, or one without libcurl's
// functions, is refused with the reason; the system's libcurl has every function called.
TEST(LibcurlOnDemandTest, AProbeSaysWhyALibraryWillNotDo) {
    struct Case {
        const char* file;
        const char* reason;  // part of the answer; empty: the library will do
    };
    const Case cases[] = {
        {"libkelvra-not-installed.so", "libkelvra-not-installed.so"},
        {"libz.so.1", "libz.so.1 has no curl_global_init"},
        {libcurl::libraryFile(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string answer = libcurl::probe(c.file);
        if (*c.reason) {
            EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
        } else {
            EXPECT_EQ(answer, "");
        }
    }
}

// An address check is the first use in a process that has made no request: it opens libcurl and
// answers as before.
TEST(LibcurlOnDemandTest, AnAddressCheckOpensTheLibrary) {
    EXPECT_TRUE(Networking::allowsCredentials("https://api.example.com/v1"));
    EXPECT_FALSE(Networking::allowsCredentials("http://api.example.com/v1"));
    EXPECT_EQ(libcurl::failure(), "");
    EXPECT_EQ(libcurl::withFailure("Could not start the HTTP client"), "Could not start the HTTP client");
}

}  // namespace
}  // namespace kelvra
