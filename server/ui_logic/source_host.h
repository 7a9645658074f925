#pragma once

// What the server's windows need from the plug-in host, in the form the windows use it.
// Sources are named, never held: every call looks the source up under the host's lock, so
// a window can never reach a source that has been deleted meanwhile.
//
// Every operation runs on the window thread.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/xml_document.h"

namespace quillan::server::ui {

struct TFactoryInfo {
  std::string Name;         // GetName
  std::string Description;  // GetDescription
};

// One row of the source list.
struct TSourceInfo {
  int Index = 0;  // 1-based position in the host's list
  std::string Name;
  std::string Description;
  std::string TypeName;           // the factory's GetName
  std::string ConfigDescription;  // the object's GetConfigDescription ("" when disabled)
  bool Enabled = false;
  bool HasRuntimeForm = false;  // GetCaps of an enabled source
  std::string ObjectName;       // the object's GetName (caption of the runtime button)
};

class ISourceHost {
 public:
  virtual ~ISourceHost() = default;

  // Plug-in types in the host's order.
  virtual std::vector<TFactoryInfo> Factories() = 0;
  // Sources in the host's order.
  virtual std::vector<TSourceInfo> Sources() = 0;

  // A new source of the type at FactoryIndex: its object is created and its setup dialog
  // shown; on confirmation it is enabled and added under a generated name, which is
  // returned. "" when the dialog was cancelled or the source could not be made (nothing is
  // kept then).
  virtual std::string AddSource(int FactoryIndex) = 0;
  // The setup dialog of an enabled source; false when there is no such source.
  virtual bool ConfigureSource(const std::string& Name) = 0;
  virtual void ShowRuntime(const std::string& Name) = 0;
  // The caller has checked the new name (not empty, unique ignoring case).
  virtual bool RenameSource(const std::string& Name, const std::string& NewName) = 0;
  virtual bool SetDescription(const std::string& Name, const std::string& Description) = 0;
  virtual bool DeleteSource(const std::string& Name) = 0;
  virtual bool SetSourceEnabled(const std::string& Name, bool Enabled) = 0;

  // The "name" of every "table" the source lists (GetTables); empty for an unknown or
  // disabled source.
  virtual std::vector<std::string> GetTables(const std::string& Name) = 0;
  // Replaces Doc with the source's browse document for Table (see BuildBrowsePacket);
  // false for an unknown or disabled source.
  virtual bool BrowseDocument(const std::string& Name, const std::string& Table, foundation::TXMLUnicode& Doc) = 0;

  // The configuration file: the data folder's file, a chosen file (optionally only one
  // source), or a file read in place of (Append false) or beside the current sources.
  virtual void SaveConfiguration() = 0;
  virtual bool WriteConfiguration(const std::string& FileName, const std::string& OnlySource) = 0;
  virtual bool ReadConfiguration(const std::string& FileName, bool Append) = 0;

  // The protocol port the server listens on, and the program's version text ("1.0 build 7",
  // without the "v" the caption puts before it).
  virtual std::int32_t Port() = 0;
  virtual std::string VersionText() = 0;
  // Batch output stopped around the preferences dialog; a changed port restarts the
  // protocol server.
  virtual void StopBatch() = 0;
  virtual void StartBatch() = 0;
  virtual void RestartProtocolServer() = 0;
  // The orderly stop of the whole server ("Exit").
  virtual void Shutdown() = 0;
};

}  // namespace quillan::server::ui
