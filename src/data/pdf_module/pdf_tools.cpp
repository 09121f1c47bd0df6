/*
 * Loads a PDF module at run time and passes page reading and link adding on to it. Both go through
 * module(), which opens the library under a lock and then keeps handing out the same reference. A
 * failed open and a failing page receiver both reach the caller as exceptions.
 */
#include "data/pdf_module/pdf_tools.h"

#include <exception>
#include <utility>

#include "shared/runtime_module.h"

namespace kelvra::pdf {

namespace fs = std::filesystem;

PdfTools::PdfTools(fs::path modulePath) : modulePath_(std::move(modulePath)) {}

std::shared_ptr<PdfTools> PdfTools::beside() {
    static const auto tools = std::make_shared<PdfTools>(besideExecutable());
    return tools;
}

fs::path PdfTools::besideExecutable() {
    return kelvra::besideExecutable(kPdfModuleFileName);
}

// The lock covers the opening only, so several threads may be inside the returned module at once.
PdfModule& PdfTools::module() {
    std::lock_guard lock(mutex_);
    if (module_) return *module_;
    try {
        module_ = &openRuntimeModule<PdfModule>(modulePath_, kPdfModuleEntryName, kPdfModuleVersion,
                                                "The PDF tools could not be loaded");
    } catch (const RuntimeModuleUnavailable& e) {
        throw PdfModuleUnavailable(e.what());
    }
    return *module_;
}

bool PdfTools::readPages(const fs::path& file, const std::function<void(std::string)>& page,
                         std::stop_token stop) {
    PdfModule& tools = module();
    // The module's frames are never unwound: a failure of the receiver stops the reading there and
    // is thrown again on this side.
    std::exception_ptr failure;
    const bool read = tools.readPages(
        file,
        [&](std::string text) {
            try {
                page(std::move(text));
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        },
        std::move(stop));
    // Checked before the result is used: the module saw only a `false` from the callback and can't
    // report what the receiver threw.
    if (failure) std::rethrow_exception(failure);
    return read;
}

LinkedDocument PdfTools::addLinks(std::string_view pdf, const std::vector<LinkAnnotation>& links) {
    return module().addLinks(pdf, links);
}

}  // namespace kelvra::pdf
