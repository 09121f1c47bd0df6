/*
 * Looks up compiled-in template files by walking their table, and offers one shared reader.
 */
#include "data/services/prompts/bundled_prompt_resources.h"

#include "data/services/prompts/bundled_prompt_files.h"

namespace kelvra {

std::optional<std::string> BundledPromptResources::read(std::string_view name,
                                                        std::string_view extension) const {
    // Every compiled-in file is a JSON file.
    if (extension != "json") return std::nullopt;
    for (const auto* f = prompts_detail::kBundledPromptFiles; f->name != nullptr; ++f) {
        // The size comes from the entry, so zero bytes do not cut the content short.
        if (name == f->name) return std::string(reinterpret_cast<const char*>(f->data), f->size);
    }
    return std::nullopt;
}

const BundledPromptResources& BundledPromptResources::shared() {
    // Built on the first call; C++ makes this initialisation thread-safe.
    static const BundledPromptResources instance;
    return instance;
}

}  // namespace kelvra
