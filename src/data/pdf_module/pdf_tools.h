#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "data/pdf_module/pdf_module_interface.h"

namespace kelvra::pdf {

// The PDF module could not be opened; `what()` says which file and why.
class PdfModuleUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The PDF tools of the PDF module, opened on the first call, on the calling thread, and kept open
// until the process ends. The module is opened from the one absolute path given, never looked up
// on a search path. When it is missing or cannot be opened, every call throws PdfModuleUnavailable
// (and the next call tries again). Safe to call from several threads.
class PdfTools {
public:
    explicit PdfTools(std::filesystem::path modulePath);

    // The tools of the module beside the running executable, shared by the whole process.
    static std::shared_ptr<PdfTools> beside();
    // The module's place beside the running executable (an absolute path); empty when the
    // executable's own path cannot be read.
    static std::filesystem::path besideExecutable();

    const std::filesystem::path& modulePath() const { return modulePath_; }

    // PdfModule::readPages; an exception thrown by `page` ends the reading and is rethrown here.
    bool readPages(const std::filesystem::path& file, const std::function<void(std::string)>& page,
                   std::stop_token stop);
    // PdfModule::addLinks.
    LinkedDocument addLinks(std::string_view pdf, const std::vector<LinkAnnotation>& links);

private:
    PdfModule& module();

    const std::filesystem::path modulePath_;
    std::mutex mutex_;
    PdfModule* module_ = nullptr;
};

}  // namespace kelvra::pdf
