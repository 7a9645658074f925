#pragma once

// The server's configuration file: the preferences and every source with its plug-in
// settings in one XML document, root "voquillanserver". The same layout serves the data
// folder's "quillans.dat", configurations saved by the user ("*.qsc") and the file of a
// single source.
//
// Every write goes through an atomic save (temporary file, fsync, rename), so a crash leaves
// the old file or the new one. A file that does not read completely is renamed aside before
// anything may overwrite it. All operations run on the window thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/xml_document.h"
#include "platform/export.h"
#include "server/core/preferences.h"
#include "server/core/quill_server.h"

namespace quillan::server {

inline constexpr const char* kConfigurationFileName = "quillans.dat";

class QUILLAN_API TConfigurationFile {
 public:
  // DataFolder ends with "/" (GetServerDataFolder()).
  TConfigurationFile(TQuillServer& Server, TQuillanServerPreferences& Prefs,
                     std::string DataFolder = GetServerDataFolder());

  // DataFolder + "quillans.dat".
  std::string FileName() const { return FDataFolder + kConfigurationFileName; }

  // The whole configuration to FileName; false (logged) when it could not be written, and
  // then the file that was there is unchanged.
  bool WriteConfiguration(const std::string& FileName);
  // WriteConfiguration of the data folder's file.
  bool SaveConfiguration();
  // A file holding only Source's entry, without preferences.
  bool WriteSourceConfiguration(const std::string& FileName, const TQuillanPtr& Source);

  // Reads the preferences of FileName (when its root is "voquillanserver").
  bool ReadPreferences(const std::string& FileName);
  // Adds the sources of FileName to those that exist, with its preferences when asked.
  bool ReadConfiguration(const std::string& FileName, bool WithPreferences);
  // At start: the data folder's file, with its preferences. A file that does not read
  // completely is kept aside and what was read of it is loaded.
  void LoadConfiguration();
  // Replaces every source and the preferences by those of a saved configuration, then
  // writes the data folder's file. The file is read and checked first: one that does not
  // read completely changes nothing (false, logged).
  bool LoadSavedConfiguration(const std::string& FileName);
  // Adds the sources of a saved configuration (names made unique), then writes the data
  // folder's file; false (logged, nothing added) when the file does not read completely.
  bool AppendConfiguration(const std::string& FileName);

  // After preferences were read from a file while the server runs (batch output restarts).
  std::function<void()> OnPreferencesLoaded;

  // Reads FileName into Document: false when it is missing or does not read completely
  // (Why tells; Document then holds what was read).
  static bool ReadDocument(const std::string& FileName, foundation::TXMLUnicode& Document, std::string& Why);
  // The same for the file's bytes.
  static bool ReadDocumentText(std::string_view Bytes, foundation::TXMLUnicode& Document, std::string& Why);
  // Renames a damaged file aside ("<name>.bad-<UTC time>"); the new name, "" on failure.
  static std::string KeepAside(const std::string& FileName);

 private:
  // The preferences and sources of a document already read.
  void ApplyPreferences(foundation::TXMLUnicode& Document);
  void ApplySources(foundation::TXMLUnicode& Document);
  bool SaveDocument(foundation::TXMLUnicode& Document, const std::string& FileName);

  TQuillServer& FServer;
  TQuillanServerPreferences& FPrefs;
  std::string FDataFolder;
  // A damaged file that could not be renamed aside is never replaced.
  bool FWriteRefused = false;
};

}  // namespace quillan::server
