#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kelvra::digest {

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

// The SHA-256 of bytes that come in pieces: the same digest as sha256Hex of them all at once.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything given so far, as 64 lower-case hex digits; the object then starts
    // over empty.
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelvra::digest
