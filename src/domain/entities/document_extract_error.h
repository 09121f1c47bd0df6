#pragma once

#include <exception>

namespace kelvra {

// Why a document gave no text.
class DocumentExtractError : public std::exception {
public:
    enum class Kind {
        noTextLayer,  // a PDF whose pages hold no text (scanned), or no pages at all
        unreadable,   // the file cannot be opened or parsed
    };
    explicit DocumentExtractError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override {
        return kind_ == Kind::noTextLayer ? "This PDF has no text layer (is it scanned?)."
                                          : "Couldn't read this document.";
    }
    friend bool operator==(const DocumentExtractError& a, const DocumentExtractError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

}  // namespace kelvra
