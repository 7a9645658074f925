#include "contract/event_links.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillan::contract {
namespace {

using namespace std::chrono_literals;

// A listener whose link runs a replaceable body and records its calls.
struct TListener {
  explicit TListener(std::string name, std::vector<std::string>* log = nullptr) : Name(std::move(name)), Log(log) {}
  std::string Name;
  std::vector<std::string>* Log;
  std::function<void(int, void*)> Body;
  std::atomic<int> Calls{0};

  void OnEvent(int state, void* data) {
    ++Calls;
    if (Log != nullptr) Log->push_back(Name + ":" + std::to_string(state));
    if (Body) Body(state, data);
  }
  TEventLink Link() { return TEventLink::Of<&TListener::OnEvent>(this); }
};

// Waits for a future with a generous bound, so a deadlock fails the test instead of hanging.
template <typename T>
bool Finishes(std::future<T>& f) {
  return f.wait_for(20s) == std::future_status::ready;
}

TEST(TEventLinks, NotifiesLastAddedFirstAndHonoursUpdates) {
  std::vector<std::string> log;
  TListener a("A", &log), b("B", &log);
  TEventLinks links;
  links.Add(a.Link());
  links.Add(b.Link());
  links.AddNoDupe(a.Link());  // already there
  EXPECT_EQ(links.Count(), 2);
  int payload = 0;
  b.Body = [&](int, void* data) { EXPECT_EQ(data, &payload); };
  links.Notify(7, &payload);
  EXPECT_EQ(log, (std::vector<std::string>{"B:7", "A:7"}));
  b.Body = nullptr;

  log.clear();
  links.BeginUpdate();
  links.Notify(1, nullptr);
  links.EndUpdate();
  EXPECT_TRUE(log.empty());  // suppressed, not replayed
  links.EndUpdate();         // without BeginUpdate: stays at 0
  EXPECT_EQ(links.UpdateCount(), 0);
  links.Notify(2, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"B:2", "A:2"}));

  // A link may be added twice; Remove takes one entry at a time.
  links.Add(a.Link());
  EXPECT_EQ(links.IndexOfLink(a.Link()), 0);
  links.Remove(a.Link());
  EXPECT_EQ(links.IndexOfLink(a.Link()), 1);
  TListener never("N");
  links.Remove(never.Link());  // never added: returns at once
  EXPECT_EQ(links.IndexOfLink(never.Link()), -1);
  links.Clear();
  EXPECT_EQ(links.Count(), 0);
}

TEST(TEventLinks, LinksChangedDuringNotificationAreHandledSafely) {
  struct Case {
    const char* name;
    std::function<void(TEventLinks&, TListener&, TListener&, TListener&)> inMiddle;  // run by B
    std::vector<std::string> calls;
    int countDuring;
    int countAfter;
  } cases[] = {
      {"B removes itself", [](TEventLinks& l, TListener&, TListener& b, TListener&) { l.Remove(b.Link()); },
       {"C:0", "B:0", "A:0"}, 3, 2},
      {"B removes A, not yet called", [](TEventLinks& l, TListener& a, TListener&, TListener&) { l.Remove(a.Link()); },
       {"C:0", "B:0"}, 3, 2},
      {"B adds D: not called now", [](TEventLinks& l, TListener&, TListener&, TListener& d) { l.Add(d.Link()); },
       {"C:0", "B:0", "A:0"}, 4, 4},
      {"B clears the list", [](TEventLinks& l, TListener&, TListener&, TListener&) { l.Clear(); },
       {"C:0", "B:0"}, 3, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    TListener a("A", &log), b("B", &log), cc("C", &log), d("D", &log);
    TEventLinks links;
    links.Add(a.Link());
    links.Add(b.Link());
    links.Add(cc.Link());
    int during = -1;
    b.Body = [&](int, void*) {
      c.inMiddle(links, a, b, d);
      during = links.Count();
    };
    links.Notify(0, nullptr);
    EXPECT_EQ(log, c.calls) << c.name;
    EXPECT_EQ(during, c.countDuring) << c.name;  // removed entries stay as holes meanwhile
    EXPECT_EQ(links.Count(), c.countAfter) << c.name;
  }
}

TEST(TEventLinks, ExceptionFromLinkReachesCallerAndLeavesListUsable) {
  std::vector<std::string> log;
  TListener a("A", &log), b("B", &log);
  TEventLinks links;
  links.Add(a.Link());
  links.Add(b.Link());
  b.Body = [&](int, void*) {
    links.Remove(b.Link());
    throw std::runtime_error("boom");
  };
  EXPECT_THROW(links.Notify(1, nullptr), std::runtime_error);
  EXPECT_EQ(log, (std::vector<std::string>{"B:1"}));  // the notification ended there
  EXPECT_EQ(links.Count(), 1);                          // and was compacted
  links.Notify(2, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"B:1", "A:2"}));
}

TEST(TEventLinks, RemoveFromAnotherThreadWaitsForTheRunningCall) {
  TEventLinks links;
  TListener a("A");
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> callFinished{false};
  a.Body = [&](int, void*) {
    entered.set_value();
    released.wait();
    callFinished = true;
  };
  links.Add(a.Link());
  std::thread notifier([&] { links.Notify(1, nullptr); });
  entered.get_future().wait();

  std::atomic<bool> removed{false};
  auto remover = std::async(std::launch::async, [&] {
    links.Remove(a.Link());
    removed = true;
    return callFinished.load();
  });
  // Remove cannot return while the call runs; let it reach its wait, then end the call.
  EXPECT_EQ(remover.wait_for(100ms), std::future_status::timeout);
  EXPECT_FALSE(removed);
  release.set_value();
  ASSERT_TRUE(Finishes(remover));
  EXPECT_TRUE(remover.get());  // it returned only after the call had finished
  notifier.join();
  EXPECT_EQ(links.Count(), 0);
  EXPECT_EQ(a.Calls, 1);
}

TEST(TEventLinks, ThreadsRemovingLinksTheOtherIsRunningDoNotDeadlock) {
  // Two threads inside calls at the same time, each removing the link the other runs: on
  // the same link of one object, and across two objects.
  for (const bool sameObject : {true, false}) {
    TEventLinks x, yOwn;
    TEventLinks& y = sameObject ? x : yOwn;
    TListener a("A"), b("B");
    std::atomic<int> inside{0};
    auto bothInside = [&] {
      ++inside;
      for (int i = 0; i < 20000 && inside < 2; ++i) std::this_thread::sleep_for(1ms);
    };
    if (sameObject) {
      // Both threads run A; each removes A from inside A.
      a.Body = [&](int, void*) {
        bothInside();
        x.Remove(a.Link());
      };
      x.Add(a.Link());
    } else {
      // Thread 1 runs A of x and removes B from y; thread 2 runs B of y and removes A from x.
      a.Body = [&](int, void*) {
        bothInside();
        y.Remove(b.Link());
      };
      b.Body = [&](int, void*) {
        bothInside();
        x.Remove(a.Link());
      };
      x.Add(a.Link());
      y.Add(b.Link());
    }
    auto t1 = std::async(std::launch::async, [&] { x.Notify(1, nullptr); });
    auto t2 = std::async(std::launch::async, [&] { y.Notify(2, nullptr); });
    ASSERT_TRUE(Finishes(t1)) << (sameObject ? "same object" : "two objects");
    ASSERT_TRUE(Finishes(t2)) << (sameObject ? "same object" : "two objects");
    EXPECT_EQ(x.IndexOfLink(a.Link()), -1);
    EXPECT_EQ(y.IndexOfLink(b.Link()), -1);
  }
}

TEST(TEventLinks, RemovedListenerIsNeverCalledUnderConcurrentNotifications) {
  // Notifiers run flat out while listeners come and go; each listener is destroyed right
  // after Remove, so a call after Remove is a use after free (caught by ASan) and a call
  // flagged as dead.
  struct TGuarded {
    std::atomic<bool> Dead{false};
    std::atomic<int> Calls{0};
    std::atomic<int>* Violations;
    void OnEvent(int, void*) {
      ++Calls;
      if (Dead) ++*Violations;
      std::this_thread::yield();
      if (Dead) ++*Violations;
    }
  };
  TEventLinks links;
  std::atomic<int> violations{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> notifiers;
  // The notifiers run until the last round, however slowly the rounds go on a loaded
  // machine; the deadline only ends a run gone wrong.
  const auto giveUp = std::chrono::steady_clock::now() + 120s;
  for (int t = 0; t < 4; ++t)
    notifiers.emplace_back([&] {
      while (!stop && std::chrono::steady_clock::now() < giveUp) links.Notify(0, nullptr);
    });
  int uncalledRounds = 0;
  for (int round = 0; round < 300; ++round) {
    auto listener = std::make_unique<TGuarded>();
    listener->Violations = &violations;
    const TEventLink link = TEventLink::Of<&TGuarded::OnEvent>(listener.get());
    links.Add(link);
    // Bounded by time, not by a count of yields: each yield may cost a whole time slice.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (listener->Calls < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (listener->Calls < 2) ++uncalledRounds;
    links.Remove(link);
    listener->Dead = true;
    listener.reset();
  }
  stop = true;
  for (auto& t : notifiers) t.join();
  EXPECT_EQ(violations, 0);
  EXPECT_EQ(uncalledRounds, 0) << "the notifiers stopped before the listeners came and went";
  EXPECT_EQ(links.Count(), 0);
}

TEST(TEventLinks, DestructionWaitsForNotificationsOnOtherThreads) {
  auto links = std::make_unique<TEventLinks>();
  TListener a("A");
  std::promise<void> entered;
  std::atomic<bool> finished{false};
  a.Body = [&](int, void*) {
    entered.set_value();
    std::this_thread::sleep_for(50ms);
    finished = true;
  };
  links->Add(a.Link());
  std::thread notifier([&] { links->Notify(1, nullptr); });
  entered.get_future().wait();
  links.reset();  // returns only after the notification has left the object
  EXPECT_TRUE(finished);
  notifier.join();
}

}  // namespace
}  // namespace quillan::contract
