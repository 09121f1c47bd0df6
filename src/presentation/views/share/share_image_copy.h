#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

#include "shared/date_time.h"

class QClipboard;

namespace kelvra {

// The share picture handed to other programs.
class ShareImageCopy {
public:
    // The picture as PNG bytes; empty when it cannot be encoded (a null picture).
    static QByteArray png(const QImage& image);

    // Puts the picture on `clipboard` as PNG bytes ("image/png"), with the address of a file of
    // it (ShareImageFile) when that could be written; nothing else (no other picture format).
    // A picture that cannot be encoded leaves the clipboard as it was and returns false.
    static bool toClipboard(const QImage& image, QClipboard& clipboard, TimePoint now);

    // Writes the picture's file and returns its path; nothing when it cannot be encoded or
    // written.
    static std::optional<QString> toFile(const QImage& image, TimePoint now);
};

}  // namespace kelvra
