// The file seam's promises that span programs: the change lock shared by instances, and
// the temporary files a killed writer leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "presets/SafeFile.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        char pattern[] = "/tmp/z808-safe-file-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
};

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Instances saving at once, as three standalones editing one preset file did: every
// change waits its turn in the system's queue and none is refused. Each change adds one
// to a number in a file, reading and writing it under the lock; a lost turn or two
// changes at once would show in the total.
TEST(ChangeLock, InstancesChangingAtOnceAllGetTheirTurn)
{
    TempFolder dir;
    const std::string lockPath = dir.path / "presets.txt.lock";
    const std::string countPath = dir.path / "count";
    std::ofstream(countPath) << 0;
    constexpr int kInstances = 4, kChanges = 60;
    std::atomic<int> refused{0};
    std::vector<std::thread> instances;
    for (int i = 0; i < kInstances; ++i)
        instances.emplace_back([&] {
            for (int n = 0; n < kChanges; ++n) {
                // The lock is busy nearly all the time, each change holding it for 2 ms,
                // and the patience short: a turn missed now and then would show.
                const z808::ChangeLock lock(lockPath, 500);
                if (!lock.usable()) {
                    ++refused;
                    continue;
                }
                int count = 0;
                std::ifstream(countPath) >> count;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::ofstream(countPath) << count + 1;
            }
        });
    for (std::thread& t : instances)
        t.join();
    int count = 0;
    std::ifstream(countPath) >> count;
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(count, kInstances * kChanges);
}

// Another program keeping the lock: the change gives up after its patience and the
// editor goes on; once the lock is free again, the next change takes it at once. A lock
// freed within the patience is handed over as soon as it is free.
TEST(ChangeLock, WaitsForAHolderAtMostItsPatience)
{
    TempFolder dir;
    const std::string lockPath = dir.path / "presets.txt.lock";
    const int holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    Clock::time_point start = Clock::now();
    {
        const z808::ChangeLock lock(lockPath, 500);
        EXPECT_FALSE(lock.usable());
    }
    const double gaveUp = secondsSince(start);
    EXPECT_GE(gaveUp, 0.29);
    EXPECT_LT(gaveUp, 2.0);

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::flock(holder, LOCK_UN);
    });
    start = Clock::now();
    {
        const z808::ChangeLock lock(lockPath, 5000);
        EXPECT_TRUE(lock.usable());
        const double waited = secondsSince(start);
        EXPECT_GE(waited, 0.15);
        EXPECT_LT(waited, 2.5);
        // held: another description of the file cannot take it meanwhile
        const int other = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    release.join();
    ::close(holder);
    start = Clock::now();
    const z808::ChangeLock again(lockPath, 5000);
    EXPECT_TRUE(again.usable());
    EXPECT_LT(secondsSince(start), 0.5);
}

// A process id that no process has: a child that has already ended.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Temporary files of the preset file and of rendered audio, left by writers killed
// mid-write, go when a file is next written to their folder; anything that may still
// be written, or is not ours, stays.
TEST(SafeFile, WritingRemovesTemporaryFilesOfEndedWriters)
{
    TempFolder dir;
    const std::string dead = std::to_string(endedProcess());
    const std::string self = std::to_string(::getpid());
    const struct {
        std::string name;
        bool old;
        bool removed;
    } cases[] = {
        {".presets.txt.tmp-" + dead + "-0", true, true},
        {".presets.txt.tmp-" + dead + "-17", true, true},
        {".bassline.wav.tmp-" + dead + "-2", true, true},
        {".presets.txt.tmp-" + dead + "-1", false, false},  // written within the minute
        {".presets.txt.tmp-1-0", true, false},                // its process is alive
        {".presets.txt.tmp-" + self + "-9", true, false},     // ours, still running
        {"presets.txt.tmp-" + dead + "-0", true, false},      // not a name of ours
        {".presets.txt.tmp-" + dead, true, false},
        {".presets.txt.tmp-" + dead + "-0.bak", true, false},
        {".presets.txt.tmp-x" + dead + "-0", true, false},
        {".tmp-" + dead + "-0", true, false},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.path / c.name) << "partial";
        if (c.old)
            fs::last_write_time(dir.path / c.name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    }
    ASSERT_TRUE(z808::writeFileSafely(dir.path / "presets.txt", "# ZUNDRA 808 user presets v1\n"));
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(dir.path / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(dir.path / "presets.txt"));
}

} // namespace
