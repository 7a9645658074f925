// The flat C API: handles are the C++ interfaces, texts are copies the caller frees.

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/quillan_client.h"

using namespace quillan::client;

namespace {

// The exact reverse of the cast in QuillanClient_Create: a handle holds the address of the
// IQuillanClient part, not of the whole object.
IQuillanClient* AsClient(QuillanClientHandle* Client) { return reinterpret_cast<IQuillanClient*>(Client); }
IvoQuillan* AsQuillan(voQuillanHandle* Quillan) { return reinterpret_cast<IvoQuillan*>(Quillan); }
// A null text counts as an empty one, since a string_view must not be built from a null pointer.
// The view borrows the caller's characters and is good only while they are.
std::string_view Text(const char* Value) { return Value != nullptr ? std::string_view(Value) : std::string_view(); }

// Uses malloc because QuillanClient_FreeText hands the block to free. The extra byte carries the
// terminator: "abc" takes 4 bytes. Null means that memory ran out.
char* CopyText(const std::string& Value) {
  char* copy = static_cast<char*>(std::malloc(Value.size() + 1));
  if (copy != nullptr) std::memcpy(copy, Value.c_str(), Value.size() + 1);
  return copy;
}

// A C callback struct as an event sink.
class TCSink final : public TRefCounted<IQuillanClientEvents> {
 public:
  // Copies the struct, so the caller's may go away after Advise. What Data points to is not copied
  // and has to last as long as callbacks can come.
  explicit TCSink(const QuillanClientEventSink& Sink) : FSink(Sink) {}
  void OnStateChange(ConnectionState State) override {
    if (FSink.OnStateChange != nullptr) FSink.OnStateChange(FSink.Data, State);
  }
  void OnQuillsUpdated() override {
    if (FSink.OnQuillsUpdated != nullptr) FSink.OnQuillsUpdated(FSink.Data);
  }

 private:
  QuillanClientEventSink FSink;
};

// Text results: "" in *Out on failure, never null unless out of memory.
bool TextResult(bool Result, const std::string& Value, char** Out) {
  // On failure the value is ignored, even if the request had already written to it. Without an Out
  // no copy is made, as nobody could free it.
  if (Out != nullptr) *Out = CopyText(Result ? Value : std::string());
  return Result;
}

}  // namespace

extern "C" {

QuillanClientHandle* QuillanClient_Create(void) {
  // The static_cast comes first because the interface part may lie at another address than the
  // object itself; reinterpreting the TQuillanClient pointer directly would skip that adjustment.
  return reinterpret_cast<QuillanClientHandle*>(static_cast<IQuillanClient*>(TQuillanClient::Create()));
}

void QuillanClient_Free(QuillanClientHandle* Client) {
  // Drops the handle's reference. Called from inside a callback, this leaves the object alive
  // until DispatchEvents returns, since that holds a reference of its own.
  if (Client != nullptr) AsClient(Client)->Release();
}

bool QuillanClient_Connect(QuillanClientHandle* Client, const char* Host, int32_t Port) {
  return Client != nullptr && AsClient(Client)->Connect(Text(Host), Port);
}

bool QuillanClient_Connected(QuillanClientHandle* Client) { return Client != nullptr && AsClient(Client)->Connected(); }

void QuillanClient_Disconnect(QuillanClientHandle* Client) {
  if (Client != nullptr) AsClient(Client)->Disconnect();
}

ConnectionState QuillanClient_State(QuillanClientHandle* Client) {
  return Client != nullptr ? AsClient(Client)->State() : cs_Disconnected;
}

void QuillanClient_RefreshQuills(QuillanClientHandle* Client) {
  if (Client != nullptr) AsClient(Client)->RefreshQuills();
}

int32_t QuillanClient_QuillCount(QuillanClientHandle* Client) {
  return Client != nullptr ? AsClient(Client)->QuillCount() : 0;
}

bool QuillanClient_GetQuillanByIndex(QuillanClientHandle* Client, int32_t Index, voQuillanHandle** Quillan) {
  // Starts as null so that a null client or a failed lookup hands out a null handle instead of
  // leaving the caller's variable unset.
  IvoQuillan* q = nullptr;
  const bool r = Client != nullptr && AsClient(Client)->GetQuillanByIndex(Index, &q);
  // The snapshot's reference passes to the caller. If there is nowhere to store it, it is released
  // here, or the object would leak.
  if (Quillan != nullptr)
    *Quillan = reinterpret_cast<voQuillanHandle*>(q);
  else if (q != nullptr)
    q->Release();
  return r;
}

bool QuillanClient_GetQuillanByName(QuillanClientHandle* Client, const char* Name, voQuillanHandle** Quillan) {
  IvoQuillan* q = nullptr;
  const bool r = Client != nullptr && AsClient(Client)->GetQuillanByName(Text(Name), &q);
  // Same handover as in the lookup by index: either the caller gets the reference or it is
  // dropped.
  if (Quillan != nullptr)
    *Quillan = reinterpret_cast<voQuillanHandle*>(q);
  else if (q != nullptr)
    q->Release();
  return r;
}

bool QuillanClient_DeleteQuillan(QuillanClientHandle* Client, const char* Name) {
  return Client != nullptr && AsClient(Client)->DeleteQuillan(Text(Name));
}

bool QuillanClient_AddQuillan(QuillanClientHandle* Client, const char* Name, const char* TypeName,
                              const char* Config) {
  return Client != nullptr && AsClient(Client)->AddQuillan(Text(Name), Text(TypeName), Text(Config));
}

char* QuillanClient_LastError(QuillanClientHandle* Client) {
  // A null client gives an empty text, not a null pointer, and that text has to be freed like any
  // other.
  return CopyText(Client != nullptr ? AsClient(Client)->LastError() : std::string());
}

bool QuillanClient_GetConfig(QuillanClientHandle* Client, const char* Name, char** Config) {
  std::string value;
  // TextResult takes value by reference, so it reads the text after GetConfig has filled it,
  // whichever argument is evaluated first.
  return TextResult(Client != nullptr && AsClient(Client)->GetConfig(Text(Name), value), value, Config);
}

bool QuillanClient_SetConfig(QuillanClientHandle* Client, const char* Name, const char* Config) {
  return Client != nullptr && AsClient(Client)->SetConfig(Text(Name), Text(Config));
}

int32_t QuillanClient_GetTimeout(QuillanClientHandle* Client) {
  return Client != nullptr ? AsClient(Client)->GetTimeout() : 0;
}

void QuillanClient_SetTimeout(QuillanClientHandle* Client, int32_t Value) {
  if (Client != nullptr) AsClient(Client)->SetTimeout(Value);
}

int32_t QuillanClient_TypeCount(QuillanClientHandle* Client) {
  return Client != nullptr ? AsClient(Client)->TypeCount() : 0;
}

bool QuillanClient_GetTypeName(QuillanClientHandle* Client, int32_t Index, char** TypeName) {
  std::string value;
  return TextResult(Client != nullptr && AsClient(Client)->GetTypeName(Index, value), value, TypeName);
}

bool QuillanClient_Advise(QuillanClientHandle* Client, const QuillanClientEventSink* Sink, uint32_t* Cookie) {
  // Cleared ahead of the checks, so the early failures below leave 0 and not a stale cookie.
  if (Cookie != nullptr) *Cookie = 0;
  if (Client == nullptr || Sink == nullptr) return false;
  TCSink* sink = nullptr;
  // Allocation can throw, and no exception may cross into a C caller.
  try {
    sink = new TCSink(*Sink);
  } catch (...) {
    return false;
  }
  std::uint32_t cookie = 0;
  // If the client refuses the sink, the Release below drops the last reference and frees it.
  const bool r = AsClient(Client)->Advise(sink, cookie);
  sink->Release();  // the client holds its own reference
  if (Cookie != nullptr) *Cookie = cookie;
  return r;
}

bool QuillanClient_Unadvise(QuillanClientHandle* Client, uint32_t Cookie) {
  return Client != nullptr && AsClient(Client)->Unadvise(Cookie);
}

int QuillanClient_EventHandle(QuillanClientHandle* Client) {
  // A negative descriptor is ignored by poll, so a host that passes a null client simply sees no
  // events.
  return Client != nullptr ? AsClient(Client)->EventHandle() : -1;
}

int32_t QuillanClient_DispatchEvents(QuillanClientHandle* Client) {
  return Client != nullptr ? AsClient(Client)->DispatchEvents() : 0;
}

char* voQuillan_Name(voQuillanHandle* Quillan) {
  return CopyText(Quillan != nullptr ? AsQuillan(Quillan)->Name() : std::string());
}

char* voQuillan_TypeName(voQuillanHandle* Quillan) {
  return CopyText(Quillan != nullptr ? AsQuillan(Quillan)->TypeName() : std::string());
}

void voQuillan_Free(voQuillanHandle* Quillan) {
  if (Quillan != nullptr) AsQuillan(Quillan)->Release();
}

void QuillanClient_FreeText(char* Text) { std::free(Text); }

}  // extern "C"
