#pragma once

namespace kelvra {

// The answer of a handler of streamed pieces: read on, or stop reading. A stream whose handler
// answers `stop` ends early without an error; the sender aborts its transfer.
enum class StreamControl { proceed, stop };

}  // namespace kelvra
