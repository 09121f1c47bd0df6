#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvra {

// The save and open panels the export commands ask through. Each runs modally over the window
// the user is working in (the whole application when there is none) and answers the chosen
// path, or nothing when the user cancels.
class ExportPanels {
public:
    enum class FileType { json, pdf, markdown };

    struct SaveRequest {
        std::string defaultName;
        FileType type = FileType::json;
        std::optional<std::string> title;    // none: the panel's own
        std::optional<std::string> message;  // none: no message
        friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
    };

    virtual ~ExportPanels() = default;
    virtual std::optional<std::filesystem::path> save(const SaveRequest& request) = 0;
    // One existing workspace document (".json" or ".svjson").
    virtual std::optional<std::filesystem::path> open() = 0;
};

}  // namespace kelvra
