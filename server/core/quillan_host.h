#pragma once

// The plug-in host: loads the plug-in libraries (quillans/*.qpl), keeps one record per
// configured source, makes and releases the sources' plug-in objects, keeps source names
// unique (ignoring case) and reports sources added, deleted, renamed or changed.
//
// Lifetime: records are shared (std::shared_ptr) and plug-in objects reference-counted, so
// a caller that holds a TQuillanRef keeps both alive for the length of its calls while the
// window thread disables or deletes the source. A record that leaves the host is retired,
// not freed, until the host goes: its plug-in object may still call its wrapper.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_interfaces.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::server {

using contract::IQuillan;
using contract::IQuillanFactory;
using contract::TInterfacePtr;

class TQuillanFactories;
class TQuillanFactory;

// One source. Implements the wrapper its plug-in object calls back through.
class QUILLAN_API TQuillan final : public contract::TNonRefCountedObject<contract::IQuillanWrapper>,
                                   public std::enable_shared_from_this<TQuillan> {
 public:
  explicit TQuillan(TQuillanFactory* Factory);
  ~TQuillan() override;

  std::string Name() const;
  // Sets the name without events (before the record is registered).
  void SetInitialName(std::string_view Value);
  // Renames through the host (events, log, name index). The caller checks uniqueness.
  void SetName(std::string_view Value);
  TQuillanFactory* Factory() const;
  // The plug-in object with a reference for the caller; null while disabled.
  TInterfacePtr<IQuillan> Quill() const;
  bool Enabled() const;
  std::string Description() const;
  void SetDescription(std::string_view Value);
  // A copy of the settings kept while disabled (root "settings"; empty document when none).
  void CopyLastConfig(foundation::TXMLUnicode& Target) const;
  // Replaces the kept settings by the content of Settings (for a source without object).
  void KeepSettings(const foundation::TXMLElement& Settings);

  // Appends <quill name fname presmode factoryuid/> at the packet's cursor; nothing (false)
  // for a record without a plug-in object.
  bool ToPacket(foundation::TXMLUnicode& Packet);

  // IQuillanWrapper.
  void DataChanged(std::string_view Table) override;
  void AddLogMessage(bool IsError, std::string_view Msg) override;
  bool LockFactory() override;
  bool UnlockFactory() override;
  std::string GetSourceName() override;

 private:
  friend class TQuillanFactories;
  friend class TQuillanFactory;

  // Changes reported while the source is not announced (settings loading before it is
  // added or enabled) are held and delivered once it is: clients hear of the source first,
  // then of each held change once. After its removal was announced they are dropped.
  enum class TChangeDelivery { cdHold, cdDeliver, cdDrop };
  // Under FMutex: true when Table is to be reported now; otherwise it is held or dropped.
  bool TakeChangeLocked(std::string_view Table);
  // Starts holding (a new plug-in object is being made); what was held goes.
  void HoldChanges();
  // Stops reporting; what was held goes.
  void DropChanges();
  // From now on changes are reported; the held ones are returned for the caller to report.
  std::vector<std::string> DeliverChanges();

  mutable std::mutex FMutex;
  std::string FName;
  TQuillanFactory* FFactory;  // null once detached
  TChangeDelivery FChangeDelivery = TChangeDelivery::cdHold;
  std::vector<std::string> FHeldChanges;  // distinct tables, in the order first reported
  TInterfacePtr<IQuillan> FQuillan;
  std::string FDescription;
  bool FEnabled = false;
  foundation::TXMLUnicode FLastConfig;
};

using TQuillanPtr = std::shared_ptr<TQuillan>;

// One loaded plug-in library.
class QUILLAN_API TQuillanFactory {
 public:
  TQuillanFactory(TQuillanFactories* Factories, void* LibraryHandle, TInterfacePtr<IQuillanFactory> Factory);
  // Releases the records' objects and the factory interface, then unloads the library.
  ~TQuillanFactory();
  TQuillanFactory(const TQuillanFactory&) = delete;
  TQuillanFactory& operator=(const TQuillanFactory&) = delete;

  IQuillanFactory* Factory() const { return FFactory.Get(); }
  TQuillanFactories* Factories() const { return FFactories; }
  // GetName and GetUID, asked once when the library was loaded.
  const std::string& Name() const { return FName; }
  std::uint32_t UID() const { return FUID; }
  std::string LibraryFile() const { return FLibraryFile; }

  // A new, unregistered record. With Enabled the plug-in object is made and given the
  // record's wrapper; when that fails the record has no object and Why says why.
  TQuillanPtr CreateQuillan(bool Enabled, std::string* Why = nullptr);
  int Count() const;

 private:
  friend class TQuillanFactories;
  // CreateQuillan and Init of a new plug-in object for Record.
  bool MakeObject(TQuillan& Record, TInterfacePtr<IQuillan>& Object, std::string& Why);

  TQuillanFactories* FFactories;
  void* FLibraryHandle;
  std::string FLibraryFile;
  TInterfacePtr<IQuillanFactory> FFactory;
  std::string FName;
  std::uint32_t FUID = 0;
  std::vector<TQuillanPtr> FItems;  // under the host's lock
};

using TQuillanEvent = std::function<void(TQuillan& Source)>;
using TQuillanDataChangeEvent = std::function<void(TQuillan& Source, std::string_view Table)>;
using TQuillanRenameEvent = std::function<void(TQuillan& Source, std::string_view NewName)>;

class QUILLAN_API TQuillanFactories {
 public:
  TQuillanFactories();
  ~TQuillanFactories();
  TQuillanFactories(const TQuillanFactories&) = delete;
  TQuillanFactories& operator=(const TQuillanFactories&) = delete;

  // Unloads what is loaded, then loads every "*.qpl" of FilePath and sorts the types by
  // name ignoring case. AppHandle goes to each CreateQuillanFactory.
  void EnumFactories(const std::string& FilePath, contract::TAppHandle AppHandle = nullptr);
  int Count() const;
  TQuillanFactory* GetItem(int Index) const;
  TQuillanFactory* FactoryByName(std::string_view Name) const;
  TQuillanFactory* FactoryByUID(std::uint32_t Code) const;

  // Sources, in the order they were added.
  TQuillanPtr ByName(std::string_view Name) const;
  std::vector<TQuillanPtr> Quills() const;
  int QuillCount() const;
  TQuillanPtr GetQuillan(int Index) const;
  std::string UniqueName(std::string_view Base) const;

  // Registers a new record (an empty name becomes UniqueName("Quillan")); an enabled one
  // is announced, and then the changes it reported meanwhile are, unless ReportChanges is
  // false: the caller then calls ReportHeldChanges once the record is ready (named).
  void AddQuill(const TQuillanPtr& Quill, bool ReportChanges = true);
  // Reports the changes an announced source held since its plug-in object was made (once),
  // and every later one as it comes.
  void ReportHeldChanges(const TQuillanPtr& Quill);
  void RenameQuill(TQuillan& Quill, std::string_view NewName);
  // Makes the plug-in object and loads the kept settings. On failure the source stays
  // disabled with its settings unchanged, and the reason is logged; false then.
  bool EnableQuill(const TQuillanPtr& Quill);
  // Keeps the settings, announces the removal, then BeforeShutdown and release.
  void DisableQuill(const TQuillanPtr& Quill);
  // Removes the source (BeforeDelete when enabled); false when it was not registered.
  bool DeleteQuill(const TQuillanPtr& Quill);
  // BeforeShutdown of every source with an object, last first.
  void StopQuillans();
  // BeforeShutdown, then every source leaves the lists and its factory, last first.
  void ShutdownQuillans();

  // The "quills" element (cursor where it goes); entries of types that are not loaded are
  // written back as they were read.
  void SaveToXML(foundation::TXMLUnicode& XML);
  // Adds the sources of the "quills" element at the cursor.
  void LoadFromXML(foundation::TXMLUnicode& XML);
  // Forgets the kept entries of types that are not loaded (a configuration replaced whole).
  void ClearUnknownEntries();

  // Guards the source list and changes of the name index. Re-entrant. Comes before the
  // socket server's lock.
  void Lock() const { FLock.lock(); }
  void UnLock() const { FLock.unlock(); }

  TQuillanDataChangeEvent OnQuillanChanged;
  TQuillanEvent OnQuillanAdded;
  TQuillanEvent OnQuillanDeleted;
  TQuillanRenameEvent OnQuillanRename;

 private:
  friend class TQuillan;
  friend class TQuillanFactory;
  void RegisterQuill(const TQuillanPtr& Quill);
  // Under the lock: Quill's name leaves the index when it still names Quill.
  void Unindex(const TQuillanPtr& Quill);
  void DoQuillanAdded(TQuillan& Quill);
  void DoQuillanDeleted(TQuillan& Quill);
  void DoQuillanChanged(TQuillan& Quill, std::string_view Table);
  void ClearFactories();
  bool LoadSettings(TQuillan& Quill, IQuillan* Object, foundation::TXMLUnicode& Settings);

  std::vector<std::unique_ptr<TQuillanFactory>> FItems;
  std::vector<TQuillanPtr> FQuills;
  // Folded name (platform::FoldCase) -> source. Every request looks its source up here:
  // readers share FNamesLock and never wait for the host's lock; a change takes both.
  std::map<std::string, TQuillanPtr, std::less<>> FNames;
  mutable std::shared_mutex FNamesLock;
  std::vector<TQuillanPtr> FRetired;
  foundation::TXMLUnicode FUnknownEntries;  // root "quills": entries of types not loaded
  mutable std::recursive_mutex FLock;
};

// Runs Call, catching what it throws: false then, with Why set and a line logged that
// names What and Source.
QUILLAN_API bool GuardedPluginCall(std::string_view What, std::string_view Source, const std::function<void()>& Call,
                                   std::string* Why = nullptr);

// Deep copy of Source's attributes and children (not Source itself) into Target.
QUILLAN_API void CopyElementContent(const foundation::TXMLElement& Source, foundation::TXMLUnicode& TargetDocument,
                                    foundation::TXMLElement& Target);

}  // namespace quillan::server
