/*
 * Encodes the share picture as PNG and hands the same bytes to a file, to the clipboard, or to
 * both. An empty byte array stands for failure, and both ways out check for it before they touch
 * the disk or the clipboard.
 */
#include "presentation/views/share/share_image_copy.h"

#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include "presentation/views/share/share_image_file.h"

namespace kelvra {
namespace {

std::optional<QString> writeFile(const QByteArray& png, TimePoint now) {
    const auto file =
        ShareImageFile::write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())), now);
    if (!file) return std::nullopt;
    return QString::fromStdString(file->string());
}

}  // namespace

QByteArray ShareImageCopy::png(const QImage& image) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

std::optional<QString> ShareImageCopy::toFile(const QImage& image, TimePoint now) {
    const QByteArray bytes = png(image);
    if (bytes.isEmpty()) return std::nullopt;
    return writeFile(bytes, now);
}

bool ShareImageCopy::toClipboard(const QImage& image, QClipboard& clipboard, TimePoint now) {
    const QByteArray bytes = png(image);
    if (bytes.isEmpty()) return false;
    // Has no parent: setMimeData() below passes ownership to the clipboard.
    auto* data = new QMimeData;
    // A file that could not be written is no failure here: the clipboard then gets the bytes
    // without an address.
    if (const auto file = writeFile(bytes, now)) data->setUrls({QUrl::fromLocalFile(*file)});
    data->setData(QStringLiteral("image/png"), bytes);
    // Replaces whatever the clipboard held before, in one step.
    clipboard.setMimeData(data);
    return true;
}

}  // namespace kelvra
