#pragma once

#include <exception>

namespace kelvra {

// Why a document gave no text.
class DocumentExtractError : public std::exception {
public:
    enum class Kind {
        noTextLayer,    // a PDF whose pages hold no text (scanned), or no pages at all
        unreadable,     // the file cannot be opened or parsed
        readerMissing,  // the application's PDF reader could not be loaded
    };
    explicit DocumentExtractError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override {
        switch (kind_) {
            case Kind::noTextLayer:
                return "This PDF has no text layer (is it scanned?).";
            case Kind::readerMissing:
                return "Couldn't read this PDF: the PDF reader of this installation could not be loaded.";
            case Kind::unreadable:
                break;
        }
        return "Couldn't read this document.";
    }
    friend bool operator==(const DocumentExtractError& a, const DocumentExtractError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

}  // namespace kelvra
