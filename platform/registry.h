#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::platform {

// The two hives the programs use. Each is one file under
// $XDG_CONFIG_HOME/Kalvoro/registry/ (default ~/.config): "HKEY_CURRENT_USER.ini" and
// "HKEY_LOCAL_MACHINE.ini".
enum class TRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdInt64, rdBinary };

// One stored value.
struct QUILLAN_API TRegValue {
  TRegDataType Type = TRegDataType::rdUnknown;
  std::string Text;             // rdString, rdExpandString
  int64_t Number = 0;           // rdInteger (32-bit), rdInt64
  std::vector<uint8_t> Bytes;   // rdBinary
};

// A registry object in the usual form: open a key, then read and write its values.
// Key paths use "\" between names; a path beginning with "\" starts at the hive's root,
// any other path is relative to the open key. Key and value names ignore case.
//
// Every operation goes to the hive file: reads under a shared lock, changes under an
// exclusive lock as read-modify-write, and the file is replaced atomically (temporary file
// in the same folder, fsync, rename), so concurrent writers from several threads or
// processes lose nothing. A damaged file is read as far as it makes sense; the lines that
// cannot be read are kept in "<hive>.ini.bad" before the file is next rewritten.
//
// An object is meant for one thread at a time; create one per use.
class QUILLAN_API TRegistry {
 public:
  explicit TRegistry(TRootKey root = TRootKey::HKEY_CURRENT_USER);

  TRootKey RootKey() const { return FRootKey; }
  void SetRootKey(TRootKey root);

  // Opens Key; with CanCreate the key and its missing parents are created. False when the
  // key does not exist (and may not be created), the name is invalid or the file fails.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool HasCurrentKey() const { return FOpen; }
  // The open key's path from the root, in the spelling it was created with.
  std::string CurrentPath() const { return FCurrentPath; }

  bool KeyExists(std::string_view key) const;
  bool CreateKey(std::string_view key);
  // Deletes the key with all its subkeys and values.
  bool DeleteKey(std::string_view key);

  // Names of the open key's direct subkeys and values, in stored order.
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;
  bool ValueExists(std::string_view name) const;
  std::optional<TRegValue> ReadValue(std::string_view name) const;
  TRegDataType GetDataType(std::string_view name) const;

  // Readers return Default when the key is not open, the value is missing or is of a type
  // that cannot give the wanted form.
  // Text of any type: strings as they are, numbers in decimal, binary data as hex digits.
  std::string ReadString(std::string_view name, std::string_view def = {}) const;
  // Integer values, or a string holding a decimal integer.
  int32_t ReadInteger(std::string_view name, int32_t def = 0) const;
  int64_t ReadInt64(std::string_view name, int64_t def = 0) const;
  // Integers: non-zero is true. Strings: "0"/"False" false, any other integer and "True"
  // true, case ignored; anything else gives Default.
  bool ReadBool(std::string_view name, bool def = false) const;
  std::optional<std::vector<uint8_t>> ReadBinary(std::string_view name) const;
  // A date-time stored as an 8-byte binary double (days since 30 December 1899);
  // nothing when the value is not exactly 8 bytes of binary.
  std::optional<double> ReadDateTime(std::string_view name) const;

  bool WriteString(std::string_view name, std::string_view value);
  bool WriteExpandString(std::string_view name, std::string_view value);
  bool WriteInteger(std::string_view name, int32_t value);
  bool WriteInt64(std::string_view name, int64_t value);
  bool WriteBool(std::string_view name, bool value);  // stored as an integer 1 or 0
  bool WriteBinary(std::string_view name, const std::vector<uint8_t>& value);
  bool WriteDateTime(std::string_view name, double value);
  bool WriteValue(std::string_view name, const TRegValue& value);
  bool DeleteValue(std::string_view name);

  // One-call helpers for the common "open key, read one value" use.
  static int32_t ReadIntegerAt(TRootKey root, std::string_view key, std::string_view name, int32_t def);
  static std::string ReadStringAt(TRootKey root, std::string_view key, std::string_view name,
                                  std::string_view def = {});

  // The folder holding the hive files, and one hive's file.
  static std::string RegistryFolder();
  static std::string HiveFileName(TRootKey root);

 private:
  // Resolves Key against the open key; nullopt when a name is invalid.
  std::optional<std::string> Resolve(std::string_view key) const;

  TRootKey FRootKey;
  bool FOpen = false;
  std::string FCurrentPath;
};

}  // namespace quillan::platform
