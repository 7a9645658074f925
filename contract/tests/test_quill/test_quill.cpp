// The TestQuill plug-in (see test_quill.h).

#include "contract/tests/test_quill/test_quill.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "contract/quillan_contract.h"
#include "foundation/named_thread_start.h"
#include "foundation/threads.h"
#include "platform/window_thread.h"

namespace quillan::testquill {
namespace {

using namespace contract;

// Keeps the latest kLimit calls: a long-running source (a benchmark) must not grow without end.
class TJournal {
 public:
  static constexpr size_t kLimit = 100000;

  // Uses a mutex of its own, so a call can be recorded whether or not the caller holds the
  // source's data lock.
  void Add(std::string entry) {
    std::lock_guard lock(FMutex);
    // The oldest entry goes before the new one comes in, so the count stays at 100000 at most:
    // call 100001 pushes out call 1.
    if (FCalls.size() >= kLimit) FCalls.pop_front();
    FCalls.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // recording.
  std::vector<std::string> Calls() {
    std::lock_guard lock(FMutex);
    return {FCalls.begin(), FCalls.end()};
  }
  void Clear() {
    std::lock_guard lock(FMutex);
    FCalls.clear();
  }

 private:
  std::mutex FMutex;
  std::deque<std::string> FCalls;
};

// Puts the parts in parentheses with bars between them: "scores", "home" and an empty row give
// "(scores|home|)". An empty part keeps its bar, so the arguments stay countable.
std::string Args(std::initializer_list<std::string_view> parts) {
  std::string s = "(";
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) s += '|';
    s.append(p);
    first = false;
  }
  return s + ")";
}

using TKey = std::tuple<std::string, std::string, std::string>;  // table, column, row

class TTestQuillFactory;

// A source whose value table, name and last error are read and written under the recursive FData.
// The journal and the throw and log lists have mutexes of their own, and the wrapper pointer is
// atomic, so Record works with or without FData. Most operations call Record before doing their
// work, which is how a requested throw cancels that work.
class TTestQuill final : public TInterfacedObject<IQuillan, ITestQuillJournal> {
 public:
  // Threads and the timer started by commands use this object or the wrapper, so they are ended
  // before the members go. Destroying a std::thread that is still joinable would end the process.
  ~TTestQuill() override { JoinThreads(); }

  // ---- ITestQuillJournal
  std::vector<std::string> Calls() override { return FJournal.Calls(); }
  void ClearCalls() override { FJournal.Clear(); }

  // ---- IQuillan
  void Init(IQuillanWrapper* Wrapper) override {
    // The address of a real wrapper is left out, so the entry is the bare word "Init" and a test
    // can compare it in every run.
    Record("Init", Wrapper == nullptr ? "(null)" : "");
    FWrapper.store(Wrapper);
  }
  // From here on the commands that need a wrapper return false and nothing is logged. A thread
  // already started by "#changedasync" keeps the pointer it captured, so the wrapper has to live
  // until BeforeShutdown has joined that thread.
  void UnlinkWrapper() override {
    Record("UnlinkWrapper");
    FWrapper.store(nullptr);
  }
  std::int32_t GetRepresentMode() override {
    Record("GetRepresentMode");
    return FMode;
  }
  bool GetTables(IXML* xml) override {
    Record("GetTables");
    std::lock_guard lock(FData);
    xml->CreateElement("tables");
    std::string last;
    bool any = false;
    for (const auto& [key, value] : FValues) {
      // The map is sorted by table first, so equal tables are neighbours and a look at the last
      // one is enough. Without the flag, a first table with an empty name would pass for a repeat
      // of the initial empty text.
      if (any && std::get<0>(key) == last) continue;
      last = std::get<0>(key);
      any = true;
      xml->CreateElement("table");
      xml->AddAttrib("name", last);
      xml->CloseElement();
    }
    xml->CloseElement();
    return true;
  }
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override {
    // The request is used for the journal alone; the Table argument picks the grid.
    Record("GetBrowseData", Args({Table, Request == nullptr ? "null" : Request->GetAttrib("t").Value()}));
    return WriteGrid(Table, xml);
  }
  void* GetUserData() override {
    Record("GetUserData");
    return FUserData.load();
  }
  void SetUserData(void* Value) override {
    char text[32];
    // With a 64-bit address in hexadecimal this takes at most 20 characters and a closing zero,
    // which fits the 32 bytes.
    std::snprintf(text, sizeof text, "(%p)", Value);
    Record("SetUserData", text);
    FUserData.store(Value);
  }
  bool Configure() override {
    Record("Configure");
    return FConfigureResult;
  }
  std::string GetName() override {
    Record("GetName");
    std::lock_guard lock(FData);
    return FName;
  }
  void SetName(std::string_view Value) override {
    Record("SetName", Args({Value}));
    std::lock_guard lock(FData);
    FName = Value;
  }
  std::string GetConfigDescription() override {
    Record("GetConfigDescription");
    std::lock_guard lock(FData);
    // An empty description falls back to the count, so four stored cells give "4 values".
    return FDescription.empty() ? std::to_string(FValues.size()) + " values" : FDescription;
  }
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override {
    std::string table, column, row;
    // The outputs come in the order row, column, table, the reverse of the order in TKey.
    ParseFieldRequest(Request, &row, &column, &table);
    Record("GetDataFromXML", Recording() ? Args({table, column, row}) : std::string());
    std::lock_guard lock(FData);
    Data.clear();
    // The data lock stays held while a command runs, so a callback it makes on this thread
    // re-enters the lock, while one made on another thread waits for it.
    if (!table.empty() && table[0] == '#') return Command(Request, table, column, row, Data);
    const auto it = FValues.find(TKey{table, column, row});
    if (it == FValues.end()) {
      // The text stays until the next miss replaces it; a later successful read does not clear it.
      // Data has been emptied above, so a miss never shows an older value.
      FLastError = "No value at " + table + "|" + column + "|" + row;
      return false;
    }
    Data = it->second;
    return true;
  }
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override {
    const foundation::TXMLElement* request = Request != nullptr ? Request->Current() : nullptr;
    // Returns before Record, so a call without a request element leaves no journal entry.
    if (request == nullptr) return false;
    const std::string table = ResolveRequestKey(request->Attrib("t").Value(), Request);
    Record("GetMultiDataFromXML",
           Recording() ? Args({table, std::to_string(request->GetElementCountByName("mr")), std::to_string(Data.size())})
                       : std::string());
    std::lock_guard lock(FData);
    bool any = false;
    size_t cell = 0;
    // Ends with the request or with the caller's array, whichever is shorter, and never resizes
    // the array: three "mr" elements and an array of one fill cell 0 alone.
    for (int i = 0; i < request->Count() && cell < Data.size(); ++i) {
      const foundation::TXMLElement* mr = request->GetElement(i);
      if (mr->Name() != "mr") continue;
      // Column and row of the cell; table, N and params of the request element.
      const TKey key{table, ResolveRequestKey(mr->Attrib("c").Value(), Request),
                     ResolveRequestKey(mr->Attrib("r").Value(), Request)};
      if (const auto it = FValues.find(key); it != FValues.end()) {
        Data[cell] = it->second;
        any = true;
      }
      // Advances for a missing value too, so each answer stays at the position of its question.
      // With home = 3 and away = 1, asking for home, nothing, away gives "3", an untouched slot
      // and "1".
      ++cell;
    }
    return any;
  }
  // Leaves with the data lock held. The caller has to release it with one EndGetData on the same
  // thread; reads in between lock again without blocking because the mutex is recursive.
  bool BeginGetData() override {
    // Locked before anything can throw: the host's EndGetData always follows.
    FData.lock();
    Record("BeginGetData");
    MaybeThrow("BeginGetData");
    return true;
  }
  void EndGetData() override {
    Record("EndGetData");
    FData.unlock();
  }
  // Writes into the element the caller has open, under the names LoadFromXML reads. Several
  // settings are written just when they differ from their default, which works because a missing
  // element loads as the default. The source's name and the load delay are not saved.
  void SaveToXML(IXML* xml) override {
    Record("SaveToXML");
    std::lock_guard lock(FData);
    if (!FDescription.empty()) xml->WriteElement("description", FDescription);
    xml->WriteElementInt("mode", FMode);
    xml->WriteElementBool("runtime", FCaps.bHasRuntimeForm);
    xml->WriteElementBool("prefetch", FCaps.bPrefetchData);
    xml->WriteElementBool("configure", FConfigureResult);
    if (!FThrowing.empty()) xml->WriteElement("throw", FThrowing);
    if (!FLogCalls.empty()) xml->WriteElement("logcalls", FLogCalls);
    if (!FRecording.load()) xml->WriteElementBool("journal", false);
    if (FBatchLock) xml->WriteElementBool("batchlock", true);
    if (!FChangeOnLoad.empty()) xml->WriteElement("changeonload", FChangeOnLoad);
    for (const auto& [key, value] : FValues) {
      xml->CreateElement("value");
      xml->AddAttrib("t", std::get<0>(key));
      xml->AddAttrib("c", std::get<1>(key));
      xml->AddAttrib("r", std::get<2>(key));
      xml->AddAttrib("v", value);
      xml->CloseElement();
    }
  }
  // Replaces the settings and the whole value table: an element that is missing goes back to its
  // default instead of keeping the earlier value.
  void LoadFromXML(IXML* xml) override {
    // The wait comes before the data lock is taken, so other threads can still read the old values
    // during it. Zero, negative or missing means no wait.
    if (const std::int32_t delay = xml->TextByName("loaddelay")->AsInteger(0); delay > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard lock(FData);
    const std::string changes = xml->TextByName("changeonload")->AsString("");
    FChangeOnLoad = changes;
    FDescription = xml->TextByName("description")->AsString("");
    FMode = xml->TextByName("mode")->AsInteger(rmGrid);
    FCaps.bHasRuntimeForm = xml->TextByName("runtime")->AsBool(false);
    FCaps.bPrefetchData = xml->TextByName("prefetch")->AsBool(false);
    FConfigureResult = xml->TextByName("configure")->AsBool(true);
    FRecording.store(xml->TextByName("journal")->AsBool(true));
    FBatchLock = xml->TextByName("batchlock")->AsBool(false);
    {
      // MaybeThrow and MaybeLog also run on threads that do not hold FData, so the two lists need
      // this second lock. The order is FData first, then FThrowMutex.
      std::lock_guard throwLock(FThrowMutex);
      FThrowing = xml->TextByName("throw")->AsString("");
      FAnyThrowing.store(!FThrowing.empty());
      FLogCalls = xml->TextByName("logcalls")->AsString("");
      FAnyLogged.store(!FLogCalls.empty());
    }
    FValues.clear();
    // Next moves the document's cursor; the bookmark brings it back, so the caller finds the
    // settings element current again.
    xml->PushBookMark();
    while (xml->Next("value")) {
      FValues[TKey{xml->GetAttrib("t")->AsString(""), xml->GetAttrib("c")->AsString(""),
                   xml->GetAttrib("r")->AsString("")}] = xml->GetAttrib("v")->AsString("");
    }
    xml->PopBookMark();
    // Recorded after loading, so the entry carries the new cell count and the journal, throw and
    // log settings just read already apply to it. Two elements with the same table, column and row
    // count as one, the later value winning.
    Record("LoadFromXML", Args({std::to_string(FValues.size())}));
    if (IQuillanWrapper* wrapper = FWrapper.load(); wrapper != nullptr && !changes.empty()) {
      // For "a,b" the first round takes 0 to 1, "a"; the second starts at 2, finds no comma, is
      // capped at the length 3 and takes "b"; the next start, 4, ends the loop. A closing comma
      // gives one more call with an empty table name.
      for (std::size_t from = 0; from <= changes.size();) {
        const std::size_t comma = std::min(changes.find(',', from), changes.size());
        wrapper->DataChanged(std::string_view(changes).substr(from, comma - from));
        from = comma + 1;
      }
    }
  }
  std::string GetLastError() override {
    Record("GetLastError");
    std::lock_guard lock(FData);
    return FLastError;
  }
  void BeforeDelete() override { Record("BeforeDelete"); }
  void BeforeShutdown() override {
    Record("BeforeShutdown");
    JoinThreads();
  }
  bool BeginUpdates() override {
    Record("BeginUpdates");
    // Locked first because FBatchLock is read under it; with the setting on, the lock is simply
    // not given back.
    FData.lock();
    if (FBatchLock) {
      tBatchHolds.push_back(this);  // kept to EndUpdates
    } else {
      FData.unlock();
    }
    return true;
  }
  void EndUpdates() override {
    // What this thread noted in BeginUpdates decides, not the setting, so a load between the two
    // calls cannot unbalance the lock. The search runs from the newest entry, and each call gives
    // back one hold; without an entry nothing is unlocked.
    if (const auto it = std::find(tBatchHolds.rbegin(), tBatchHolds.rend(), this); it != tBatchHolds.rend()) {
      // The base of a reverse iterator lies one element past the one it shows, so it is stepped
      // once before being turned into the forward iterator erase needs.
      tBatchHolds.erase(std::next(it).base());
      FData.unlock();
    }
    Record("EndUpdates");
  }
  bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, IXML* xml) override {
    // The column and row are recorded but do not narrow the result: the grid of the whole table is
    // written.
    Record("GetListData", Args({Column, Row, Table}));
    return WriteGrid(Table, xml);
  }
  void GetCaps(TQuillanCaps& Caps) override {
    Record("GetCaps");
    std::lock_guard lock(FData);
    Caps = FCaps;
  }
  void ShowRuntime() override { Record("ShowRuntime"); }
  void PrefetchData(TXMLUnicode* Request) override {
    std::string table, column, row;
    // Resolved for the journal alone; no value is read ahead.
    ParseFieldRequest(Request, &row, &column, &table);
    Record("PrefetchData", Recording() ? Args({table, column, row}) : std::string());
  }

 private:
  // Every call is recorded first (and logged when the settings name it), then may throw
  // when the settings name it.
  void Record(std::string_view operation, std::string_view args = {}) {
    if (FRecording.load(std::memory_order_relaxed)) FJournal.Add(std::string(operation).append(args));
    MaybeLog(operation, args);
    MaybeThrow(operation);
  }
  // Arguments of a recorded call, built only while the journal records.
  bool Recording() const { return FRecording.load(std::memory_order_relaxed); }
  void MaybeLog(std::string_view operation, std::string_view args) {
    // Lets the usual case, an empty list, pass without taking a lock.
    if (!FAnyLogged.load(std::memory_order_relaxed)) return;
    std::string logged;
    {
      std::lock_guard lock(FThrowMutex);
      // Commas around both the list and the name make whole names match: "a,b" becomes ",a,b,",
      // which holds ",b," but not a mere part of a name. Blanks are not trimmed, so "a, b" does
      // not match "b".
      logged = "," + FLogCalls + ",";
    }
    if (logged.find("," + std::string(operation) + ",") == std::string::npos) return;
    // Called after FThrowMutex is released: the mutex is not recursive, so a wrapper that called
    // back into this source would otherwise block on it.
    if (IQuillanWrapper* wrapper = FWrapper.load())
      wrapper->AddLogMessage(false, "call " + std::string(operation).append(args));
  }
  void MaybeThrow(std::string_view operation) {
    if (!FAnyThrowing.load(std::memory_order_relaxed)) return;
    std::string throwing;
    {
      std::lock_guard lock(FThrowMutex);
      throwing = "," + FThrowing + ",";
    }
    if (throwing.find("," + std::string(operation) + ",") != std::string::npos)
      throw std::runtime_error("TestQuill: " + std::string(operation) + " failed on request");
  }

  // Columns and rows are collected in the order they first turn up in the map, so columns come out
  // sorted while rows follow the column that first has them. An unknown table gives empty
  // "columns" and "rows" elements and still returns true.
  bool WriteGrid(std::string_view table, IXML* xml) {
    std::lock_guard lock(FData);
    std::vector<std::string> columns, rows;
    for (const auto& [key, value] : FValues) {
      if (std::get<0>(key) != table) continue;
      if (std::find(columns.begin(), columns.end(), std::get<1>(key)) == columns.end()) columns.push_back(std::get<1>(key));
      if (std::find(rows.begin(), rows.end(), std::get<2>(key)) == rows.end()) rows.push_back(std::get<2>(key));
    }
    xml->CreateElement("columns");
    for (const std::string& c : columns) xml->WriteElement("v", c);
    xml->CloseElement();
    xml->CreateElement("rows");
    for (const std::string& r : rows) {
      xml->CreateElement("row");
      for (const std::string& c : columns) {
        const auto it = FValues.find(TKey{std::string(table), c, r});
        // A gap is written as an empty cell, so each row has as many cells as there are columns
        // and the positions match.
        xml->WriteElement("v", it == FValues.end() ? std::string() : it->second);
      }
      xml->CloseElement();
    }
    xml->CloseElement();
    return true;
  }

  // Under FData.
  bool Command(TXMLUnicode* request, const std::string& table, const std::string& column, const std::string& row,
               std::string& data) {
    IQuillanWrapper* wrapper = FWrapper.load();
    if (table == "#throw") throw std::runtime_error("TestQuill: requested failure");
    // True for each table that begins with "#throw", the plain "#throw" included, which is why
    // that one is handled a line earlier. These commands and "#calls" need no wrapper and so come
    // before the null check.
    if (table.rfind("#throw", 0) == 0) return ThrowElsewhere(table, data);
    if (table == "#calls") {
      for (const std::string& call : FJournal.Calls()) data.append(call).push_back('\n');
      return true;
    }
    if (wrapper == nullptr) return false;
    if (table == "#changed") {
      wrapper->DataChanged(column);
      data = "1";
    } else if (table == "#changedasync") {
      std::lock_guard lock(FThreadsMutex);
      // The closure copies the column, since the caller's strings may be gone when the thread
      // runs. The new thread does not own the data lock, so a re-read in its callback waits until
      // the requesting thread lets go.
      FThreads.emplace_back([wrapper, column] { wrapper->DataChanged(column); });
      data = "1";
    } else if (table == "#log") {
      wrapper->AddLogMessage(row == "error", column);
      data = "1";
    } else if (table == "#lockfactory") {
      data = wrapper->LockFactory() ? "1" : "0";
      data += wrapper->UnlockFactory() ? "1" : "0";
    } else if (table == "#sourcename") {
      data = wrapper->GetSourceName();
    } else if (table == "#set") {
      const foundation::TXMLElement* e = request->Current();
      // The target table has its own attribute because "t" holds the command.
      const std::string target = e->Attrib("st").Value();
      // Stored before DataChanged, so a host that re-reads inside the callback gets the new value.
      FValues[TKey{target, column, row}] = e->Attrib("v").Value();
      wrapper->DataChanged(target);
      data = "1";
    } else {
      return false;
    }
    return true;
  }

  // An exception that escapes somewhere other than the call: a window task, a window
  // timer, a thread's body.
  bool ThrowElsewhere(const std::string& table, std::string& data) {
    // The cast checks nothing, so the handle has to be null or point to a TWindowThread. Null
    // falls back to the main window thread.
    auto* window = static_cast<platform::TWindowThread*>(ApplicationHandle());
    if (window == nullptr) window = &platform::MainWindowThread();
    bool done = false;
    if (table == "#throwtask") {
      done = window->Post([] { throw std::runtime_error("TestQuill: window task failed on request"); });
    } else if (table == "#throwtimer") {
      std::lock_guard lock(FTimerOnce.Lock);  // the timer's first call waits for its id
      // One timer for the life of the source: the id is not reset after firing, so a second
      // request returns false.
      if (FTimerOnce.Id != 0) return false;
      FTimerOnce.Window = window;
      FTimerOnce.Id = window->SetTimer(10, [this] {
        {
          std::lock_guard inner(FTimerOnce.Lock);
          // The first call marks the shot as used, so another call that was already on its way
          // when the timer was killed returns without throwing.
          if (std::exchange(FTimerOnce.Fired, true)) return;
          FTimerOnce.Window->KillTimer(FTimerOnce.Id);
        }
        throw std::runtime_error("TestQuill: window timer failed on request");
      });
      done = true;
    } else if (table == "#throwthread") {
      std::lock_guard lock(FThreadsMutex);
      FThreads.push_back(foundation::StartNamedThread(
          "TestQuillThrow", [] { throw std::runtime_error("TestQuill: thread body failed on request"); }));
      done = true;
    } else if (table == "#throwkzthread") {
      class TThrowingThread : public foundation::TkzThread {
       public:
        TThrowingThread() : TkzThread("TestQuillKzThrow") {}

       protected:
        void Execute() override { throw std::runtime_error("TestQuill: thread object failed on request"); }
      };
      auto thread = std::make_unique<TThrowingThread>();
      thread->Start();
      std::lock_guard lock(FThreadsMutex);
      FThreadObjects.push_back(std::move(thread));
      done = true;
    } else {
      return false;
    }
    data = done ? "1" : "0";
    return true;
  }

  // The lists are taken out under the mutex and joined outside it, because a thread being joined
  // may be in a host callback that starts another command and needs that mutex. A second call
  // finds empty lists and no window, so both BeforeShutdown and the destructor may call this.
  void JoinThreads() {
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<foundation::TkzThread>> objects;
    {
      std::lock_guard lock(FThreadsMutex);
      threads.swap(FThreads);
      objects.swap(FThreadObjects);
    }
    for (std::thread& t : threads) t.join();
    objects.clear();  // each joins its thread
    std::lock_guard lock(FTimerOnce.Lock);
    if (FTimerOnce.Window != nullptr) FTimerOnce.Window->KillTimer(FTimerOnce.Id);
    FTimerOnce.Window = nullptr;
  }

  TJournal FJournal;
  std::atomic<IQuillanWrapper*> FWrapper{nullptr};
  std::atomic<void*> FUserData{nullptr};
  // Re-entrant: DataChanged calls back into BeginGetData on the thread that holds it.
  std::recursive_mutex FData;
  std::string FName = "TestQuill source";
  std::string FDescription;
  std::string FLastError;
  std::int32_t FMode = rmGrid;
  TQuillanCaps FCaps;
  bool FConfigureResult = true;
  // Guards the two lists below it; the atomic flags after them say whether each list has any
  // content.
  std::mutex FThrowMutex;
  std::string FThrowing;
  std::string FLogCalls;
  std::atomic<bool> FAnyLogged{false};
  std::atomic<bool> FAnyThrowing{false};
  std::atomic<bool> FRecording{true};
  bool FBatchLock = false;  // under FData
  std::string FChangeOnLoad;  // under FData
  // The sources whose data lock this thread keeps from BeginUpdates to EndUpdates.
  static thread_local std::vector<const TTestQuill*> tBatchHolds;
  // Sorted by table, then column, then row; GetTables depends on this order.
  std::map<TKey, std::string> FValues;
  std::mutex FThreadsMutex;
  std::vector<std::thread> FThreads;
  std::vector<std::unique_ptr<foundation::TkzThread>> FThreadObjects;
  // The one throwing window timer (#throwtimer), killed as the source shuts down. A member,
  // not shared state: a shared pointer's type information would be exported.
  struct {
    std::mutex Lock;
    platform::TWindowThread* Window = nullptr;
    platform::TWindowThread::TTimerId Id = 0;
    bool Fired = false;
  } FTimerOnce;

  friend class TTestQuillFactory;
};

// One list per thread, shared by all sources of the plug-in, so each entry has to name its source.
thread_local std::vector<const TTestQuill*> TTestQuill::tBatchHolds;

// Makes the sources and keeps a journal of its own, apart from theirs. The mutex covers the last
// error alone; TJournal locks itself.
class TTestQuillFactory final : public TInterfacedObject<IQuillanFactory, ITestQuillJournal> {
 public:
  std::vector<std::string> Calls() override { return FJournal.Calls(); }
  void ClearCalls() override { FJournal.Clear(); }

  std::uint32_t GetUID() override {
    FJournal.Add("GetUID");
    return kTestQuillUID;
  }
  std::string GetName() override {
    FJournal.Add("GetName");
    return kTestQuillName;
  }
  std::string GetDescription() override {
    FJournal.Add("GetDescription");
    return "Serves values from a table kept in its settings, for tests.";
  }
  bool CreateQuillan(TInterfacePtr<IQuillan>& Quillan) override {
    FJournal.Add("CreateQuillan");
    if (FailWhen("create")) {
      std::lock_guard lock(FMutex);
      FLastError = "TestQuill: creation refused";
      // Drops what the caller's pointer held before, so a refusal cannot be taken for an older
      // source.
      Quillan = nullptr;
      return false;
    }
    Quillan = TInterfacePtr<IQuillan>(new TTestQuill());
    return true;
  }
  std::string GetLastError() override {
    FJournal.Add("GetLastError");
    std::lock_guard lock(FMutex);
    // Hands the text out once: the next call gives an empty string until another creation fails.
    return std::exchange(FLastError, std::string());
  }
  // Recorded but not counted, so locks and unlocks need not pair up here.
  bool FactoryLock() override {
    FJournal.Add("FactoryLock");
    return true;
  }
  bool FactoryUnlock() override {
    FJournal.Add("FactoryUnlock");
    return true;
  }

  static bool FailWhen(std::string_view what) {
    // Read anew on each call, so a test can change the variable while the library stays loaded.
    // The whole value has to match; a list of two names matches neither.
    const char* fail = std::getenv("TESTQUILL_FAIL");
    return fail != nullptr && what == fail;
  }

 private:
  TJournal FJournal;
  std::mutex FMutex;
  std::string FLastError;
};

// A refused export leaves here as an exception, and a host that asked for a factory ends up with a
// null pointer.
TTestQuillFactory* MakeFactory() {
  if (TTestQuillFactory::FailWhen("export")) throw std::runtime_error("TestQuill: export refused");
  return new TTestQuillFactory();
}

}  // namespace
}  // namespace quillan::testquill

// Gives the library its entry point CreateQuillanFactory, which hosts look up by name and which
// calls MakeFactory.
QUILLAN_PLUGIN_FACTORY(quillan::testquill::MakeFactory())
