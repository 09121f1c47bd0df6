#pragma once

// Why a workspace document could not be imported. Carries no user text of its own: the commands
// that import turn each case into their own message. `what()` is a short description for logs.

#include <exception>
#include <string>

namespace kelvra {

class ImportError : public std::exception {
public:
    enum class Kind { newerVersion, malformed };

    // `found` is the document's version text as written, `supported` the version this build reads.
    static ImportError newerVersion(std::string found, std::string supported);
    // Not a workspace document: not JSON, a member missing or of the wrong type, an identifier,
    // date or address in a wrong form, or outside the size and nesting bounds.
    static ImportError malformed();

    Kind kind() const { return kind_; }
    const std::string& found() const { return found_; }          // newerVersion
    const std::string& supported() const { return supported_; }  // newerVersion

    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ImportError& a, const ImportError& b) {
        return a.kind_ == b.kind_ && a.found_ == b.found_ && a.supported_ == b.supported_;
    }

private:
    explicit ImportError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string found_;
    std::string supported_;
    std::string description_;
};

}  // namespace kelvra
