/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call or piece by piece through a
 * context that Sha256 keeps in its hidden State. Both ways end in the same hex conversion.
 */
#include "data/digest/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace kelvra::digest {

namespace {

std::string hex(const unsigned char* digest, unsigned int length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: 0xAF gives 'a' (10), then 'f' (15).
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hex(digest, length);
}

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    State() {
        // A throwing constructor never reaches the destructor, so the context is freed here;
        // freeing null does nothing.
        if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context);
            throw std::bad_alloc();
        }
    }
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest, &length);
    // A finalized context takes no more data until it is initialized again, which lets the object
    // be reused.
    EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
    return hex(digest, length);
}

}  // namespace kelvra::digest
