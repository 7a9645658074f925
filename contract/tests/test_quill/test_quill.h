#pragma once

// TestQuill: a plug-in for tests of the contract and of the host. It serves values from a
// table kept in its settings, records every call it receives, and on request calls back
// through its wrapper or throws.
//
// Settings (children of the settings element; all optional):
//   <description>..</description>  GetConfigDescription (default "<n> values")
//   <mode>2</mode>                 GetRepresentMode
//   <runtime>1</runtime> <prefetch>1</prefetch>   GetCaps
//   <configure>0</configure>       Configure's result (default 1)
//   <throw>GetTables,BeginGetData</throw>          operations that throw std::runtime_error
//   <logcalls>BeforeShutdown,SaveToXML</logcalls>  operations also logged through the wrapper
//                                                  as "call <journal entry>"
//   <journal>0</journal>           records no calls (benchmarks); the journal keeps the latest 100000
//   <batchlock>1</batchlock>       takes the data lock in BeginUpdates and keeps it to EndUpdates,
//                                  so the reads of a batch re-enter it uncontended
//   <value t="table" c="column" r="row" v="text"/> one cell per element
//   <loaddelay>200</loaddelay>     LoadFromXML first waits that many ms (a busy window thread)
//   <changeonload>a,b</changeonload>  LoadFromXML ends with DataChanged of each table named
//                                  (as a source does whose first fill ends while it loads)
//
// Value requests go through ParseFieldRequest, so key macros work. Tables starting with
// "#" are commands (c and r as resolved):
//   #changed       DataChanged(c) on the calling thread; value "1"
//   #changedasync  DataChanged(c) on a thread of the source (joined in BeforeShutdown)
//   #log           AddLogMessage(r == "error", c)
//   #lockfactory   LockFactory() then UnlockFactory(): "11" when both gave true
//   #sourcename    GetSourceName()
//   #set           stores attribute "v" at table/column/row = attributes "st"/c/r, then
//                  DataChanged(st) while still holding the data lock
//   #throw         throws std::runtime_error("TestQuill: requested failure")
//   #throwtask     posts a closure to the host's window thread that throws
//                  std::runtime_error("TestQuill: window task failed on request")
//   #throwtimer    sets a window timer whose first call ends it and throws
//                  ("TestQuill: window timer failed on request")
//   #throwthread   starts a thread "TestQuillThrow" whose body throws
//                  ("TestQuill: thread body failed on request"; joined in BeforeShutdown)
//   #throwkzthread the same with a named thread object "TestQuillKzThrow"
//                  ("TestQuill: thread object failed on request")
//   #calls         the calls recorded so far, one per line
//
// The environment variable TESTQUILL_FAIL = "export" makes the export give no factory,
// "create" makes CreateQuillan fail with GetLastError "TestQuill: creation refused".

#include <string>
#include <vector>

#include "contract/quillan_interfaces.h"

namespace quillan::testquill {

inline constexpr std::uint32_t kTestQuillUID = contract::MakeQuillanUID("TSTQ");
inline constexpr const char* kTestQuillName = "TestQuill";
inline constexpr const char* kTestQuillFile = "TestQuill.qpl";

// Reached through QueryInterface of the factory or of a source object: what it recorded,
// one entry per call, "Operation" or "Operation(arguments|separated|by bars)".
class ITestQuillJournal : public contract::IUnknown {
 public:
  // {592CF1D9-6EFD-4539-95EA-50FAAE0CB29C}
  static constexpr contract::TGUID IID{0x592CF1D9, 0x6EFD, 0x4539, {0x95, 0xEA, 0x50, 0xFA, 0xAE, 0x0C, 0xB2, 0x9C}};

  virtual std::vector<std::string> Calls() = 0;
  virtual void ClearCalls() = 0;

 protected:
  ~ITestQuillJournal() = default;
};

}  // namespace quillan::testquill
