#pragma once

// Where prompt template files come from. The program reads the files compiled into it
// (BundledPromptResources in the data layer); tests hand in their own source to leave a file out
// or replace its bytes.

#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

class PromptResourceSource {
public:
    virtual ~PromptResourceSource() = default;
    // The bytes of the resource `name` with extension `extension` ("json"), or nothing when
    // there is no such resource or it cannot be read.
    virtual std::optional<std::string> read(std::string_view name, std::string_view extension) const = 0;
};

}  // namespace kelvra
