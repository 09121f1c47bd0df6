/*
 * Implements two sources of template files behind one reading interface. One searches the
 * compiled-in table directly; the other reads from its own map, which can be filled from that
 * table and then altered without touching it.
 */
#include "data/services/prompts/prompt_resource_source.h"

#include "data/services/prompts/bundled_prompt_files.h"

namespace kelvra {

std::optional<std::string> BundledPromptResources::read(std::string_view name,
                                                        std::string_view extension) const {
    // Every compiled-in file is a JSON file.
    if (extension != "json") return std::nullopt;
    // The entry with a null name ends the walk, so it must be tested before the name is compared.
    for (const auto* f = prompts_detail::kBundledPromptFiles; f->name != nullptr; ++f) {
        if (name == f->name) return std::string(reinterpret_cast<const char*>(f->data), f->size);
    }
    return std::nullopt;
}

const BundledPromptResources& BundledPromptResources::shared() {
    static const BundledPromptResources instance;
    return instance;
}

InMemoryPromptResources InMemoryPromptResources::copyOfBundled() {
    InMemoryPromptResources out;
    for (const auto* f = prompts_detail::kBundledPromptFiles; f->name != nullptr; ++f) {
        // Stored under "json", the one extension the compiled-in source answers to, so both
        // sources find the same files.
        out.put(f->name, "json", std::string(reinterpret_cast<const char*>(f->data), f->size));
    }
    return out;
}

void InMemoryPromptResources::put(const std::string& name, const std::string& extension, std::string bytes) {
    // Adds the entry or overwrites an earlier one.
    files_[name + "." + extension] = std::move(bytes);
}

void InMemoryPromptResources::remove(const std::string& name, const std::string& extension) {
    files_.erase(name + "." + extension);
}

std::optional<std::string> InMemoryPromptResources::read(std::string_view name,
                                                         std::string_view extension) const {
    std::string key(name);
    key += '.';
    key += extension;
    auto it = files_.find(key);
    // A removed entry reads the same as one that was never put.
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

}  // namespace kelvra
