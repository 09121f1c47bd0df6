#pragma once

#include <map>
#include <string>

#include "domain/prompts/prompt_resource_source.h"

namespace kelvra {

// Resources held in memory under "name.extension": the tests' stand-in for the resources compiled
// into the application, which never makes one.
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
