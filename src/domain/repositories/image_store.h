#pragma once

// The store every shown image's bytes come through (the image cache).

#include <optional>
#include <stop_token>
#include <string>

#include "domain/entities/image_source.h"

namespace kelvra {

// Safe for concurrent calls from any thread. Blocking: call it from a worker.
class ImageStore {
public:
    virtual ~ImageStore() = default;

    // The image's bytes: inline bytes as given, remote ones from the store or downloaded. Nothing
    // only when a download failed. The bytes are not checked to be an image. A stop requested
    // while downloading throws CancellationError.
    virtual std::optional<std::string> data(const ImageSource& source, std::stop_token stop = {}) = 0;
    // Empties the store.
    virtual void clear() = 0;
    // Shrinks the store to `fraction` (clamped to 0…1) of its limits.
    virtual void trim(double fraction) = 0;
};

}  // namespace kelvra
