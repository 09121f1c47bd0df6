/*
 * Keeps resources in a map keyed by name and extension, which can start as a copy of the
 * compiled-in table and then be changed entry by entry.
 */
#include "data/services/prompts/in_memory_prompt_resources.h"

#include "data/services/prompts/bundled_prompt_files.h"

namespace kelvra {

InMemoryPromptResources InMemoryPromptResources::copyOfBundled() {
    InMemoryPromptResources out;
    for (const auto* f = prompts_detail::kBundledPromptFiles; f->name != nullptr; ++f) {
        out.put(f->name, "json", std::string(reinterpret_cast<const char*>(f->data), f->size));
    }
    return out;
}

void InMemoryPromptResources::put(const std::string& name, const std::string& extension, std::string bytes) {
    // Replaces the bytes already held under the same key.
    files_[name + "." + extension] = std::move(bytes);
}

void InMemoryPromptResources::remove(const std::string& name, const std::string& extension) {
    // Removing an absent key does nothing.
    files_.erase(name + "." + extension);
}

std::optional<std::string> InMemoryPromptResources::read(std::string_view name,
                                                         std::string_view extension) const {
    // The key must be joined exactly as put() joins it: "root-v1" and "json" give "root-v1.json".
    std::string key(name);
    key += '.';
    key += extension;
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

}  // namespace kelvra
