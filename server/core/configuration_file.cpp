#include "server/core/configuration_file.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "server/core/server_log.h"

namespace quillan::server {

namespace fs = std::filesystem;
using foundation::TXMLElement;
using foundation::TXMLUnicode;

namespace {

constexpr std::string_view kRootName = "voquillanserver";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The document reader takes what it can and reports no damage, so the outline of the text
// is checked here: every element closed, one root, nothing but blanks and markup after it.
// Enough to tell a file cut short or overwritten with junk from one written whole.
bool CompleteOutline(std::string_view Text, std::string& Why) {
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  size_t i = 0;
  int depth = 0;
  bool rootSeen = false, rootClosed = false;
  const auto skipPast = [&](std::string_view End) {
    const size_t at = Text.find(End, i);
    if (at == std::string_view::npos) return false;
    i = at + End.size();
    return true;
  };
  while (i < Text.size()) {
    const char c = Text[i];
    if (c != '<') {
      if ((depth == 0) && !IsSpace(c)) {
        Why = rootClosed ? "text after the root element" : "text outside the root element";
        return false;
      }
      ++i;
      continue;
    }
    const std::string_view rest = Text.substr(i);
    bool ok = true;
    if (rest.substr(0, 2) == "<?") {
      ok = skipPast("?>");
    } else if (rest.substr(0, 4) == "<!--") {
      ok = skipPast("-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      ok = skipPast("]]>");
    } else if (rest.substr(0, 2) == "<!") {
      ok = skipPast(">");
    } else if (rest.substr(0, 2) == "</") {
      ok = skipPast(">");
      if (ok && --depth < 0) {
        Why = "a closing tag without its element";
        return false;
      }
      if (ok && depth == 0) rootClosed = true;
    } else {
      // A start tag: its end is the first '>' outside quotes.
      char quote = 0;
      size_t j = i + 1;
      for (; j < Text.size(); ++j) {
        const char d = Text[j];
        if (quote != 0) {
          if (d == quote) quote = 0;
        } else if (d == '"' || d == '\'') {
          quote = d;
        } else if (d == '>') {
          break;
        }
      }
      if (j >= Text.size()) {
        ok = false;
      } else {
        if (depth == 0 && rootSeen) {
          Why = "a second root element";
          return false;
        }
        rootSeen = true;
        if (Text[j - 1] == '/') {
          if (depth == 0) rootClosed = true;
        } else {
          ++depth;
        }
        i = j + 1;
      }
    }
    if (!ok) {
      Why = "the text ends inside a tag";
      return false;
    }
  }
  if (!rootSeen) {
    Why = "no root element";
    return false;
  }
  if (!rootClosed) {
    Why = "the text ends before the root element is closed";
    return false;
  }
  return true;
}

// The reader keeps the line breaks between child elements as the parent's text, and the
// writer puts an element with text on one line with that text at its end: copied as they are
// (settings of disabled sources, entries of types not loaded), they would change the file's
// layout at every save. Blank text beside children carries nothing in this file.
void DropLayoutText(TXMLElement* Root) {
  std::vector<TXMLElement*> pending;
  if (Root != nullptr) pending.push_back(Root);
  while (!pending.empty()) {
    TXMLElement* e = pending.back();
    pending.pop_back();
    if (e->Count() == 0 || e->IsCDATA()) continue;
    const std::string& text = e->Text().Value();
    if (!text.empty() && text.find_first_not_of(" \t\r\n") == std::string::npos) e->Text().SetValue("");
    for (int i = 0; i < e->Count(); ++i) pending.push_back(e->GetElement(i));
  }
}

// The first "quills" element at or below Start.
TXMLElement* FindQuills(TXMLElement* Start) {
  if (Start == nullptr) return nullptr;
  return Start->Name() == "quills" ? Start : Start->Find("quills", true);
}

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

}  // namespace

TConfigurationFile::TConfigurationFile(TQuillServer& Server, TQuillanServerPreferences& Prefs, std::string DataFolder)
    : FServer(Server), FPrefs(Prefs), FDataFolder(std::move(DataFolder)) {
  if (!FDataFolder.empty() && FDataFolder.back() != '/') FDataFolder += '/';
}

bool TConfigurationFile::ReadDocument(const std::string& FileName, TXMLUnicode& Document, std::string& Why) {
  std::error_code ec;
  if (!fs::is_regular_file(FileName, ec)) {
    Why = "file not found";
    return false;
  }
  std::string bytes;
  {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) {
      Why = "cannot open the file";
      return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      Why = "cannot read the file";
      return false;
    }
  }
  return ReadDocumentText(bytes, Document, Why);
}

bool TConfigurationFile::ReadDocumentText(std::string_view Bytes, TXMLUnicode& Document, std::string& Why) {
  const bool loaded = Document.LoadFromBuffer(Bytes.data(), Bytes.size());
  DropLayoutText(Document.Root());
  if (!loaded) {
    Why = Document.LastError();
    if (Why.empty()) Why = "cannot read the document";
    return false;
  }
  if (!CompleteOutline(Bytes, Why)) return false;
  if (Document.Root() == nullptr) {
    Why = "no root element";
    return false;
  }
  return true;
}

std::string TConfigurationFile::KeepAside(const std::string& FileName) {
  const std::string base = FileName + ".bad-" + UtcStamp();
  for (int n = 0; n < 1000; ++n) {
    const std::string target = n == 0 ? base : base + "-" + std::to_string(n);
    std::error_code ec;
    if (fs::exists(target, ec) || ec) continue;
    if (std::rename(FileName.c_str(), target.c_str()) == 0) return target;
    return {};
  }
  return {};
}

void TConfigurationFile::ApplyPreferences(TXMLUnicode& Document) {
  TXMLElement* root = Document.Root();
  if (root == nullptr || root->Name() != kRootName) return;
  Document.SetCurrent(root);
  FPrefs.LoadFromXml(Document);
}

void TConfigurationFile::ApplySources(TXMLUnicode& Document) {
  TXMLElement* quills = FindQuills(Document.Root());
  if (quills == nullptr) return;
  Document.SetCurrent(quills);
  FServer.LoadFromXML(Document);
}

bool TConfigurationFile::SaveDocument(TXMLUnicode& Document, const std::string& FileName) {
  std::error_code ec;
  const fs::path folder = fs::path(FileName).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (Document.SaveToFile(FileName)) return true;
  ServerLog("Could not write the configuration file " + FileName + ": " + Document.LastError(), true);
  return false;
}

bool TConfigurationFile::WriteConfiguration(const std::string& FileName) {
  TXMLUnicode doc;
  doc.CreateElement(kRootName, "");
  FPrefs.SaveToXML(doc);
  FServer.SaveToXML(doc);
  doc.CloseElement();
  return SaveDocument(doc, FileName);
}

bool TConfigurationFile::SaveConfiguration() {
  if (FWriteRefused) {
    ServerLog("The configuration file " + FileName() + " was not written: it is damaged and could not be kept aside",
              true);
    return false;
  }
  return WriteConfiguration(FileName());
}

bool TConfigurationFile::WriteSourceConfiguration(const std::string& FileName, const TQuillanPtr& Source) {
  if (!Source) return false;
  TXMLUnicode all;
  all.CreateElement(kRootName, "");
  FServer.SaveToXML(all);
  all.CloseElement();
  TXMLUnicode doc;
  TXMLElement* root = doc.NewElement(nullptr, kRootName);
  TXMLElement* quills = doc.NewElement(root, "quills");
  const std::string name = Source->Name();
  if (const TXMLElement* from = FindQuills(all.Root())) {
    for (int i = 0; i < from->Count(); ++i) {
      const TXMLElement* entry = from->GetElement(i);
      if (entry->Name() != "quill" || entry->Attrib("name").Value() != name) continue;
      CopyElementContent(*entry, doc, *doc.NewElement(quills, "quill"));
      break;
    }
  }
  return SaveDocument(doc, FileName);
}

bool TConfigurationFile::ReadPreferences(const std::string& FileName) {
  TXMLUnicode doc;
  std::string why;
  const bool whole = ReadDocument(FileName, doc, why);
  ApplyPreferences(doc);
  return whole;
}

bool TConfigurationFile::ReadConfiguration(const std::string& FileName, bool WithPreferences) {
  TXMLUnicode doc;
  std::string why;
  const bool whole = ReadDocument(FileName, doc, why);
  if (WithPreferences) ApplyPreferences(doc);
  ApplySources(doc);
  return whole;
}

void TConfigurationFile::LoadConfiguration() {
  const std::string file = FileName();
  std::error_code ec;
  // Temporary files of writes a crash interrupted; the file they were to replace is whole.
  const std::string leftover = std::string(kConfigurationFileName) + ".~";
  for (const auto& entry : fs::directory_iterator(FDataFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, leftover.size(), leftover) == 0 && name.size() > 4 && name.ends_with(".tmp"))
      fs::remove(entry.path(), ec);
  }
  if (!fs::exists(file, ec)) {
    // The older places of the file (beside the program, its redirected copy) belong to
    // another system's layout; a server here has only its data folder.
    ServerLog("Could not load " + file, true);
    return;
  }
  TXMLUnicode doc;
  std::string why;
  if (!ReadDocument(file, doc, why)) {
    const std::string aside = KeepAside(file);
    if (aside.empty()) {
      // Loading on would let the next save replace the only copy.
      ServerLog("The configuration file " + file + " is damaged (" + why +
                    ") and could not be renamed aside; no sources loaded",
                true);
      FWriteRefused = true;
      return;
    }
    ServerLog("The configuration file " + file + " is damaged (" + why + "); kept as " + aside +
                  ", loading what could be read",
              true);
  }
  // Both the current layout and the older ones without "configversion" are read here.
  ApplyPreferences(doc);
  ApplySources(doc);
}

namespace {
// A configuration document: "voquillanserver" at the root or a "quills" element in it.
bool LooksLikeConfiguration(TXMLUnicode& Document, std::string& Why) {
  TXMLElement* root = Document.Root();
  if (root != nullptr && (root->Name() == kRootName || FindQuills(root) != nullptr)) return true;
  Why = "no configuration in it";
  return false;
}
}  // namespace

bool TConfigurationFile::LoadSavedConfiguration(const std::string& FileName) {
  TXMLUnicode doc;
  std::string why;
  if (!ReadDocument(FileName, doc, why) || !LooksLikeConfiguration(doc, why)) {
    ServerLog("Could not load the configuration " + FileName + ": " + why, true);
    return false;
  }
  FServer.Clear();
  ApplyPreferences(doc);
  ApplySources(doc);
  SaveConfiguration();
  if (OnPreferencesLoaded) OnPreferencesLoaded();
  return true;
}

bool TConfigurationFile::AppendConfiguration(const std::string& FileName) {
  TXMLUnicode doc;
  std::string why;
  if (!ReadDocument(FileName, doc, why) || !LooksLikeConfiguration(doc, why)) {
    ServerLog("Could not append the configuration " + FileName + ": " + why, true);
    return false;
  }
  ApplySources(doc);
  SaveConfiguration();
  return true;
}

}  // namespace quillan::server
