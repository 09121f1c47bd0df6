#pragma once

// The market's people in the fake backend, as the course tests meet them: a buyer, and an author
// who sells under a shop handle. Both sign in with "pw".

#include <fstream>
#include <iterator>
#include <string>

#include "support/fake_backend_server.h"
#include "support/golden.h"

namespace kelvra::test {

inline constexpr const char* kMarketBuyer = "buyer@example.com";
inline constexpr const char* kMarketAuthor = "author@example.com";
inline constexpr const char* kMarketAuthorHandle = "ann_teaches";

inline void addMarketPeople(FakeBackendServer& backend) {
    FakeAccount buyer;
    buyer.email = kMarketBuyer;
    buyer.password = "pw";
    backend.addAccount(buyer);
    FakeAccount author;
    author.email = kMarketAuthor;
    author.password = "pw";
    author.firstName = "Ann";
    author.surname = "Teaches";
    author.handle = kMarketAuthorHandle;
    backend.addAccount(author);
}

// A whole exported workspace (two concepts), as a course's payload.
inline std::string goldenWorkspacePayload() {
    std::ifstream in(goldenFile("workspace", "photosynthesis_workspace.json"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kelvra::test
