#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/media/media_input.h"
#include "data/media/media_module_interface.h"
#include "data/media/module_media_tools.h"
#include "support/media/media_fixtures.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using media::MediaToolsUnavailable;
using media::ModuleMediaTools;

// Runs `call` and returns the text of the MediaToolsUnavailable it throws ("" when it throws
// nothing or something else).
template <typename Call>
std::string unavailableText(Call&& call) {
    try {
        call();
    } catch (const MediaToolsUnavailable& e) {
        return e.what();
    } catch (...) {
    }
    return {};
}

// Changes the working folder for the scope.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

TEST(ModuleMediaTools, WhatIsNotTheModuleIsRefusedWithAClearErrorOnEveryCall) {
    test::TempDir dir;
    test::writeMediaFixture(dir / "clip.mp4", {.videoSeconds = 1.0});
    std::ofstream(dir / "text.so") << "not a library";
    // The real module under the plain name in the working folder: a relative name must not find it.
    fs::copy_file(KELVRA_MEDIA_MODULE, dir.path() / media::kMediaModuleFileName);
    WorkingFolder here(dir.path());

    struct Row {
        const char* name;
        fs::path module;
        std::string says;
    };
    const Row rows[] = {
        {"missing", dir / "nowhere" / "kelvra-media.so", "No such file"},
        {"relative name", fs::path(media::kMediaModuleFileName), "no absolute path"},
        {"relative path", fs::path(".") / media::kMediaModuleFileName, "no absolute path"},
        {"empty", fs::path(), "no absolute path"},
        {"not a shared object", dir / "text.so", "text.so"},
        {"without the entry point", KELVRA_TEST_MODULE_WITHOUT_ENTRY, "is not the expected module"},
        {"of another version", KELVRA_TEST_MODULE_OF_ANOTHER_VERSION, "another version"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModuleMediaTools tools(row.module);
        const fs::path clip = dir / "clip.mp4";
        const std::string texts[] = {
            unavailableText([&] { tools.durationSeconds(clip); }),
            unavailableText([&] { tools.muxNarration(clip, clip, dir / "out"); }),
            unavailableText([&] { tools.burnSubtitles("A sentence.", clip, dir / "out"); }),
            unavailableText([&] { tools.durationSeconds(clip); }),  // tried again, refused again
        };
        for (const std::string& text : texts) {
            EXPECT_EQ(text.rfind("The video tools could not be loaded", 0), 0u) << text;
            EXPECT_NE(text.find(row.says), std::string::npos) << text;
        }
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST(ModuleMediaTools, BesideTheExecutableIsAnAbsolutePathInItsFolder) {
    const fs::path path = ModuleMediaTools::besideExecutable();
    ASSERT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), media::kMediaModuleFileName);
    EXPECT_EQ(path.parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
}

// The module the build places beside the application: opened on first use by two threads at
// once, then muxing, burning and reading lengths into the folder it is given; a media failure
// comes back as the media layer's text, not as an unavailable module.
TEST(ModuleMediaTools, TheRealModuleMuxesBurnsAndReadsLengths) {
    test::TempDir dir;
    test::writeMediaFixture(dir / "clip.mp4", {.videoSeconds = 2.0, .audioSeconds = 2.0, .toneHz = 440});
    test::writeMp3Fixture(dir / "narration.mp3", 2.0, 880);
    std::ofstream(dir / "notes.txt") << "no media here";
    ModuleMediaTools tools(KELVRA_MEDIA_MODULE);

    double lengths[2] = {0, 0};
    {
        std::jthread a([&] { lengths[0] = tools.durationSeconds(dir / "clip.mp4"); });
        std::jthread b([&] { lengths[1] = tools.durationSeconds(dir / "narration.mp3"); });
    }
    EXPECT_NEAR(lengths[0], 2.0, 0.1);
    EXPECT_NEAR(lengths[1], 2.0, 0.1);

    const fs::path folder = dir / "media" / "video";
    const fs::path narrated = tools.muxNarration(dir / "narration.mp3", dir / "clip.mp4", folder);
    EXPECT_EQ(narrated.parent_path(), folder);
    EXPECT_EQ(narrated.filename().string().rfind("narr-", 0), 0u);
    EXPECT_NEAR(test::decodeAudio(narrated).frequency(0.3, 1.7), 880, 20);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const fs::path burned = tools.burnSubtitles("Tides rise. Tides fall.", narrated, folder);
    EXPECT_EQ(burned.parent_path(), folder);
    EXPECT_EQ(burned.filename().string().rfind("sub-", 0), 0u);
    EXPECT_NEAR(tools.durationSeconds(burned), 2.0, 0.1);

    try {
        tools.durationSeconds(dir / "notes.txt");
        ADD_FAILURE() << "a text file has no length";
    } catch (const MediaToolsUnavailable& e) {
        ADD_FAILURE() << e.what();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos) << e.what();
    }
    try {
        tools.muxNarration(dir / "clip.mp4", dir / "notes.txt", folder);
        ADD_FAILURE() << "a text file is no video";
    } catch (const MediaToolsUnavailable& e) {
        ADD_FAILURE() << e.what();
    } catch (const std::exception& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// The bytes this thread has read from files so far (the kernel's count of what read calls gave it).
std::uint64_t bytesReadByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no read count for this thread";
    return 0;
}

// Where a file's content ends is read from its samples: a whole file ends at its length, a file
// whose header promises more than its samples hold ends where they do, and one whose samples stop
// before the first ends holds nothing (0 or NaN). A long MPEG-4 file is read from near its end
// only, also where it was cut short (its index first, so it opens): the end is the same as a read
// of every packet finds.
TEST(ModuleMediaTools, TheContentEndIsWhereTheLastSampleEnds) {
    test::TempDir dir;
    constexpr double kNothing = 0;
    // Ten minutes of small pictures at two a second, with sound.
    const test::MediaFixture tenMinutes{.videoSeconds = 600,
                                        .width = 64,
                                        .height = 48,
                                        .frameRate = 2,
                                        .audioSeconds = 600,
                                        .sampleRate = 8000,
                                        .audioBitRate = 16000};
    struct Row {
        const char* name;
        test::MediaFixture fixture;
        double headerFactor;
        double length;
        double contentEnd;
        // How near contentEnd the end must be (a file cut at a share of its bytes ends near the
        // same share of its length; a sound track's last packet may reach past a header's end).
        double within = 0.05;
        // Moves the index before the samples and cuts the file this far into them (a share of
        // them below 1, else bytes); 0: as written.
        double cutInto = 0;
        // It is read from near its end: less than a quarter of its bytes.
        bool tailOnly = false;
    };
    const Row rows[] = {
        {"three seconds with sound", {.videoSeconds = 3.0, .audioSeconds = 3.0}, 1.0, 3.0, 3.0},
        {"two seconds of pictures", {.videoSeconds = 2.0}, 1.0, 2.0, 2.0},
        {"three seconds of sound alone", {.audioSeconds = 3.0}, 1.0, 3.0, 3.0},
        {"a header of 4.2 s over 3 s of pictures", {.videoSeconds = 3.0}, 1.4, 4.2, 3.0},
        {"a header of 8 s over 2 s of pictures and sound",
         {.videoSeconds = 2.0, .audioSeconds = 2.0},
         4.0,
         8.0,
         2.0},
        {"three seconds with sound, index first, cut 16 bytes into its samples",
         {.videoSeconds = 3.0, .audioSeconds = 3.0},
         1.0,
         3.0,
         kNothing,
         0.05,
         16},
        {"ten minutes with sound", tenMinutes, 1.0, 600.0, 600.0, 0.05, 0, true},
        {"ten minutes with sound, index first, cut at nine tenths of its samples", tenMinutes, 1.0, 600.0,
         540.0, 5.0, 0.9, true},
        {"a header of 20 minutes over ten minutes with sound", tenMinutes, 2.0, 1200.0, 600.0, 0.2, 0, true},
    };
    // Each fixture is made once; each row reads (and edits) a copy.
    std::vector<std::pair<test::MediaFixture, fs::path>> made;
    ModuleMediaTools tools(KELVRA_MEDIA_MODULE);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path file = dir / (std::string(row.name) + ".mp4");
        auto same =
            std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == row.fixture; });
        if (same == made.end()) {
            const fs::path pristine = dir / ("fixture " + std::to_string(made.size()) + ".mp4");
            test::writeMediaFixture(pristine, row.fixture);
            same = made.emplace(made.end(), row.fixture, pristine);
        }
        fs::copy_file(same->second, file);
        if (row.headerFactor != 1.0)
            test::editedCopy(file, file,
                             [&](std::string& b) { test::stretchDurations(b, row.headerFactor); });
        if (row.cutInto > 0)
            test::editedCopy(file, file, [&](std::string& b) {
                test::putIndexFirst(b);
                const std::size_t samples = test::samplesStart(b);
                const double into = row.cutInto < 1 ? row.cutInto * double(b.size() - samples) : row.cutInto;
                b.resize(samples + static_cast<std::size_t>(into));
            });
        EXPECT_NEAR(tools.durationSeconds(file), row.length, 0.05);
        const std::uint64_t readBefore = bytesReadByThisThread();
        const double end = tools.contentEndSeconds(file, {});
        const std::uint64_t read = bytesReadByThisThread() - readBefore;
        if (row.contentEnd == kNothing) {
            EXPECT_FALSE(end > 0) << end;
        } else {
            EXPECT_NEAR(end, row.contentEnd, row.within);
        }
        // The same as reading every packet.
        const double whole =
            media::MediaInput(file).contentEndSeconds({}, media::MediaInput::ContentEndRead::whole);
        if (std::isnan(whole)) {
            EXPECT_TRUE(std::isnan(end)) << end;
        } else {
            EXPECT_DOUBLE_EQ(end, whole);
        }
        if (row.tailOnly) {
            EXPECT_LT(read, fs::file_size(file) / 4) << "of " << fs::file_size(file) << " bytes";
        }
    }
    test::writeMp3Fixture(dir / "narration.mp3", 2.0, 880);
    EXPECT_NEAR(tools.contentEndSeconds(dir / "narration.mp3", {}), 2.0, 0.1);
    std::ofstream(dir / "notes.txt") << "no media here";
    EXPECT_THROW(tools.contentEndSeconds(dir / "notes.txt", {}), std::exception);

    // Stopped before it starts: it reads no packet and says so.
    std::stop_source stop;
    stop.request_stop();
    const fs::path whole = dir / "ten minutes with sound.mp4";
    try {
        tools.contentEndSeconds(whole, stop.get_token());
        ADD_FAILURE() << "a stopped read found an end";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("stopped"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kelvra
