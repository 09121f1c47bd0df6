// A program that links only the view-model library: it builds and runs without Qt Widgets.

#include <cstdio>
#include <cstring>

#include "presentation/viewmodels/diagnostics_view_model.h"

int main() {
    const bool ok = std::strcmp(kelvra::DiagnosticsViewModel::staticMetaObject.className(),
                                "kelvra::DiagnosticsViewModel") == 0;
    std::puts(ok ? "view models ok" : "view models wrong");
    return ok ? 0 : 1;
}
