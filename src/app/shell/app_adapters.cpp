/*
 * Answers an export request with a modal message over parent_, returning once it is closed.
 */
#include "app/shell/app_adapters.h"

#include <QMessageBox>


namespace kelvra {

void UnavailableBoardExports::tell() {
    QMessageBox::information(parent_, QStringLiteral("Export"),
                             QStringLiteral("Exporting boards is not available in this version."));
}

}  // namespace kelvra
