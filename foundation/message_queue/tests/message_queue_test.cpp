// The directory message queue: arrival order, messages left for other labels, two readers
// on one queue, unfinished files in tmp, arrivals during a wait, bad and oversized files,
// queue paths and folder rights, shutdown of a waiting reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "foundation/message_queue/message_queue.h"

namespace quillan::foundation {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder; the destructor uses the error-code form of remove_all, so a
// cleanup that fails is ignored instead of throwing from a destructor.
struct TTempFolder {
  std::string Path;
  TTempFolder() {
    // A writable array, not a string literal, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/quillan-mq-XXXXXX";
    Path = ::mkdtemp(name);
  }
  ~TTempFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
};

// Member order matters: Folder is built from Temp.Path, and destruction in reverse closes Queue
// before the Log its callback writes to and before Temp deletes the folder.
struct TQueueFixture {
  TTempFolder Temp;
  std::string Folder = Temp.Path + "/queue";
  std::vector<std::string> Log;
  TMessageQueue Queue;
  TQueueFixture() {
    Queue.SetOnLog([this](bool, const std::string& Msg) { Log.push_back(Msg); });
    std::string error;
    EXPECT_TRUE(Queue.OpenFolder(Folder, error)) << error;
  }
  void Send(const std::string& Label, const std::string& Body) {
    std::string error;
    ASSERT_TRUE(SendQueueMessage(Folder, Label, Body, error)) << error;
  }
};

// The reader's loop: every message with one of Labels, in order; others stay.
std::vector<std::string> Take(TMessageQueue& Queue, const std::set<std::string>& Labels) {
  // Timeouts of 0 make the loop end as soon as no further message is there, so it drains the queue
  // instead of waiting for one.
  std::vector<std::string> bodies;
  TQueueMessage m;
  bool have = Queue.PeekCurrent(m, 0);
  while (have) {
    if (Labels.count(m.Label) != 0) {
      if (Queue.ReceiveCurrent(m)) bodies.push_back(m.Body);
      // A receive already leaves the cursor at the following message, so this peeks at the current
      // one; PeekNext here would skip a message.
      have = Queue.PeekCurrent(m, 0);
    } else {
      // A message left in the queue stays under the cursor, so only PeekNext gets past it.
      have = Queue.PeekNext(m, 0);
    }
  }
  return bodies;
}

// Counts the folder's own regular files without descending, so messages in "tmp" and "bad" are not
// included; a missing folder makes the iterator throw.
std::size_t FilesIn(const std::string& Folder) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(Folder))
    if (e.is_regular_file()) ++n;
  return n;
}

TEST(MessageQueue, OrderAndLabelsLeftForOthers) {
  TQueueFixture f;
  // Multiples of 3 from 0 to 18 get the label "other", which makes 7 of them and leaves 13 for
  // "stats".
  for (int i = 0; i < 20; ++i) f.Send(i % 3 == 0 ? "other" : "stats", "body " + std::to_string(i));
  TMessageQueue reader;
  std::string error;
  ASSERT_TRUE(reader.OpenFolder(f.Folder, error));
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i)
    if (i % 3 != 0) expected.push_back("body " + std::to_string(i));
  EXPECT_EQ(Take(reader, {"stats"}), expected);
  // The other label's seven are still queued, oldest first.
  EXPECT_EQ(FilesIn(f.Folder), 7u);
  // A fresh queue object is needed because the first reader's cursor has already moved past the
  // messages it left behind.
  TMessageQueue later;
  ASSERT_TRUE(later.OpenFolder(f.Folder, error));
  const auto others = Take(later, {"other"});
  ASSERT_EQ(others.size(), 7u);
  EXPECT_EQ(others.front(), "body 0");
  EXPECT_EQ(others.back(), "body 18");
  EXPECT_EQ(FilesIn(f.Folder), 0u);
  EXPECT_EQ(FilesIn(f.Folder + "/tmp"), 0u);
}

TEST(MessageQueue, TwoReadersEachLabelToItsReaderASharedOneOnce) {
  TQueueFixture f;
  std::string error;
  TMessageQueue a, b;
  // Both readers open before anything is sent, so the messages reach them as later arrivals and
  // not through the listing at open.
  ASSERT_TRUE(a.OpenFolder(f.Folder, error));
  ASSERT_TRUE(b.OpenFolder(f.Folder, error));
  for (int i = 0; i < 50; ++i) {
    f.Send("A", "a" + std::to_string(i));
    f.Send("B", "b" + std::to_string(i));
    f.Send("shared", "s" + std::to_string(i));
  }
  std::vector<std::string> fromA, fromB;
  std::thread ta([&] { fromA = Take(a, {"A", "shared"}); });
  std::thread tb([&] { fromB = Take(b, {"B", "shared"}); });
  ta.join();
  tb.join();
  std::size_t a_ = 0, b_ = 0;
  std::set<std::string> shared;
  // The first letter tells private bodies from shared ones. A body meant for the other reader
  // would land in the set as well and push its size over 50.
  for (const auto& body : fromA) body[0] == 'a' ? ++a_ : (shared.insert(body), 0);
  for (const auto& body : fromB) body[0] == 'b' ? ++b_ : (shared.insert(body), 0);
  EXPECT_EQ(a_, 50u);
  EXPECT_EQ(b_, 50u);
  EXPECT_EQ(shared.size(), 50u);
  // With 50 "a", 50 "b" and 50 distinct shared bodies, a total of 150 leaves no room for a
  // duplicate.
  EXPECT_EQ(fromA.size() + fromB.size(), 150u);  // no shared message twice
  EXPECT_EQ(FilesIn(f.Folder), 0u);
}

TEST(MessageQueue, FilesInTmpAreUnseenAndArrivalsWakeAWait) {
  TQueueFixture f;
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // and only its place in "tmp" hides it.
  std::ofstream(f.Folder + "/tmp/half-written") << "stats\npartial";
  TQueueMessage m;
  EXPECT_FALSE(f.Queue.PeekCurrent(m, 0));
  std::atomic<bool> got{false};
  std::thread reader([&] {
    TQueueMessage in;
    got = f.Queue.PeekCurrent(in, 20000) && in.Body == "late";
  });
  // Gives the reader time to enter its wait. If it starts later it finds the message at once, so
  // the result doesn't depend on this delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  f.Send("stats", "late");
  // The cursor belongs to one reading thread at a time; after the join this thread may go on using
  // the queue.
  reader.join();
  EXPECT_TRUE(got);
  // A file renamed in late under an earlier name is still delivered.
  std::ofstream(f.Folder + "/tmp/00000000000000000001-early.msg") << "stats\nearly";
  ASSERT_EQ(::rename((f.Folder + "/tmp/00000000000000000001-early.msg").c_str(),
                     (f.Folder + "/00000000000000000001-early.msg").c_str()),
            0);
  // The reader only peeked, so the cursor still stands at "late" even though the new file sorts
  // before it by name.
  EXPECT_TRUE(f.Queue.ReceiveCurrent(m));
  EXPECT_EQ(m.Body, "late");
  // The folder watch may report the rename with some delay, hence a real timeout here.
  ASSERT_TRUE(f.Queue.PeekCurrent(m, 5000));
  EXPECT_EQ(m.Body, "early");
}

TEST(MessageQueue, BadAndOversizedFilesMoveAside) {
  TQueueFixture f;
  // Both bad files are written straight into the queue folder, since sending adds the line feed
  // itself and refuses an oversized body.
  std::ofstream(f.Folder + "/00000000000000000001-nolabel.msg") << "no line feed here";
  {
    std::ofstream big(f.Folder + "/00000000000000000002-big.msg", std::ios::binary);
    // The body is one byte over the limit, 4194305 against 4194304; the label and its line feed
    // don't count towards it.
    big << "stats\n" << std::string(kMaxQueueMessageBody + 1, 'x');
  }
  // Exactly the limit is still allowed, so this message must arrive whole.
  f.Send("stats", std::string(kMaxQueueMessageBody, 'y'));
  std::string error;
  EXPECT_FALSE(SendQueueMessage(f.Folder, "stats", std::string(kMaxQueueMessageBody + 1, 'z'), error));
  TMessageQueue reader;
  reader.SetOnLog([&](bool, const std::string& Msg) { f.Log.push_back(Msg); });
  ASSERT_TRUE(reader.OpenFolder(f.Folder, error));
  const auto bodies = Take(reader, {"stats"});
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].size(), kMaxQueueMessageBody);
  EXPECT_EQ(FilesIn(f.Folder + "/bad"), 2u);
  // Exactly two lines means one for each bad file; their order follows the file names, 1 before 2.
  ASSERT_EQ(f.Log.size(), 2u);
  EXPECT_NE(f.Log[0].find("malformed"), std::string::npos);
  EXPECT_NE(f.Log[1].find("oversized"), std::string::npos);
}

TEST(MessageQueue, QueuePathsAndFolderRights) {
  std::string folder, error;
  ASSERT_TRUE(MessageQueueFolder(".\\Private$\\GSIS Realtime Stats Exporter", folder, error));
  EXPECT_EQ(folder, MessageQueueRoot() + "gsis realtime stats exporter");
  // Zero-filled and passed one byte short, so the host name stays terminated even if it is cut.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_TRUE(MessageQueueFolder(std::string(host) + "\\private$\\q", folder, error));
  // In turn: no queue prefix, a public queue, another host, a parent folder, an empty name, a
  // slash, a backslash and a control character in the name.
  for (const char* bad : {"q", ".\\Public\\q", "elsewhere.example\\Private$\\q", ".\\Private$\\..", ".\\Private$\\",
                          ".\\Private$\\a/b", ".\\Private$\\a\\b", ".\\Private$\\a\x01"}) {
    EXPECT_FALSE(MessageQueueFolder(bad, folder, error)) << bad;
  }
  TTempFolder temp;
  const std::string open = temp.Path + "/shared";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // The umask may have removed write bits from the mode given to mkdir (022 turns 0777 into 0755),
  // so they are set explicitly.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  TMessageQueue q;
  EXPECT_FALSE(q.OpenFolder(open, error));
  EXPECT_NE(error.find("may be written by other users"), std::string::npos);
  // A missing queue is created owner-only.
  ASSERT_TRUE(q.OpenFolder(temp.Path + "/new/queue", error)) << error;
  struct stat st {};
  // The parent "new" didn't exist either, so opening had to create more than one level; the mask
  // below drops the file type bits from the mode.
  ASSERT_EQ(::stat((temp.Path + "/new/queue").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MessageQueue, ShutdownWakesAWaitingReaderAndALostFolderEndsTheWait) {
  TQueueFixture f;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    TQueueMessage m;
    // Ten minutes is far longer than the test should run, so a prompt end can only come from
    // Shutdown and not from the timeout.
    f.Queue.PeekCurrent(m, 600000);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done);
  f.Queue.Shutdown();
  reader.join();
  EXPECT_TRUE(done);

  TMessageQueue q;
  std::string error;
  ASSERT_TRUE(q.OpenFolder(f.Temp.Path + "/gone", error));
  std::thread waiter([&] {
    TQueueMessage m;
    EXPECT_FALSE(q.PeekCurrent(m, 600000));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Deleting the folder under the waiting reader has to end its wait too, and Failed() then tells
  // this case from a plain timeout.
  fs::remove_all(f.Temp.Path + "/gone");
  waiter.join();
  EXPECT_TRUE(q.Failed());
}

}  // namespace
}  // namespace quillan::foundation
