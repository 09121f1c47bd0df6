#pragma once

// Where prompt template files come from. The program reads the files compiled into it;
// tests hand in their own source to leave a file out or replace its bytes.

#include <map>
#include <memory>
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

// The template files compiled into the program from resources/prompts.
class BundledPromptResources final : public PromptResourceSource {
public:
    std::optional<std::string> read(std::string_view name, std::string_view extension) const override;
    static const BundledPromptResources& shared();
};

// Resources held in memory under "name.extension"; for tests and tools.
class InMemoryPromptResources final : public PromptResourceSource {
public:
    InMemoryPromptResources() = default;
    // A copy of every compiled-in file, to be changed by the caller.
    static InMemoryPromptResources copyOfBundled();

    void put(const std::string& name, const std::string& extension, std::string bytes);
    void remove(const std::string& name, const std::string& extension);
    std::optional<std::string> read(std::string_view name, std::string_view extension) const override;

private:
    std::map<std::string, std::string, std::less<>> files_;
};

}  // namespace kelvra
