// The preference file as the preference database reads it: the input is the file's content, read
// for a text key, a structured key and the settings record.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "data/services/secrets/app_settings_store.h"
#include "data/services/secrets/user_defaults.h"
#include "shared/files.h"
#include "shared/json_read.h"

namespace {

// A private folder for this run's file, removed at exit.
const std::filesystem::path& workFile() {
    static const std::filesystem::path file = [] {
        std::string folder = (kelvra::files::tempDirectory() / "kelvra-fuzz-preferences-XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        static const std::filesystem::path keep = folder;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(keep, ec);
        });
        return keep / "preferences.json";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    {
        // A plain write: the atomic one flushes to disk, which would slow each run a hundredfold.
        std::ofstream out(workFile(), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    const kelvra::UserDefaults defaults(workFile());
    (void)defaults.value("ai.activeProviderId");
    (void)defaults.value("appSettings");
    (void)kelvra::AppSettingsStore::load(defaults);
    return 0;
}
