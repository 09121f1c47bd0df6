#pragma once

// Helpers of the rich-text tests: a readable form of styled runs, picture bytes, and an image
// store whose answers the test controls.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "domain/repositories/image_store.h"
#include "presentation/richtext/markdown_inline.h"
#include "presentation/richtext/styled_text.h"
#include "shared/task.h"

namespace kelvra::test {

// "<b>", "<i>", "<code>", "<a href>" and "<mark>" around each run's text, in that order.
inline std::string describe(const StyledText& text) {
    QString out;
    for (const auto& run : text.runs) {
        QString piece = run.text;
        const auto& f = run.format;
        if (f.background().color() == MarkdownInline::highlightColor() &&
            f.background().style() != Qt::NoBrush)
            piece = "<mark>" + piece + "</mark>";
        if (StyledText::isCode(f)) piece = "<code>" + piece + "</code>";
        if (f.fontItalic()) piece = "<i>" + piece + "</i>";
        if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::Bold)
            piece = "<b>" + piece + "</b>";
        if (f.isAnchor()) piece = "<a " + f.anchorHref() + ">" + piece + "</a>";
        out += piece;
    }
    return out.toStdString();
}

// The bytes of a w × h picture in the format ("PNG", "WEBP", "JPEG").
inline std::string pictureBytes(int w, int h, const char* format = "PNG",
                                QColor color = QColor(40, 120, 200)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    for (int x = 0; x < w; ++x) image.setPixelColor(x, h / 2, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Answers with the bytes set for each source; a source may be held until released, so a test
// decides the order in which loads end. Counts every request.
class FakeImageStore final : public ImageStore {
public:
    void set(const ImageSource& source, std::optional<std::string> bytes) {
        std::lock_guard lock(mutex_);
        answers_[key(source)] = std::move(bytes);
    }
    void hold(const ImageSource& source) {
        std::lock_guard lock(mutex_);
        held_[key(source)] = true;
    }
    void release(const ImageSource& source) {
        std::lock_guard lock(mutex_);
        held_[key(source)] = false;
        changed_.notify_all();
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::optional<std::string> data(const ImageSource& source, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        ++requests_;
        if (!source.isRemote()) return source.bytes;  // inline bytes answer themselves
        if (!changed_.wait(lock, stop, [&] { return !held_[key(source)]; })) throw CancellationError();
        auto it = answers_.find(key(source));
        return it == answers_.end() ? std::nullopt : it->second;
    }
    void clear() override {}
    void trim(double) override {}

private:
    static std::string key(const ImageSource& s) { return s.isRemote() ? "r:" + s.url : "d:" + s.bytes; }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, std::optional<std::string>> answers_;
    std::map<std::string, bool> held_;
    int requests_ = 0;
};

// Stands in for the desktop's URL handlers (QDesktopServices::setUrlHandler).
class LinkOpenRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace kelvra::test
