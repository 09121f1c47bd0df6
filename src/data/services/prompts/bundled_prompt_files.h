#pragma once

// The prompt template files compiled into the program (generated source, see CMakeLists.txt).

#include <cstddef>

namespace kelvra::prompts_detail {

struct BundledFile {
    const char* name;  // file name without extension, such as "root-v1"
    const unsigned char* data;
    std::size_t size;
};

// Terminated by an entry whose name is null.
extern const BundledFile kBundledPromptFiles[];
extern const std::size_t kBundledPromptFileCount;

}  // namespace kelvra::prompts_detail
