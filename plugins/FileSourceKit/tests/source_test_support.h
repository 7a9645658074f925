#pragma once

// Helpers for tests of file sources: a temporary folder, file writes in place and by
// rename, settings documents, requests and IXML output as text.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/tests/request_document.h"
#include "contract/xml_i.h"
#include "foundation/xml_document.h"

namespace quillan::plugins::testing {

namespace fs = std::filesystem;

class TTempFolder {
 public:
  TTempFolder() {
    static std::atomic<int> counter{0};
    FPath = fs::temp_directory_path() /
            ("quillan_filesrc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(FPath);
    fs::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string File(const std::string& Name) const { return (FPath / Name).string(); }

 private:
  fs::path FPath;
};

// Rewrites the file in place (same inode): truncate, then write.
inline void WriteInPlace(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Bytes;
}

// Replaces the file by renaming a finished copy over it.
inline void WriteByRename(const std::string& Path, const std::string& Bytes) {
  const std::string temp = Path + ".tmp";
  WriteInPlace(temp, Bytes);
  fs::rename(temp, Path);
}

// A settings element with the given children (name, text) and optional presets, each a
// list of (attribute, value).
struct TSettingsSpec {
  std::vector<std::pair<std::string, std::string>> Elements;
  std::vector<std::vector<std::pair<std::string, std::string>>> Presets;
};

inline std::unique_ptr<foundation::TXMLUnicode> MakeSettings(const TSettingsSpec& Spec) {
  auto doc = std::make_unique<foundation::TXMLUnicode>();
  doc->CreateElement("settings");
  for (const auto& [name, text] : Spec.Elements) doc->WriteElement(name, std::string_view(text));
  if (!Spec.Presets.empty()) {
    doc->CreateElement("tablepresets");
    for (const auto& item : Spec.Presets) {
      doc->CreateElement("item");
      for (const auto& [name, value] : item) doc->AddAttrib(name, std::string_view(value));
      doc->CloseElement();
    }
    doc->CloseElement();
  }
  doc->SetCurrentElement(doc->Root());
  return doc;
}

// Applies settings to a source through the host's IXML, as the host does.
template <class TSource>
void LoadSettings(TSource& Source, const TSettingsSpec& Spec) {
  auto doc = MakeSettings(Spec);
  contract::TXMLi xml(doc.get());
  Source.LoadFromXML(&xml);
}

// The text of a document written through IXML by Write (the cursor on a "data" element).
template <class TWrite>
std::string CaptureXML(TWrite&& Write, bool* Result = nullptr) {
  foundation::TXMLUnicode doc;
  doc.CreateElement("data");
  contract::TXMLi xml(&doc);
  const bool ok = Write(static_cast<contract::IXML*>(&xml));
  if (Result != nullptr) *Result = ok;
  std::string text;
  doc.SaveToString(text, false);
  const auto start = text.find("<data");
  return start == std::string::npos ? text : text.substr(start);
}

// A value request (attributes t, c, r, optional N; params) answered the way the host asks.
template <class TSource>
bool Request(TSource& Source, const contract::testing::TRequestShape& Spec, std::string& Value) {
  auto request = contract::testing::MakeRequest(Spec);
  Source.BeginGetData();
  const bool found = Source.GetDataFromXML(request.get(), Value);
  Source.EndGetData();
  return found;
}

// Ask's answer once Expected is served: asked after change report Count, and after the
// next one if not yet (one write may be reported once or twice, the first still with the
// old data). The last answer when Expected never came.
template <class TWrapper, class TAsk>
std::string AnswerAfterChanges(TWrapper& Wrapper, std::size_t Count, std::string_view Expected, TAsk&& Ask) {
  std::string answer;
  for (std::size_t n = Count; n <= Count + 1 && answer != Expected && Wrapper.WaitForChanges(n); ++n) answer = Ask();
  return answer;
}

}  // namespace quillan::plugins::testing
