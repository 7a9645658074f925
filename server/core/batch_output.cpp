#include "server/core/batch_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "foundation/wn_socket.h"
#include "platform/text_fold.h"
#include "platform/utf8.h"
#include "server/core/server_log.h"

namespace quillan::server {

namespace fs = std::filesystem;
using foundation::TXMLUnicode;

namespace {

// A listener of the batch port. Sends go through a descriptor of its own (a duplicate of
// the accepted socket) with MSG_DONTWAIT, so the pushing thread never waits on a peer and
// the descriptor cannot be reused under it while the reader closes the socket.
class TBatchClient final : public foundation::TSocketClient {
 public:
  enum TSendResult { srSent, srStalled, srFailed };

  ~TBatchClient() override {
    Shutdown();
    if (FSendFd >= 0) ::close(FSendFd);
  }

  // Only the pushing thread calls this, under the server's lock.
  TSendResult Send(const std::shared_ptr<const std::string>& Message) {
    if (FSendFd < 0) return srFailed;
    // Whatever is left of the last message goes first; while it cannot, this one is
    // skipped, so a listener holds at most one message.
    if (FPending && !Flush()) return FFailed ? srFailed : srStalled;
    FPending = Message;
    FOffset = 0;
    Flush();
    return FFailed ? srFailed : srSent;
  }

  std::string Address() const {
    return foundation::IPAddrToStr(Socket()->RemoteAddress()) + ":" + std::to_string(Socket()->RemotePort());
  }

  int FStalledPushes = 0;

 protected:
  void DoAccepted() override {
    DisableTimeout();
    FSendFd = ::fcntl(Socket()->Socket(), F_DUPFD_CLOEXEC, 0);
  }
  // Listeners have nothing to say; what they send is read and dropped so it cannot fill
  // the connection.
  void DoDataAvailable() override {
    char scratch[16384];
    (void)Socket()->Read(scratch, sizeof scratch);
  }

 private:
  // True when nothing is left to send.
  bool Flush() {
    while (FPending && FOffset < FPending->size()) {
      const ssize_t n = ::send(FSendFd, FPending->data() + FOffset, FPending->size() - FOffset,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        FOffset += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return false;
      } else {
        FFailed = true;
        return false;
      }
    }
    FPending.reset();
    FOffset = 0;
    return true;
  }

  int FSendFd = -1;
  std::shared_ptr<const std::string> FPending;
  size_t FOffset = 0;
  bool FFailed = false;
};

std::string ReadBatchField(contract::IQuillan* Object, const std::string& SourceName, const TQSBatchField& Field) {
  TXMLUnicode request;
  request.CreateElement("datarequest", "");
  request.AddAttrib("c", std::string_view(Field.FColumn));
  request.AddAttrib("r", std::string_view(Field.FRow));
  request.AddAttrib("t", std::string_view(Field.FTable));
  request.SetCurrent(request.Root());
  std::string value;
  bool found = false;
  GuardedPluginCall("BeginGetData", SourceName, [&] { Object->BeginGetData(); });
  if (!GuardedPluginCall("GetDataFromXML", SourceName, [&] { found = Object->GetDataFromXML(&request, value); }) ||
      !found)
    ServerLog("Batch Server: Error getting data from Quillan: " + SourceName, true);
  GuardedPluginCall("EndGetData", SourceName, [&] { Object->EndGetData(); });
  return value;
}

// Replaces FileName by Text (temporary file, then rename), so a reader never sees half. A
// copy for people to look at: not synced to disk, which would hold up the timer each push.
bool ReplaceFile(const std::string& FileName, const std::string& Text) {
  const std::string temporary = FileName + ".~tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << Text;
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  return std::rename(temporary.c_str(), FileName.c_str()) == 0;
}

}  // namespace

std::string EscapeJSONNonAscii(std::string_view Json) {
  std::string out;
  out.reserve(Json.size());
  const auto unit = [&out](std::uint32_t u) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(u));
    out += text;
  };
  for (size_t i = 0; i < Json.size();) {
    if (static_cast<unsigned char>(Json[i]) < 0x80) {
      out.push_back(Json[i++]);
      continue;
    }
    std::uint32_t cp = platform::NextCodePoint(Json, i);
    if (cp >= platform::InvalidByteBase) cp = 0xFFFD;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// ---- TBatchServer ----------------------------------------------------------------------

TBatchServer::TBatchServer() : foundation::TSocketServer(true) {
  ClientClass = foundation::SocketClientClassOf<TBatchClient>();
  OnClientConnect = [](foundation::TSocketServer*, foundation::TSocketClient* Client) {
    MainWindowLog("TCP Batch Client Connected: " + foundation::IPAddrToStr(Client->Socket()->RemoteAddress()), true);
  };
  OnClientDisconnect = [](foundation::TSocketServer*, foundation::TSocketClient* Client) {
    MainWindowLog("TCP Batch Client Disconnected: " + foundation::IPAddrToStr(Client->Socket()->RemoteAddress()), true);
  };
}

TBatchServer::~TBatchServer() { Stop(); }

void TBatchServer::DoLog(const std::string& Msg) { ServerLog("Batch Server: " + Msg, true); }

int TBatchServer::SendToAll(const std::shared_ptr<const std::string>& Message) {
  int taken = 0;
  Lock();
  try {
    for (int i = 0; i < ClientCount(); ++i) {
      auto* client = static_cast<TBatchClient*>(GetClient(i));
      switch (client->Send(Message)) {
        case TBatchClient::srSent:
          client->FStalledPushes = 0;
          ++taken;
          break;
        case TBatchClient::srStalled:
          if (++client->FStalledPushes == kStalledPushLimit) {
            Log("Listener " + client->Address() + " has not read the last " + std::to_string(kStalledPushLimit) +
                " pushes; dropped");
            client->Close();
          }
          break;
        case TBatchClient::srFailed:
          // Its reader sees the closed socket and removes it.
          client->Close();
          break;
      }
    }
  } catch (...) {
  }
  UnLock();
  return taken;
}

// ---- TBatchOutput ----------------------------------------------------------------------

struct TBatchOutput::TFieldAddress {
  std::int32_t ID;
  TQSBatchField Field;  // names and cell as they were when the read began
};

TBatchOutput::TBatchOutput(TQuillServer& Server, TQuillanServerPreferences& Prefs) : FServer(Server), FPrefs(Prefs) {
  FServer.SetOnBatchDataChanged([this](TQuillan& Source) { UpdateSourceBatchData(Source); });
  TQuillanFactories& host = FServer.Factories();
  FPreviousRename = host.OnQuillanRename;
  host.OnQuillanRename = [this](TQuillan& Source, std::string_view NewName) {
    if (FPreviousRename) FPreviousRename(Source, NewName);
    SourceRenamed(Source.Name(), NewName);
  };
}

TBatchOutput::~TBatchOutput() {
  StopBatch();
  FServer.SetOnBatchDataChanged(nullptr);
  FServer.Factories().OnQuillanRename = FPreviousRename;
}

bool TBatchOutput::StartBatch() {
  std::lock_guard start(FStartLock);
  FActive = false;
  if (FBatchTimer) FBatchTimer->Shutdown();
  FBatchTimer.reset();
  FBatchServer.reset();
  if (!FPrefs.BatchProcessing) return false;
  FActive = true;

  {
    // A field keeps its last value across restarts while it names the same cell.
    std::lock_guard lock(FLock);
    std::map<std::int32_t, TQSBatchField> previous;
    for (int i = 0; i < FFields.Count(); ++i) previous[FFields.GetItem(i)->FID] = *FFields.GetItem(i);
    FFields.Clear();
    for (int i = 0; i < FPrefs.BatchList.Count(); ++i) {
      const TQSBatchField& from = *FPrefs.BatchList.GetItem(i);
      TQSBatchField* field = FFields.Add(from.FID);
      const std::int32_t id = field->FID;
      *field = from;
      field->FID = id;
      const auto it = previous.find(from.FID);
      if (it != previous.end() && it->second.FQuillanName == from.FQuillanName &&
          it->second.FColumn == from.FColumn && it->second.FRow == from.FRow && it->second.FTable == from.FTable)
        field->FValue = it->second.FValue;
    }
    FFormat = FPrefs.BatchDataFormat;
    FLogging = FPrefs.BatchLogging;
    FLogDir = FPrefs.BatchLogDir;
  }

  auto server = std::make_unique<TBatchServer>();
  const int port = FPrefs.BatchPortNum;
  if (port < 0 || port > 65535 || !server->Start(static_cast<std::uint16_t>(port))) {
    ServerLog("Batch Server: Could not listen on port " + std::to_string(port) + ": " + server->LastError(), true);
  } else {
    ServerLog("Batch Server: Listening on port " + std::to_string(server->Port()), true);
  }
  FBatchServer = std::move(server);

  // Values first, so the push made at once already carries them.
  UpdateAllBatchData();
  FBatchTimer = std::make_unique<foundation::TTimerThread>("BatchTimer");
  FBatchTimer->OnTimer = [this] { PushBatchData(); };
  FBatchTimer->ResetTimer(std::max(kMinimumInterval, FPrefs.BatchProcessingInterval), true);
  FBatchTimer->Start();
  return FBatchServer->Running();
}

void TBatchOutput::StopBatch() {
  std::lock_guard start(FStartLock);
  FActive = false;
  if (FBatchTimer) FBatchTimer->Shutdown();
  FBatchTimer.reset();
  if (FBatchServer) FBatchServer->Stop();
  FBatchServer.reset();
}

bool TBatchOutput::Running() const {
  std::lock_guard start(FStartLock);
  return FBatchServer && FBatchServer->Running();
}

std::uint16_t TBatchOutput::Port() const {
  std::lock_guard start(FStartLock);
  return FBatchServer && FBatchServer->Running() ? FBatchServer->Port() : 0;
}

void TBatchOutput::ReadFields(TQuillan& Source, const std::vector<TFieldAddress>& Fields) {
  const auto object = Source.Quill();
  if (!object) return;
  const std::string name = Source.Name();
  std::vector<std::string> values;
  values.reserve(Fields.size());
  // The source is asked without the lock: it may report changes from under its own lock.
  for (const TFieldAddress& f : Fields) values.push_back(ReadBatchField(object.Get(), name, f.Field));
  std::lock_guard lock(FLock);
  for (size_t i = 0; i < Fields.size(); ++i) {
    for (int j = 0; j < FFields.Count(); ++j) {
      TQSBatchField* field = FFields.GetItem(j);
      if (field->FID != Fields[i].ID) continue;
      // The list may have been replaced meanwhile: store only into the same cell.
      const TQSBatchField& was = Fields[i].Field;
      if (platform::SameTextFold(field->FQuillanName, name) && field->FColumn == was.FColumn &&
          field->FRow == was.FRow && field->FTable == was.FTable)
        field->FValue = values[i];
      break;
    }
  }
}

void TBatchOutput::UpdateAllBatchData() {
  try {
    // Fields grouped by source, in list order within each.
    std::vector<std::pair<std::string, std::vector<TFieldAddress>>> bySource;
    {
      std::lock_guard lock(FLock);
      for (int i = 0; i < FFields.Count(); ++i) {
        const TQSBatchField& f = *FFields.GetItem(i);
        auto it = std::find_if(bySource.begin(), bySource.end(),
                               [&](const auto& g) { return platform::SameTextFold(g.first, f.FQuillanName); });
        if (it == bySource.end()) it = bySource.insert(bySource.end(), {f.FQuillanName, {}});
        it->second.push_back({f.FID, f});
      }
    }
    for (const auto& [name, fields] : bySource) {
      const TQuillanPtr source = FServer.Factories().ByName(name);
      if (source && source->Enabled()) ReadFields(*source, fields);
    }
  } catch (const std::exception& e) {
    MainWindowLog(std::string("Exception at UpdateAllBatchData. Exception: ") + e.what(), true);
  } catch (...) {
    MainWindowLog("Exception at UpdateAllBatchData. Exception: unknown", true);
  }
}

void TBatchOutput::UpdateSourceBatchData(TQuillan& Source) {
  if (!FActive) return;
  const std::string name = Source.Name();
  std::vector<TFieldAddress> fields;
  {
    std::lock_guard lock(FLock);
    for (int i = 0; i < FFields.Count(); ++i) {
      const TQSBatchField& f = *FFields.GetItem(i);
      if (platform::SameTextFold(f.FQuillanName, name)) fields.push_back({f.FID, f});
    }
  }
  if (!fields.empty()) ReadFields(Source, fields);
}

void TBatchOutput::SourceRenamed(std::string_view OldName, std::string_view NewName) {
  {
    std::lock_guard lock(FLock);
    for (int i = 0; i < FFields.Count(); ++i) {
      TQSBatchField* f = FFields.GetItem(i);
      if (platform::SameTextFold(f->FQuillanName, OldName)) f->FQuillanName = NewName;
    }
  }
  // The preferences belong to the window thread, where sources are renamed.
  for (int i = 0; i < FPrefs.BatchList.Count(); ++i) {
    TQSBatchField* f = FPrefs.BatchList.GetItem(i);
    if (platform::SameTextFold(f->FQuillanName, OldName)) f->FQuillanName = NewName;
  }
}

std::string TBatchOutput::FieldValue(std::int32_t ID) const {
  std::lock_guard lock(FLock);
  for (int i = 0; i < FFields.Count(); ++i)
    if (FFields.GetItem(i)->FID == ID) return FFields.GetItem(i)->FValue;
  return {};
}

std::string TBatchOutput::BuildMessage() {
  std::string text;
  std::lock_guard lock(FLock);
  if (FFormat == ftJSON) {
    // Escaped to ASCII, the text is the same in the ANSI code page.
    text = EscapeJSONNonAscii(FFields.SaveToJSON());
  } else {
    TXMLUnicode doc;
    FFields.SaveToXML(doc);
    doc.SaveToString(text, false);
  }
  text.push_back('\0');
  text += "\r\n";
  return text;
}

void TBatchOutput::PushBatchData() {
  const auto message = std::make_shared<const std::string>(BuildMessage());
  // The server is replaced only while this timer is shut down.
  if (FBatchServer && FBatchServer->Running()) FBatchServer->SendToAll(message);

  bool logging;
  TDataFormat format;
  std::string folder;
  {
    std::lock_guard lock(FLock);
    logging = FLogging;
    format = FFormat;
    folder = FLogDir;
  }
  if (!logging) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string file = (fs::path(folder) / (format == ftJSON ? "BatchData.json" : "BatchData.xml")).string();
  bool written;
  if (format == ftJSON) {
    // The pushed text without its zero byte and line end.
    written = ReplaceFile(file, message->substr(0, message->size() - 3));
  } else {
    TXMLUnicode doc;
    {
      std::lock_guard lock(FLock);
      FFields.SaveToXML(doc);
    }
    std::string text;
    doc.SaveToString(text, true);
    written = ReplaceFile(file, text);
  }
  // One line when writing starts failing, not one per push.
  if (!written && !FLogWriteFailed) ServerLog("Batch Server: Could not write " + file, true);
  FLogWriteFailed = !written;
}

}  // namespace quillan::server
