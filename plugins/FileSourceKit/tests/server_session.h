#pragma once

// End-to-end tests of the file sources: the real server program (started by the shared
// e2e harness) with the built plug-ins, and a protocol client that logs in, adds sources
// and reads while change pushes come in between.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/base64.h"
#include "foundation/xml_document.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "tests/e2e/quillan_server_harness.h"

namespace quillan::plugins::testing {

using e2e::TServerProcess;

// A protocol connection for tests of sources: change pushes arrive between replies, so a
// packet that comes while another is awaited is kept for a later wait.
class TProtocolClient {
 public:
  explicit TProtocolClient(int Port) : FClient(static_cast<std::uint16_t>(Port)) {}
  bool Connected() const { return FClient.Handle() >= 0; }

  bool Send(const std::string& Xml) { return FClient.Send(Xml); }

  // The first packet (kept or new) that Match accepts; null after Timeout.
  std::unique_ptr<foundation::TXMLUnicode> WaitFor(const std::function<bool(const foundation::TXMLElement&)>& Match,
                                                   std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
      for (auto it = FKept.begin(); it != FKept.end(); ++it) {
        if ((*it)->Root() != nullptr && Match(*(*it)->Root())) {
          auto packet = std::move(*it);
          FKept.erase(it);
          return packet;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return nullptr;
      auto packet = FClient.Receive(static_cast<int>(left.count()));
      if (!packet) return nullptr;
      FKept.push_back(std::move(packet));
    }
  }
  std::unique_ptr<foundation::TXMLUnicode> WaitForType(const std::string& Type,
                                                       std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    return WaitFor([&](const foundation::TXMLElement& Root) { return Root.Attrib("type").Value() == Type; }, Timeout);
  }
  // A change push for Source and Table.
  bool WaitForChange(const std::string& Source, const std::string& Table,
                     std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    return WaitFor(
               [&](const foundation::TXMLElement& Root) {
                 return Root.Attrib("type").Value() == "c" && Root.Attrib("n").Value() == Source &&
                        Root.Attrib("t").Value() == Table;
               },
               Timeout) != nullptr;
  }
  // Drops every kept change push.
  void ForgetChanges() {
    std::erase_if(FKept, [](const auto& p) { return p->Root() != nullptr && p->Root()->Attrib("type").Value() == "c"; });
  }

  // Logs in as a manager (and so receives change pushes).
  bool Login() { return Send("<packet type=\"manager\"/>") && WaitForType("quills") != nullptr; }

  // Adds a source of Factory with the settings element Settings ("<cfg>...</cfg>").
  bool AddSource(const std::string& Name, const std::string& Factory, const std::string& Settings) {
    if (!Send("<packet type=\"add\" name=\"" + Name + "\" factory=\"" + Factory + "\" cfg=\"" +
              foundation::EncodeBase64(Settings) + "\"/>"))
      return false;
    auto reply = WaitForType("add");
    if (!reply || !reply->Root()->AttribExists("success")) return false;
    AdoptEarlyChanges(Name);
    return true;
  }

  // The server loads a new source's settings before it announces it as "QuillanN" and
  // renames it (all before the "add" reply), so a source with data at once can push its
  // first changes under no name or that provisional one. They are kept as changes of Name,
  // as a client that follows the announcements sees them.
  void AdoptEarlyChanges(const std::string& Name) {
    std::string provisional;
    for (const auto& p : FKept) {
      const foundation::TXMLElement* root = p->Root();
      if (root != nullptr && root->Attrib("type").Value() == "renamequill" && root->Attrib("newname").Value() == Name &&
          root->ByName("quill") != nullptr)
        provisional = root->ByName("quill")->Attrib("name").Value();
    }
    for (auto& p : FKept) {
      const foundation::TXMLElement* root = p->Root();
      if (root == nullptr || root->Attrib("type").Value() != "c") continue;
      const std::string n = root->Attrib("n").Value();
      if (!n.empty() && n != provisional) continue;
      auto adopted = std::make_unique<foundation::TXMLUnicode>();
      adopted->LoadFromString("<packet type=\"c\" n=\"" + e2e::XmlAttr(Name) + "\" t=\"" +
                              e2e::XmlAttr(root->Attrib("t").Value()) + "\"/>");
      p = std::move(adopted);
    }
  }

  // A value: the "data" attribute of the reply; "<none>" when no reply came.
  std::string GetText(const std::string& Source, const std::string& Attributes, const std::string& Children = "") {
    const int id = ++FNextId;
    Send("<packet type=\"gettext\" quill=\"" + Source + "\" id=\"" + std::to_string(id) + "\" " + Attributes + ">" +
         Children + "</packet>");
    auto reply = WaitFor([&](const foundation::TXMLElement& Root) {
      return Root.Attrib("type").Value() == "data" && Root.Attrib("id").AsInteger(0) == id;
    });
    return reply ? reply->Root()->Attrib("data").Value() : "<none>";
  }

  // The text of a reply packet, without declaration and without the line breaks the
  // server writes between elements.
  static std::string Text(const foundation::TXMLUnicode& Packet) {
    foundation::TXMLUnicode copy;
    copy.Assign(&Packet);
    copy.SetWriteDocType(false);
    std::string text;
    copy.SaveToString(text, false);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "\r\n") == 0) {
        ++i;
        continue;
      }
      out.push_back(text[i]);
    }
    return out;
  }

 private:
  e2e::TProtocolClient FClient;
  int FNextId = 0;
  std::deque<std::unique_ptr<foundation::TXMLUnicode>> FKept;
};

// Settings text: <cfg> with the given children.
inline std::string Cfg(const std::vector<std::pair<std::string, std::string>>& Elements, const std::string& Extra = "") {
  foundation::TXMLUnicode doc;
  doc.CreateElement("cfg");
  for (const auto& [name, text] : Elements) doc.WriteElement(name, std::string_view(text));
  doc.SetWriteDocType(false);
  std::string text;
  doc.SaveToString(text, false);
  if (!Extra.empty()) text.insert(text.rfind("</cfg>"), Extra);
  return text;
}

}  // namespace quillan::plugins::testing
