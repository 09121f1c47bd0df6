#pragma once

// Keeps the tests of one process apart, so a test program run whole, filtered or under a
// debugger gives each test what CTest gives it in a process of its own.

namespace kelvra::test {

// Installs, after InitGoogleTest, a listener that gives every test its own XDG home and
// temporary folder (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, TMPDIR under a fresh folder,
// removed after the test) and puts every environment variable a test set or cleared back as
// it was. Objects a test makes itself (design environments, stores, settings) read that fresh
// state; a test never shares one with another.
void installPerTestIsolation();

}  // namespace kelvra::test
