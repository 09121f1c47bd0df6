// A PDF module built for another version: its entry point refuses every version asked for.
#include "data/pdf_module/pdf_module_interface.h"

extern "C" __attribute__((visibility("default"))) kelvra::pdf::PdfModule* kelvra_pdf_module(int) {
    return nullptr;
}
