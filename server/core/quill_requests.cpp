// The request types of the client protocol, dispatched on the connection's reader thread.

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <stdexcept>

#include "contract/quillan_utils.h"
#include "contract/xml_i.h"
#include "foundation/base64.h"
#include "foundation/xml_letter_attributes.h"
#include "server/core/quill_client.h"
#include "server/core/quill_server.h"
#include "server/core/reply_writer.h"

namespace quillan::server {

using contract::TXMLi;
using foundation::TXMLAttribute;
using foundation::TXMLElement;
using foundation::TXMLUnicode;

namespace {

// Rethrowing is how the concrete type behind an exception_ptr is recovered. E must not be null;
// the callers here pass std::current_exception() from inside a catch block. The text is returned
// as a string of its own, so it outlives the exception.
std::string ExceptionMessage(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Configuration texts are secrets: they never reach a log line.
void Redact(TXMLElement& Element, TXMLUnicode& Document) {
  // A configuration can travel as an attribute, as in an "add" request, or as an element, as in
  // "sc", so both forms are masked.
  if (TXMLAttribute* cfg = Element.Attributes().Find("cfg")) cfg->SetValue("(redacted)");
  // The children go first, because a configuration sent as nested elements would survive a change
  // of the text alone. Index 0 is deleted until none is left, since the remaining elements move up
  // after each deletion.
  if (Element.Name() == "cfg") {
    while (Element.Count() > 0) Document.DeleteElement(Element.GetElement(0));
    Element.Text().SetValue("(redacted)");
    return;
  }
  // Reached for elements not named cfg; the recursion masks a cfg at any depth.
  for (int i = 0; i < Element.Count(); ++i) Redact(*Element.GetElement(i), Document);
}

// Works on a copy, so the request itself keeps its configuration. HandlePacket makes its
// hexadecimal dump from this text too, which keeps the dump masked as well.
std::string LoggableText(const TXMLUnicode& Packet) {
  TXMLUnicode copy;
  copy.Assign(&Packet);
  if (copy.Root() != nullptr) Redact(*copy.Root(), copy);
  copy.SetWriteDocType(false);
  std::string text;
  copy.SaveToString(text, true);
  return text;
}

// Calls EndGetData / EndUpdates on every way out, without letting them throw.
struct TEndGetData {
  // Borrowed, not counted: the TSourceRef that holds the object must be declared before the guard,
  // so that it is destroyed after it. Create the guard right after BeginGetData returns; if that
  // call throws, no EndGetData follows.
  IQuillan* Object;
  ~TEndGetData() {
    try {
      Object->EndGetData();
    } catch (...) {
    }
  }
};
// The same guard for a BeginUpdates/EndUpdates pair. In HandleUpdate it encloses the TEndGetData
// guards of the single cells, so the calls nest properly even when a cell throws.
struct TEndUpdates {
  IQuillan* Object;
  ~TEndUpdates() {
    try {
      Object->EndUpdates();
    } catch (...) {
    }
  }
};

// Cells of one multi-cell read: the count asked for, bounded by what the request can
// address, so that no announced count makes an unbounded array.
constexpr std::int32_t kMaxUnaddressedCells = 4096;

// HandlePacket asks AdminAllowed about these types before dispatch, and their handlers do not
// check again. A new request type that changes or reveals configuration must be listed here.
bool IsAdministrative(std::string_view Type) {
  return Type == "delete" || Type == "gc" || Type == "sc" || Type == "add";
}

// Compared as views: a literal costs no length count and no library call.
bool IsNamed(const TXMLElement& Element, std::string_view Name) noexcept { return Element.Name() == Name; }

// The reply type that the handler of Type would use, so that a refusal looks like the answer the
// client waits for: "gc" is answered as "config", while "delete", "sc" and "add" keep their names.
std::string_view ReplyTypeOf(std::string_view Type) { return Type == "gc" ? "config" : Type; }

// A reply carries the id of the request it answers, so that a client can tell a late
// answer to an abandoned request from the answer it waits for.
std::unique_ptr<TXMLUnicode> EchoId(std::unique_ptr<TXMLUnicode> Reply, const TXMLElement* Request) {
  // The id is copied as text, whatever its form; a request without one gets a reply without one.
  // Call this while the reply's cursor is still on its root, before child elements are created.
  if (Request != nullptr && Request->AttribExists("id"))
    Reply->AddAttrib("id", Request->Attrib("id").View());
  return Reply;
}

}  // namespace

// Dispatches by the root's type attribute; a type that matches no branch is ignored without a
// reply. HandleUpdate, HandleBrowse and HandleTables have no catch of their own and rely on the
// one here, which logs and sends nothing to the client.
void TQuillClient::HandlePacket(TXMLUnicode& Packet) {
  TXMLElement* root = Packet.Root();
  // Copied from the characters read (short types need no heap), not through Value(), which
  // would make the attribute a string of its own first.
  const std::string type(root != nullptr ? root->Attrib("type").View() : std::string_view());
  // Compared as a view: a literal then costs no length count and no library call.
  const std::string_view kind = type;
  try {
    if (root == nullptr) return;
    Packet.SetCurrentElement(root);
    // AdminAllowed has already queued the refusal when it returns false.
    if (IsAdministrative(kind) && !AdminAllowed(Packet)) return;
    if (kind == "manager") {
      FServer->RegisterClient(this);
      SendSourceList(root);
    } else if (kind == "api") {
      // An "api" client gets two replies to one request, "quills" and then "types", both carrying
      // the same id.
      FServer->RegisterClient(this);
      SendSourceList(root);
      SendTypes(root);
    } else if (kind == "quills") {
      SendSourceList(root);
    } else if (kind == "gettypes") {
      SendTypes(root);
    } else if (kind == "gettext") {
      HandleGetText(Packet);
    } else if (kind == "u") {
      HandleUpdate(Packet);
    } else if (kind == "getlist") {
      HandleGetList(Packet);
    } else if (kind == "browse") {
      HandleBrowse(Packet);
    } else if (kind == "tables") {
      HandleTables(Packet);
    } else if (kind == "delete") {
      HandleDelete(Packet);
    } else if (kind == "gc") {
      HandleGetConfig(Packet);
    } else if (kind == "sc") {
      HandleSetConfig(Packet);
    } else if (kind == "add") {
      HandleAdd(Packet);
    }
  } catch (...) {
    const std::string message = ExceptionMessage(std::current_exception());
    if (root == nullptr) {
      Log("*Exception in Client->OnPacket(nil) from " + FAddress + ": " + message, true);
      return;
    }
    Log("*Exception in Client->OnPacket(" + type + ") from " + FAddress + ": " + message, true);
    const std::string text = LoggableText(Packet);
    Log("Message: " + text, true);
    std::string hex;
    // Each byte becomes three characters, two digits and a space: "<" gives "3C ".
    hex.reserve(text.size() * 3);
    // The unsigned type matters: a byte such as C3 held in a signed char would be widened to a
    // negative int and printed as FFFFFFC3, cut short by the buffer.
    for (unsigned char c : text) {
      char b[4];
      std::snprintf(b, sizeof b, "%02X ", c);
      hex += b;
    }
    Log("Message (Hex): " + hex, true);
  }
}

// Decides by the peer's address and, when it refuses, logs and queues the "Access denied" reply
// itself, so the caller just returns. The packet must have a root.
bool TQuillClient::AdminAllowed(const TXMLUnicode& Packet) {
  const std::string_view type = Packet.Root()->Attrib("type").View();
  const std::uint32_t address = Socket() != nullptr ? Socket()->RemoteAddress() : 0;
  if (FServer->Prefs().AdminAllowed(address)) return true;
  Log("Refused " + std::string(type) + " request from " + FAddress +
          ": administrative requests are answered only for loopback and the listed addresses",
      true);
  auto reply = EchoId(NewPacket(ReplyTypeOf(type)), Packet.Root());
  reply->AddAttrib("error", std::string_view("Access denied"));
  QueuePacket(std::move(reply));
  return false;
}

namespace {
// Holds the host's lock for a scope and releases it on an exception too.
struct THostLock {
  TQuillanFactories& Host;
  explicit THostLock(TQuillanFactories& H) : Host(H) { Host.Lock(); }
  ~THostLock() { Host.UnLock(); }
};

// The source named by Attribute of the request root, when it is enabled: the record and its
// object, both kept alive for the length of the request.
struct TSourceRef {
  // True means found and enabled. HandleGetConfig and HandleSetConfig test Source by itself to
  // tell an unknown name from a disabled source.
  TQuillanPtr Source;
  TInterfacePtr<IQuillan> Object;
  explicit operator bool() const { return Source && Object; }
};
// An unknown name leaves both members empty; a disabled source leaves Object empty. Quill() is
// asked once, so a whole request works with the same object even if the source is disabled
// meanwhile.
TSourceRef FindSource(TQuillanFactories& Host, std::string_view Name) {
  TSourceRef ref;
  ref.Source = Host.ByName(Name);
  if (ref.Source) ref.Object = ref.Source->Quill();
  return ref;
}

std::int32_t RepresentMode(IQuillan* Object) { return Object->GetRepresentMode(); }
}  // namespace

void TQuillClient::SendSourceList(const TXMLElement* Request) {
  auto reply = EchoId(NewPacket("quills"), Request);
  TQuillanFactories& host = FServer->Factories();
  // Under the host's lock the list and the "newquill"/"delquill" pushes keep one order.
  THostLock lock(host);
  for (const TQuillanPtr& quill : host.Quills()) quill->ToPacket(*reply);
  // Queued while the lock is still held; queuing after its release would let a push overtake a
  // list that was built earlier.
  QueuePacket(std::move(reply));
}

void TQuillClient::SendTypes(const TXMLElement* Request) {
  auto reply = EchoId(NewPacket("types"), Request);
  TQuillanFactories& host = FServer->Factories();
  THostLock lock(host);
  // The lock covers the whole loop, so that the count tested and the item fetched belong to the
  // same list.
  for (int i = 0; i < host.Count(); ++i) {
    reply->CreateElement("type", "");
    reply->AddAttrib("name", std::string_view(host.GetItem(i)->Name()));
    reply->CloseElement();
  }
  QueuePacket(std::move(reply));
}

void TQuillClient::HandleGetText(TXMLUnicode& Packet) {
  TXMLElement* root = Packet.Root();
  // Copied before the try block, so that the catch below can still name the source.
  const std::string name(root->Attrib("quill").View());
  try {
    TSourceRef src = FindSource(FServer->Factories(), name);
    // An unknown or disabled source gets no reply at all.
    if (!src) return;
    const std::int32_t id = root->Attrib("id").AsInteger(0);
    std::string data;
    bool found = false;
    {
      // The inner scope makes EndGetData run before the reply is written. The plug-in reads its
      // request from the packet's cursor, which is therefore set to the root first.
      src.Object->BeginGetData();
      TEndGetData end{src.Object.Get()};
      Packet.SetCurrentElement(root);
      found = src.Object->GetDataFromXML(&Packet, data);
    }
    // Drops whatever a failing plug-in left in data; the reply still goes out, with an empty data
    // attribute.
    if (!found) data.clear();
    TReplyWriter& reply = FReply;
    reply.Clear();
    reply.Open("packet");
    reply.Attr("type", "data");
    reply.Attr("id", id);
    reply.Attr("data", data);
    QueueReply();
  } catch (...) {
    // Nothing is queued after an exception.
    Log("*Exception in gettext for Quill: " + name, true);
  }
}

void TQuillClient::HandleUpdate(TXMLUnicode& Packet) {
  TXMLElement* root = Packet.Root();
  const bool logData = FServer->Prefs().LogData;
  // The reply goes straight into its framed bytes: no element per cell, no second pass.
  TReplyWriter& reply = FReply;
  // Clears what the previous reply left behind, including one abandoned halfway by an exception.
  reply.Clear();
  reply.Open("packet");
  reply.Attr("type", "r");
  reply.Attr("id", root->Attrib("id").AsInteger(0));
  TQuillanFactories& host = FServer->Factories();
  // Sources resolved once: both passes see the same ones, alive throughout.
  std::vector<std::pair<TXMLElement*, TSourceRef>> lists;
  // Children other than "l" are passed over. An unknown or disabled source is left out here and so
  // has no "l" in the reply; clients must match lists by name, not by position.
  for (int i = 0; i < root->Count(); ++i) {
    TXMLElement* l = root->GetElement(i);
    if (!IsNamed(*l, "l")) continue;
    TSourceRef src = FindSource(host, l->Attrib("n").View());
    if (src) lists.emplace_back(l, std::move(src));
  }
  // First pass: sources that ask for it see all their cells before any value is read, across every
  // list of the request. Values are fetched in the second pass.
  for (auto& [l, src] : lists) {
    // Preset to false, so a plug-in that leaves the structure untouched is not asked to prefetch.
    contract::TQuillanCaps caps{false, false};
    src.Object->GetCaps(caps);
    if (!caps.bPrefetchData) continue;
    src.Object->BeginUpdates();
    TEndUpdates endUpdates{src.Object.Get()};
    for (int j = 0; j < l->Count(); ++j) {
      TXMLElement* r = l->GetElement(j);
      if (!IsNamed(*r, "r")) continue;
      src.Object->BeginGetData();
      TEndGetData end{src.Object.Get()};
      Packet.SetCurrentElement(r);
      src.Object->PrefetchData(&Packet);
    }
  }
  std::string value;  // reused by every cell
  contract::TResultArray values;
  for (auto& [l, src] : lists) {
    reply.Open("l");
    reply.Attr("n", src.Source->Name());
    {
      // The scope ends the update bracket of this source before its "l" is closed and the next
      // source is begun.
      src.Object->BeginUpdates();
      TEndUpdates endUpdates{src.Object.Get()};
      for (int j = 0; j < l->Count(); ++j) {
        TXMLElement* r = l->GetElement(j);
        if (!IsNamed(*r, "r")) continue;
        // mo[0] receives the attribute m and mo[1] the attribute o, in the order of the letters
        // given; an absent one is null.
        const TXMLAttribute* mo[2];
        foundation::FindLetterAttributes(*r, "mo", mo);
        const std::int32_t m = mo[0] != nullptr ? mo[0]->AsInteger(0) : 0;
        // The cell's start and its o go out before the plug-in is asked, as a plug-in may
        // change the request; an exception drops the whole reply.
        const std::string_view o = mo[1] != nullptr ? mo[1]->View() : std::string_view();
        // A missing, zero or negative m means a single cell. For o "7" and the value 42 the reply
        // holds a "d" with o 7, s 1 and 42 as its content.
        if (m <= 0) {
          reply.Open("d");
          reply.Attr("o", o);
          // The string is shared by all cells; without this a plug-in that writes nothing would
          // send the previous cell's value.
          value.clear();
          bool ok;
          {
            src.Object->BeginGetData();
            TEndGetData end{src.Object.Get()};
            Packet.SetCurrent(r);
            ok = src.Object->GetDataFromXML(&Packet, value);
          }
          reply.Attr("s", ok ? 1 : 0);
          reply.Close(value);
          if (logData) {
            // The keys are resolved for logging alone, so requests pay nothing for them while
            // LogData is off.
            const auto key = [&](const char* a) { return contract::ResolveRequestKey(r->Attrib(a).View(), &Packet); };
            Log("Request Row: \"" + key("r") + "\" Column: \"" + key("c") + "\" Table: \"" + key("t") + "\" Data=\"" +
                    value + "\"" + (ok ? "" : "(failed)"),
                false);
          }
        } else {
          // The bound is the larger of 4096 and the number of "mr" children. An m of 10 gives 10
          // cells; 10000 with 3 children gives 4096; 10000 with 5000 children gives 5000.
          const std::int32_t cells =
              std::min(m, std::max(r->GetElementCountByName("mr"), kMaxUnaddressedCells));
          reply.Open("d");
          // The count is written before the plug-in runs, so exactly this many "r" leaves must
          // follow.
          reply.Attr("mr", cells);
          reply.Attr("o", o);
          // Assigning, not resizing, also empties the strings kept from an earlier multi-cell
          // read.
          values.assign(static_cast<size_t>(cells), std::string());
          bool ok;
          {
            src.Object->BeginGetData();
            TEndGetData end{src.Object.Get()};
            Packet.SetCurrent(r);
            ok = src.Object->GetMultiDataFromXML(&Packet, values);
          }
          values.resize(static_cast<size_t>(cells));  // a plug-in that resized it anyway
          reply.Attr("s", ok ? 1 : 0);
          for (const std::string& v : values) reply.Leaf("r", v);
          reply.Close();
        }
      }
    }
    reply.Close();  // l
  }
  // Reached when no cell threw, so a client gets the whole reply or none.
  QueueReply();
}

// Answers with the entries a plug-in offers for a table, column and row. The reply echoes those
// names and userdata instead of the id; an unknown or disabled source, or an exception, yields no
// reply.
void TQuillClient::HandleGetList(TXMLUnicode& Packet) {
  TXMLElement* root = Packet.Root();
  const std::string name = root->Attrib("quill").Value();
  const std::string table = root->Attrib("table").Value();
  const std::string column = root->Attrib("column").Value();
  const std::string row = root->Attrib("row").Value();
  try {
    TSourceRef src = FindSource(FServer->Factories(), name);
    if (!src) return;
    const std::string sourceName = src.Source->Name();
    Log("GetList request received for: " + sourceName + " Table: " + table, true);
    auto reply = NewPacket("list");
    reply->AddAttrib("quill", std::string_view(sourceName));
    reply->AddAttrib("repmode", RepresentMode(src.Object.Get()));
    reply->AddAttrib("column", std::string_view(column));
    reply->AddAttrib("row", std::string_view(row));
    reply->AddAttrib("table", std::string_view(table));
    if (root->AttribExists("userdata")) reply->AddAttrib("userdata", std::string_view(root->Attrib("userdata").Value()));
    reply->CreateElement("data", "");
    // Wraps the reply while "data" is the open element, so what the plug-in writes lands inside
    // it.
    TXMLi xml(reply.get());
    src.Object->GetListData(column, row, table, &xml);
    reply->CloseElement();
    QueuePacket(std::move(reply));
  } catch (...) {
    Log("*Exception in getlist for Quill: " + name + ", " + table + ", " + column + ", " + row, true);
  }
}

void TQuillClient::HandleBrowse(TXMLUnicode& Packet) {
  TXMLElement* root = Packet.Root();
  const std::string table = root->Attrib("table").Value();
  TSourceRef src = FindSource(FServer->Factories(), root->Attrib("quill").Value());
  if (!src) return;
  const std::string sourceName = src.Source->Name();
  Log("Browse request received for: " + sourceName, true);
  auto reply = NewPacket("browse");
  reply->AddAttrib("quill", std::string_view(sourceName));
  reply->AddAttrib("repmode", RepresentMode(src.Object.Get()));
  reply->AddAttrib("table", std::string_view(table));
  reply->CreateElement("data", "");
  TXMLi xml(reply.get());
  // The plug-in gets the request as well as the table name, with the cursor on the request's root.
  Packet.SetCurrentElement(root);
  src.Object->GetBrowseData(&Packet, table, &xml);
  reply->CloseElement();
  QueuePacket(std::move(reply));
}

void TQuillClient::HandleTables(TXMLUnicode& Packet) {
  TSourceRef src = FindSource(FServer->Factories(), Packet.Root()->Attrib("quill").Value());
  if (!src) return;
  const std::string sourceName = src.Source->Name();
  Log("Table request received for: " + sourceName, true);
  auto reply = NewPacket("tables");
  reply->AddAttrib("quill", std::string_view(sourceName));
  reply->CreateElement("data", "");
  TXMLi xml(reply.get());
  src.Object->GetTables(&xml);
  reply->CloseElement();
  QueuePacket(std::move(reply));
}

void TQuillClient::HandleDelete(TXMLUnicode& Packet) {
  const std::string name = Packet.Root()->Attrib("name").Value();
  auto reply = EchoId(NewPacket("delete"), Packet.Root());
  try {
    // The message lives on this stack and Done is read right after Notify, so the link must have
    // finished its work by the time Notify returns. Done still false means that nobody carried out
    // the deletion.
    TSourceMessage message;
    message.Source = FServer->Factories().ByName(name);
    if (message.Source) {
      Log("Quillan deleted: " + name, true);
      FServer->EventLinks().Notify(kLinkDeleteSource, &message);
      if (message.Done) {
        // The presence of the attribute is the signal; its value is empty.
        reply->AddAttrib("success", std::string_view());
      } else {
        reply->AddAttrib("error", std::string_view("Server is shutting down"));
      }
    } else {
      Log("Delete requesting for unknown Quillan: " + name, true);
      reply->AddAttrib("error", std::string_view("Unknown Quillan"));
    }
  } catch (...) {
    Log("*Exception in delete for Quill: " + name + ": " + ExceptionMessage(std::current_exception()), true);
  }
  // Outside the try block: a request that threw is still answered, with its id.
  QueuePacket(std::move(reply));
}

void TQuillClient::HandleGetConfig(TXMLUnicode& Packet) {
  const std::string name = Packet.Root()->Attrib("name").Value();
  auto reply = EchoId(NewPacket("config"), Packet.Root());
  try {
    Log("Get config request received for: " + name, true);
    TSourceRef src = FindSource(FServer->Factories(), name);
    if (src.Source) {
      reply->AddAttrib("name", std::string_view(src.Source->Name()));
      if (src.Object) {
        TXMLUnicode settings;
        // The root is named "cfg" because HandleSetConfig and ExecuteAddSource accept no other, so
        // a configuration read here has the form they expect.
        settings.CreateElement("cfg", "");
        TXMLi xml(&settings);
        src.Object->SaveToXML(&xml);
        // Puts the cursor back on the root, wherever the plug-in left it, before the element is
        // closed.
        settings.SetCurrentElement(settings.Root());
        settings.CloseElement();
        settings.SetWriteDocType(false);
        std::string text;
        settings.SaveToString(text, true);
        reply->AddAttrib("success", std::string_view());
        // As Base64 the settings document travels as plain text, with no markup of its own inside
        // the reply.
        reply->WriteElement("cfg", std::string_view(foundation::EncodeBase64(text)));
      }
    } else {
      Log("Configuration requested for unknown Quillan: " + name, true);
      reply->AddAttrib("error", std::string_view("Unknown quillan"));
    }
  } catch (...) {
    Log("*Exception in gc for Quill: " + name + ": " + ExceptionMessage(std::current_exception()), true);
  }
  QueuePacket(std::move(reply));
}

void TQuillClient::HandleSetConfig(TXMLUnicode& Packet) {
  TXMLElement* root = Packet.Root();
  const std::string name = root->Attrib("name").Value();
  auto reply = EchoId(NewPacket("sc"), Packet.Root());
  try {
    Log("Set config request received for: " + name, true);
    TSourceRef src = FindSource(FServer->Factories(), name);
    if (src.Source) {
      const TXMLElement* cfg = root->ByName("cfg");
      TXMLUnicode settings;
      settings.LoadFromString(DecodeConfigText(cfg != nullptr ? cfg->Text().Value() : std::string()));
      bool repaint = true;
      if (settings.Root() == nullptr || settings.Root()->Name() != "cfg") {
        Log("Invalid configuration received for: " + name, true);
        reply->AddAttrib("error", std::string_view("Invalid configuration"));
      } else if (src.Object) {
        // The plug-in starts reading at "cfg" itself, the same place where SaveToXML started
        // writing.
        settings.SetCurrentElement(settings.Root());
        TXMLi xml(&settings);
        src.Object->LoadFromXML(&xml);
        reply->AddAttrib("success", std::string_view());
        Log("Configuration updated for: " + name, true);
      } else {
        repaint = false;
      }
      // A bare pointer is passed; src keeps the record alive until Notify returns.
      if (repaint) FServer->EventLinks().Notify(kLinkRepaint, src.Source.get());
    } else {
      Log("Configuration received for unknown Quillan: " + name, true);
      reply->AddAttrib("error", std::string_view("Unknown quillan"));
    }
  } catch (...) {
    Log("*Exception in sc for Quill: " + name + ": " + ExceptionMessage(std::current_exception()), true);
  }
  QueuePacket(std::move(reply));
}

void TQuillClient::HandleAdd(TXMLUnicode& Packet) {
  TXMLElement* root = Packet.Root();
  const std::string name = root->Attrib("name").Value();
  const std::string factory = root->Attrib("factory").Value();
  auto reply = EchoId(NewPacket("add"), Packet.Root());
  try {
    Log("Add source request received for: " + name, true);
    TQuillanFactories& host = FServer->Factories();
    // A first check on the reader thread answers plain mistakes without involving the window
    // thread. It does not reserve the name, which is why ExecuteAddSource tests again.
    if (host.ByName(name)) {
      Log("Cannot add source with duplicate name: " + name, true);
      reply->AddAttrib("error", std::string_view("Name already exists"));
    } else if (host.FactoryByName(factory) != nullptr) {
      TAddSourceMessage message;
      message.Name = name;
      message.Factory = factory;
      // Decoded before Notify, so a text that makes decoding throw ends in the catch below and no
      // source is created.
      message.Config = DecodeConfigText(root->Attrib("cfg").Value());
      FServer->EventLinks().Notify(kLinkAddSource, &message);
      if (message.Done) {
        reply->AddAttrib("success", std::string_view());
        Log(factory + " source added with name " + name, true);
      } else {
        // ExecuteAddSource sets Error each time it refuses, so an empty Error with Done false
        // means that the request was not carried out there.
        const std::string error = message.Error.empty() ? std::string("Server is shutting down") : message.Error;
        // Logs a duplicate found by the second check just like one found by the first.
        if (error == "Name already exists") Log("Cannot add source with duplicate name: " + name, true);
        reply->AddAttrib("error", std::string_view(error));
      }
    } else {
      Log("Cannot add source with unknown type: " + factory, true);
      reply->AddAttrib("error", std::string_view("Unknown type"));
    }
  } catch (...) {
    Log("*Exception in add for Quill: " + name + ": " + ExceptionMessage(std::current_exception()), true);
  }
  QueuePacket(std::move(reply));
}

// ---------------------------------------------------------------------------------------
// On the window thread.

void TQuillServer::ExecuteAddSource(TAddSourceMessage& Message) {
  TQuillanFactories& host = Factories();
  // Looked up anew, as the message carries names and no pointer from the reader thread.
  TQuillanFactory* factory = host.FactoryByName(Message.Factory);
  if (factory == nullptr) {
    Message.Error = "Unknown type";
    return;
  }
  // Checked again here: two clients may have asked for the same name at once.
  if (!Message.Name.empty() && host.ByName(Message.Name)) {
    Message.Error = "Name already exists";
    return;
  }
  std::string why;
  TQuillanPtr source = factory->CreateQuillan(true, &why);
  // A source whose object could not be created is still added, disabled; the request then counts
  // as done and the reason stands in the log.
  if (!source->Quill())
    LogLine("Cannot create a source of type " + factory->Name() + " for " + Message.Name + ": " + why +
                "; the source stays disabled",
            true);
  // The settings go in before the source is announced, so that no client reads an
  // unconfigured source and the announcement carries the configured representation.
  if (!Message.Config.empty()) {
    TXMLUnicode settings;
    settings.LoadFromString(Message.Config);
    // Settings with another root are ignored, and the source is added without them.
    if (settings.Root() != nullptr && settings.Root()->Name() == "cfg") {
      settings.SetCurrentElement(settings.Root());
      if (TInterfacePtr<IQuillan> object = source->Quill()) {
        TXMLi xml(&settings);
        GuardedPluginCall("LoadFromXML", Message.Name, [&] { object->LoadFromXML(&xml); });
      } else {
        // With no object to load them, the settings are kept on the record instead of being lost.
        source->KeepSettings(*settings.Root());
      }
    }
  }
  // Changes it reported while its settings loaded reach the clients once it has its name.
  host.AddQuill(source, false);
  // Without a name in the request the source keeps the one it already has.
  if (!Message.Name.empty()) source->SetName(Message.Name);
  host.ReportHeldChanges(source);
  // Written once the source has its name and settings, so the file never holds it half made.
  if (OnSourcesChanged) OnSourcesChanged();
  // Set last, so an exception on the way leaves it false and the requester does not report
  // success.
  Message.Done = true;
}

void TQuillServer::ExecuteDeleteSource(TSourceMessage& Message) {
  // Deletes the record the message refers to, not whatever bears the name by now; the message's
  // reference keeps that record alive during the call.
  if (Message.Source) Factories().DeleteQuill(Message.Source);
  if (OnSourcesChanged) OnSourcesChanged();
  Message.Done = true;
}

}  // namespace quillan::server
