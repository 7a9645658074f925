/*
 * Checks a watcher that reports changes of one file from its own thread, using real files in a
 * fresh temporary folder per test. A test sets the handlers, calls Init with the path and a flag
 * that suppresses the initial event, changes the file and waits for the counter to move. Since one
 * write can raise more than one event, several tests compare with a count taken just before the
 * change. The later tests look at the hub, a process-wide object that shares one watch among the
 * watchers of a folder, and at polling when no watch is available.
 */
#include "foundation/file_change_watcher.h"
#include "foundation/folder_watch_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "test_wait.h"

using namespace quillan::foundation;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the data is flushed and the file closed before the function
// returns.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct WatcherFixture : ::testing::Test {
    fs::path dir;
    fs::path file;
    // Atomic because the watcher's thread raises it while the test reads it.
    std::atomic<int> changes{0};
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // modifiable array.
        char templ[] = "/tmp/quillan-watch-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        file = dir / "feed.xml";
    }
    void TearDown() override { fs::remove_all(dir); }
    // To be called before Init, which can bring the initial event. The handler holds the fixture,
    // so the watcher must end before it.
    void Attach(TFileChangeWatchThread& watcher) {
        watcher.OnFileChange = [this](TFileChangeWatchThread*) { ++changes; };
    }
    // Timestamps are coarse (one kernel tick): let time move on so each write changes them.
    static void NextTick() { SleepMs(15); }
    // No further event arrives within a short look.
    void ExpectStill(int expected) {
        SleepMs(100);
        EXPECT_EQ(changes, expected);
    }
};

TEST_F(WatcherFixture, InitialEventUnlessMasked) {
    WriteFile(file, "<a/>");
    for (bool mask : {false, true}) {
        changes = 0;
        TFileChangeWatchThread watcher;
        Attach(watcher);
        ASSERT_TRUE(watcher.Init(file.string(), mask));
        EXPECT_EQ(watcher.FileName(), file.string());
        if (!mask) {
            ASSERT_TRUE(WaitUntilTrue([&] { return changes == 1; }));
        }
        ExpectStill(mask ? 0 : 1);
    }
}

// A write may land in two timestamps (truncate, then data), so each step fires at
// least once and then goes quiet.
TEST_F(WatcherFixture, EveryWayOfChangingTheFileFires) {
    WriteFile(file, "<a/>");
    TFileChangeWatchThread watcher;
    Attach(watcher);
    ASSERT_TRUE(watcher.Init(file.string(), true));
    const fs::path temp = dir / "feed.xml.tmp";
    struct Step { const char* what; std::function<void()> act; };
    const Step steps[] = {
        {"write in place", [&] { WriteFile(file, "<b/>"); }},
        {"append", [&] { std::ofstream(file, std::ios::app) << "more"; }},
        {"save by rename", [&] { WriteFile(temp, "<c/>"); fs::rename(temp, file); }},
        {"delete", [&] { fs::remove(file); }},
        {"re-create", [&] { WriteFile(file, "<d/>"); }},
    };
    for (const Step& step : steps) {
        NextTick();
        const int before = changes;
        step.act();
        ASSERT_TRUE(WaitUntilTrue([&] { return changes > before; })) << step.what;
        // Lets the events of this step run out; the count then taken must stay the same for
        // another 100 ms.
        SleepMs(50);
        ExpectStill(changes);
    }
}

TEST_F(WatcherFixture, OtherFilesAndUnchangedTimesFireNothing) {
    WriteFile(file, "<a/>");
    TFileChangeWatchThread watcher;
    Attach(watcher);
    ASSERT_TRUE(watcher.Init(file.string(), true));
    WriteFile(dir / "other.xml", "x");
    fs::remove(dir / "other.xml");
    // Touching attributes without changing the last-write time wakes the thread only.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ExpectStill(0);
}

TEST_F(WatcherFixture, FileCreatedLaterFires) {
    TFileChangeWatchThread watcher;
    Attach(watcher);
    // Init needs the folder, not the file: it succeeds although feed.xml does not exist yet.
    ASSERT_TRUE(watcher.Init(file.string(), true));
    WriteFile(file, "<a/>");
    ASSERT_TRUE(WaitUntilTrue([&] { return changes >= 1; }));
}

TEST_F(WatcherFixture, MissingFolderFailsAndFiresNothing) {
    std::atomic<int> starts{0}, stops{0};
    {
        TFileChangeWatchThread watcher;
        Attach(watcher);
        watcher.OnThreadStart = [&](TFileChangeWatchThread*) { ++starts; };
        watcher.OnThreadStop = [&](TFileChangeWatchThread*) { ++stops; };
        // The folder nope does not exist: Init returns false, and neither the thread handlers nor
        // the initial event, though unmasked, may fire.
        EXPECT_FALSE(watcher.Init((dir / "nope" / "feed.xml").string(), false));
    }
    {
        TFileChangeWatchThread neverStarted;
        Attach(neverStarted);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(stops, 0);
}

TEST_F(WatcherFixture, DestroyingARunningWatcherEndsItsThread) {
    std::atomic<int> stops{0};
    {
        TFileChangeWatchThread watcher;
        watcher.OnThreadStop = [&](TFileChangeWatchThread*) { ++stops; };
        ASSERT_TRUE(watcher.Init(file.string(), true));
    }
    // Read without waiting: the destructor must not return before the thread has run its stop
    // handler.
    EXPECT_EQ(stops, 1);
}

TEST_F(WatcherFixture, HandlerExceptionGoesToOnErrorAndWatchingGoesOn) {
    WriteFile(file, "<a/>");
    TFileChangeWatchThread watcher;
    std::atomic<int> errors{0};
    std::string what;
    watcher.OnFileChange = [&](TFileChangeWatchThread*) {
        // Only the first event throws; later ones just count, which shows that the watcher
        // outlives the exception.
        if (++changes == 1) throw std::runtime_error("reload failed");
    };
    watcher.OnError = [&](TFileChangeWatchThread* sender, const std::exception& e, const std::string& message) {
        // Stored before errors goes up, because the test reads what once it sees errors at 1.
        what = e.what();
        EXPECT_EQ(sender, &watcher);
        EXPECT_TRUE(message.empty());
        ++errors;
    };
    ASSERT_TRUE(watcher.Init(file.string(), true));
    NextTick();
    WriteFile(file, "<b/>");
    ASSERT_TRUE(WaitUntilTrue([&] { return errors == 1; }));
    EXPECT_EQ(what, "reload failed");
    SleepMs(600);  // the pause after an error
    NextTick();
    const int before = changes;  // the second half of the failed write may have fired too
    WriteFile(file, "<c/>");
    ASSERT_TRUE(WaitUntilTrue([&] { return changes > before; }));
}

TEST_F(WatcherFixture, FolderRemovedAndRecreatedIsWatchedAgain) {
    WriteFile(file, "<a/>");
    TFileChangeWatchThread watcher;
    Attach(watcher);
    ASSERT_TRUE(watcher.Init(file.string(), true));
    fs::remove_all(dir);
    ASSERT_TRUE(WaitUntilTrue([&] { return changes == 1; }));
    fs::create_directory(dir);
    WriteFile(file, "<b/>");
    ASSERT_TRUE(WaitUntilTrue([&] { return changes >= 2; }));
    SleepMs(50);
    NextTick();
    const int before = changes;
    WriteFile(file, "<c/>");
    ASSERT_TRUE(WaitUntilTrue([&] { return changes > before; }));
}

// Watchers of one folder share its one watch; each hears only of its own file; the watch
// goes with the folder's last watcher. Far more watchers than a user has inotify instances.
TEST_F(WatcherFixture, WatchersShareOneWatchPerFolder) {
    auto& hub = TFolderWatchHub::Instance();
    // The hub is shared by the whole process, so the checks are relative to the watches already
    // there.
    const int before = hub.WatchCount();
    const fs::path other = dir / "other";
    fs::create_directory(other);
    constexpr int kPerFolder = 150;
    std::vector<std::unique_ptr<TFileChangeWatchThread>> watchers;
    // Sized once and not grown: atomics cannot be moved, and the handlers keep a reference to this
    // vector.
    std::vector<std::atomic<int>> counts(2 * kPerFolder);
    for (int i = 0; i < 2 * kPerFolder; ++i) {
        const fs::path path = (i < kPerFolder ? dir : other) / ("f" + std::to_string(i));
        auto watcher = std::make_unique<TFileChangeWatchThread>();
        watcher->OnFileChange = [&counts, i](TFileChangeWatchThread*) { ++counts[i]; };
        ASSERT_TRUE(watcher->Init(path.string(), true));
        EXPECT_FALSE(watcher->Polling());
        watchers.push_back(std::move(watcher));
    }
    EXPECT_EQ(hub.WatchCount(), before + 2);
    // First and last watcher of each folder: 0 and 149 in dir, 150 and 299 in other.
    for (int i : {0, kPerFolder - 1, kPerFolder, 2 * kPerFolder - 1}) {
        WriteFile(watchers[i]->FileName(), "x");
        ASSERT_TRUE(WaitUntilTrue([&] { return counts[i] > 0; })) << i;
    }
    SleepMs(100);
    int fired = 0;
    // Counts watchers that fired, not events, since one write may raise two.
    for (auto& count : counts) fired += count > 0;
    EXPECT_EQ(fired, 4);
    // Destroys the watchers of other; the next line expects its watch to be gone as soon as they
    // are.
    watchers.erase(watchers.begin() + kPerFolder, watchers.end());
    EXPECT_EQ(hub.WatchCount(), before + 1);
    watchers.clear();
    EXPECT_EQ(hub.WatchCount(), before);
}

// No watch to be had: Init still succeeds, the file is looked at once a second, and a
// watch is placed as soon as one is free again.
TEST_F(WatcherFixture, WithoutAWatchTheFileIsPolled) {
    auto& hub = TFolderWatchHub::Instance();
    const int watches = hub.WatchCount();
    // The limit equals the watches in use, so the new watcher can get none.
    hub.SetWatchLimit(watches);
    WriteFile(file, "<a/>");
    TFileChangeWatchThread watcher;
    Attach(watcher);
    // Results are kept and asserted after the limit is lifted: an ASSERT that failed here would
    // return and leave the limit set for the tests that follow.
    const bool started = watcher.Init(file.string(), true);
    const bool polling = watcher.Polling();
    NextTick();
    WriteFile(file, "<b/>");
    const bool seen = WaitUntilTrue([&] { return changes >= 1; }, 3000);
    hub.SetWatchLimit(-1);
    ASSERT_TRUE(started);
    EXPECT_TRUE(polling);
    ASSERT_TRUE(seen);
    // Within a second the watch is placed, and changes come through it.
    ASSERT_TRUE(WaitUntilTrue([&] { return hub.WatchCount() == watches + 1; }));
    const int before = changes;
    NextTick();
    WriteFile(file, "<c/>");
    ASSERT_TRUE(WaitUntilTrue([&] { return changes > before; }));
}

}  // namespace
