#pragma once

// libcurl is opened when one of its functions is first called (see the build file of this
// folder): nothing here needs to be called before using libcurl as usual. These say whether it
// could be opened, for messages, and let a test try a library file of its own.

#include <string>

namespace kelvra::libcurl {

// The file opened: libcurl's shared object name, as found when the application was built.
const char* libraryFile();

// Why libcurl could not be opened; empty when it is open or has not been needed yet.
std::string failure();

// `message`, followed by ": " and the failure when libcurl could not be opened.
std::string withFailure(std::string message);

// Opens `file` and looks up every libcurl function the application calls, without using it for
// anything: empty when all are there, else what is missing or why the file does not open.
std::string probe(const char* file);

}  // namespace kelvra::libcurl
