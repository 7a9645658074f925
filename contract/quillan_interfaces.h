#pragma once

// The plug-in contract: the one export of a plug-in library, its factory (IQuillanFactory),
// its source objects (IQuillan) and the host's record of a source (IQuillanWrapper).
//
// Ownership: factories and source objects are reference-counted by the plug-in and
// released by the host. The wrapper and every IXML belong to the host and count no
// references: a source keeps its wrapper from Init until it is released (or UnlinkWrapper),
// and keeps no IXML after the call it came with. Request documents are the host's
// TXMLUnicode, cursor on the request element; read them in place during the call only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/interface_base.h"
#include "contract/xml_interfaces.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::contract {

using foundation::TXMLUnicode;

// What GetCaps reports. The host clears both before every call.
struct TQuillanCaps {
  bool bHasRuntimeForm = false;  // ShowRuntime opens a runtime window
  bool bPrefetchData = false;    // wants PrefetchData before batched reads
};
static_assert(sizeof(TQuillanCaps) == 2);

// One text per requested cell.
using TResultArray = std::vector<std::string>;

// GetRepresentMode.
inline constexpr std::int32_t rmTree = 1;  // column: backslash path of element names; row: attribute or "" (text)
inline constexpr std::int32_t rmGrid = 2;  // named columns, numbered rows

// A type code from its four ASCII letters, first letter in the lowest byte:
// MakeQuillanUID("XMLP") == 0x504C4D58.
constexpr std::uint32_t MakeQuillanUID(const char (&Code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(Code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(Code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(Code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(Code[3])) << 24;
}
// The four letters of a type code.
QUILLAN_API std::string QuillanUIDToText(std::uint32_t UID);

class IQuillan;

// Implemented by the host; a source may call it from any of its threads while it is alive.
class IQuillanWrapper : public IUnknown {
 public:
  // {EE05151F-AB41-4C83-9564-F0B773479FAF}
  static constexpr TGUID IID{0xEE05151F, 0xAB41, 0x4C83, {0x95, 0x64, 0xF0, 0xB7, 0x73, 0x47, 0x9F, 0xAF}};

  // Data of Table changed ("": any table). Before returning, the host tells its clients and
  // re-reads the source's batch fields on this thread (BeginGetData, GetDataFromXML,
  // EndGetData): a source calling this under its own data lock needs a re-entrant lock.
  virtual void DataChanged(std::string_view Table) = 0;  // 1
  // One log line, prefixed by the host with "<type name> (<source name>) ".
  virtual void AddLogMessage(bool IsError, std::string_view Msg) = 0;  // 2
  // The factory's FactoryLock / FactoryUnlock.
  virtual bool LockFactory() = 0;    // 3
  virtual bool UnlockFactory() = 0;  // 4
  // The source's name as the host knows it.
  virtual std::string GetSourceName() = 0;  // 5

 protected:
  ~IQuillanWrapper() = default;
};

// One source type of a plug-in library.
class IQuillanFactory : public IUnknown {
 public:
  // {512AD997-63BC-4138-8F1F-BF288ED74370}
  static constexpr TGUID IID{0x512AD997, 0x63BC, 0x4138, {0x8F, 0x1F, 0xBF, 0x28, 0x8E, 0xD7, 0x43, 0x70}};

  // The type code (MakeQuillanUID); stored in configurations as "factoryuid".
  virtual std::uint32_t GetUID() = 0;  // 1
  // Display name: the host sorts and matches types by it, ignoring case.
  virtual std::string GetName() = 0;         // 2
  virtual std::string GetDescription() = 0;  // 3
  // A new, unconfigured source object in Quillan; false (failure text kept for
  // GetLastError) when none could be made.
  virtual bool CreateQuillan(TInterfacePtr<IQuillan>& Quillan) = 0;  // 4
  // The last creation failure (may be cleared once read).
  virtual std::string GetLastError() = 0;  // 5
  // A lock shared by all sources of the type (most plug-ins: true, nothing done).
  virtual bool FactoryLock() = 0;    // 6
  virtual bool FactoryUnlock() = 0;  // 7

 protected:
  ~IQuillanFactory() = default;
};

// One configured source. Operations a source does not support return false, "" or
// nothing. Reads arrive on any connection thread, the window thread, or the source's own
// thread inside DataChanged; the source guards its data itself.
class IQuillan : public IUnknown {
 public:
  // {6D5A5A51-D073-4FCC-AD6B-D83AD1F9028D}
  static constexpr TGUID IID{0x6D5A5A51, 0xD073, 0x4FCC, {0xAD, 0x6B, 0xD8, 0x3A, 0xD1, 0xF9, 0x02, 0x8D}};

  // First call after CreateQuillan: keep Wrapper for callbacks until released.
  virtual void Init(IQuillanWrapper* Wrapper) = 0;  // 1
  // Forget the wrapper; make no further calls through it.
  virtual void UnlinkWrapper() = 0;  // 2
  // rmTree or rmGrid.
  virtual std::int32_t GetRepresentMode() = 0;  // 3
  // Writes <tables><table name=".."/>...</tables> at the cursor (opens and closes tables).
  virtual bool GetTables(IXML* xml) = 0;  // 4
  // Writes the browse data of Table inside the host's open "data" element: rmGrid
  // <columns><v>heading</v>...</columns><rows><row><v>cell</v>...</row>...</rows>, rmTree the
  // table's elements. Request: the client's "browse" packet, or null from the host's window.
  // A plug-in may close "data" and write <info><url>..</url></info>; the host then closes
  // the current element.
  virtual bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) = 0;  // 5
  // An opaque pointer kept for the host.
  virtual void* GetUserData() = 0;            // 6
  virtual void SetUserData(void* Value) = 0;  // 7
  // Modal setup dialog on the window thread; true when the user confirmed.
  virtual bool Configure() = 0;  // 8
  virtual std::string GetName() = 0;                // 9
  virtual void SetName(std::string_view Value) = 0;  // 10
  // One line describing the settings (file, address, port).
  virtual std::string GetConfigDescription() = 0;  // 11
  // The value of one cell (attributes t, c, r, optional N, child params; see
  // quillan_utils.h for the key macros). True when found.
  virtual bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) = 0;  // 12
  // The values of the request element's "mr" children in order. The host sizes Data
  // before the call: fill at most Data.size() entries and never resize it.
  virtual bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) = 0;  // 13
  // Bracket every GetDataFromXML, GetMultiDataFromXML and PrefetchData; the host ignores
  // the result and always calls EndGetData, also when the read failed.
  virtual bool BeginGetData() = 0;  // 14
  virtual void EndGetData() = 0;    // 15
  // Settings as children of the cursor element (an open "settings" or "cfg"); leave the
  // cursor where it was.
  virtual void SaveToXML(IXML* xml) = 0;  // 16
  // Settings from the children of the cursor element, applied.
  virtual void LoadFromXML(IXML* xml) = 0;  // 17
  virtual std::string GetLastError() = 0;   // 18
  // The source is being deleted (only while enabled), before release.
  virtual void BeforeDelete() = 0;  // 19
  // Disabling or stopping: stop threads, timers, connections. May come twice, with
  // SaveToXML in between: tolerate repeats and keep the settings readable.
  virtual void BeforeShutdown() = 0;  // 20
  // Bracket all reads of one batched request (EndUpdates always follows).
  virtual bool BeginUpdates() = 0;  // 21
  virtual void EndUpdates() = 0;    // 22
  // A grid (as in GetBrowseData) for a "getlist" request, inside "data".
  virtual bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, IXML* xml) = 0;  // 23
  virtual void GetCaps(TQuillanCaps& Caps) = 0;  // 24
  // Only when bHasRuntimeForm.
  virtual void ShowRuntime() = 0;  // 25
  // One request element announced before batched reads; only when bPrefetchData.
  virtual void PrefetchData(TXMLUnicode* Request) = 0;  // 26

 protected:
  ~IQuillan() = default;
};

// The host's application context handed to CreateQuillanFactory: its window-thread
// context and the parent of plug-in dialogs; null when the host runs headless.
using TAppHandle = void*;
// The handle a plug-in adopted (null before any did): one for the whole process.
QUILLAN_API TAppHandle ApplicationHandle() noexcept;
QUILLAN_API void AdoptApplicationHandle(TAppHandle Handle) noexcept;

// The one export of a plug-in library: *Factory receives a factory holding one reference
// for the caller, or null when the plug-in could not make one.
using TCreateQuillanFactory = void (*)(IQuillanFactory** Factory, TAppHandle AppHandle);
inline constexpr const char* kCreateQuillanFactoryName = "CreateQuillanFactory";

// The body of the export: adopts the handle, makes the factory, hands out one reference,
// and lets no exception out (a failure leaves *Factory null).
template <class MakeFactory>
void ProvideQuillanFactory(IQuillanFactory** Factory, TAppHandle AppHandle, MakeFactory&& Make) noexcept {
  if (Factory == nullptr) return;
  *Factory = nullptr;
  try {
    AdoptApplicationHandle(AppHandle);
    TInterfacePtr<IQuillanFactory> made(Make());
    *Factory = made.Detach();
  } catch (...) {
  }
}

}  // namespace quillan::contract

// Defines the export in a plug-in: QUILLAN_PLUGIN_FACTORY(new TMyFactory()) with an
// expression that makes a new factory (reference count 0, as TInterfacedObject starts).
#define QUILLAN_PLUGIN_FACTORY(MakeExpression)                                                        \
  extern "C" __attribute__((visibility("default"))) void CreateQuillanFactory(                        \
      ::quillan::contract::IQuillanFactory** Factory, ::quillan::contract::TAppHandle AppHandle) {     \
    ::quillan::contract::ProvideQuillanFactory(Factory, AppHandle,                                    \
                                               []() -> ::quillan::contract::IQuillanFactory* {        \
                                                 return (MakeExpression);                             \
                                               });                                                    \
  }
