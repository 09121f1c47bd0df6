// One line of the diagnostic log as it is read back, and an entry read from it written out again.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/entities/diagnostic_log_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto entry = kelvra::decodeLogLine(line)) {
        if (auto again = kelvra::encodeLogLine(*entry)) (void)kelvra::decodeLogLine(*again);
    }
    return 0;
}
