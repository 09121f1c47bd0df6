// A skill file: its front matter (name, description, providers) and body.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/generation/skill.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kelvra::Skill::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
