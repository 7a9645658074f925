/* voQuillanClient: connects to a running voQuillanServer and lists, adds, deletes and
 * configures its sources.
 *
 * Two forms of one library: C++ interfaces (IQuillanClient, IvoQuillan and the event sink
 * IQuillanClientEvents, reference-counted, QueryInterface/AddRef/Release first), and a flat
 * C API over them. Texts are UTF-8. No call throws: a failure is a false result, with the
 * reason in LastError.
 *
 * Events: each client object owns an event descriptor (an eventfd). State changes and list
 * updates are queued, each with the state at that moment, and the descriptor becomes
 * readable; the host polls it and calls DispatchEvents on its own thread, which calls the
 * sinks, the last advised first. Nothing is queued for an object that never had a sink.
 *
 * Threads: the client's own threads connect, read, write and keep the connection alive.
 * The host calls the members from its thread; requests block it until the reply arrives
 * or Timeout passes. A sink may call any member, Disconnect and the last Release too. */
#ifndef VOQUILLANCLIENT_H
#define VOQUILLANCLIENT_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VOQUILLAN_API __attribute__((visibility("default")))
#else
#define VOQUILLAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ConnectionState {
  cs_Disconnected = 0,
  cs_Resolving = 1,
  cs_Connecting = 2,
  cs_Connected = 3
} ConnectionState;

/* An interface id in the usual field layout. */
typedef struct QuillanIID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} QuillanIID;

/* ---- C API --------------------------------------------------------------------------- */

typedef struct QuillanClientHandle QuillanClientHandle;
typedef struct voQuillanHandle voQuillanHandle;

/* An event sink: either callback may be null. Data is handed back unchanged. */
typedef struct QuillanClientEventSink {
  void* Data;
  void (*OnStateChange)(void* Data, ConnectionState State);
  void (*OnQuillsUpdated)(void* Data);
} QuillanClientEventSink;

/* A new client (disconnected, Timeout 3000); null only when out of resources. */
VOQUILLAN_API QuillanClientHandle* QuillanClient_Create(void);
/* Disconnects and frees the client. */
VOQUILLAN_API void QuillanClient_Free(QuillanClientHandle* Client);

/* Closes any earlier connection and starts connecting on a thread of the client's own;
 * returns at once (true when that thread started). The outcome arrives as state events. */
VOQUILLAN_API bool QuillanClient_Connect(QuillanClientHandle* Client, const char* Host, int32_t Port);
VOQUILLAN_API bool QuillanClient_Connected(QuillanClientHandle* Client);
VOQUILLAN_API void QuillanClient_Disconnect(QuillanClientHandle* Client);
VOQUILLAN_API ConnectionState QuillanClient_State(QuillanClientHandle* Client);
/* Asks the server for its source list and waits for it (at most Timeout ms). */
VOQUILLAN_API void QuillanClient_RefreshQuills(QuillanClientHandle* Client);
VOQUILLAN_API int32_t QuillanClient_QuillCount(QuillanClientHandle* Client);
/* *Quillan: a snapshot of one source (freed with voQuillan_Free), or null. */
VOQUILLAN_API bool QuillanClient_GetQuillanByIndex(QuillanClientHandle* Client, int32_t Index,
                                                   voQuillanHandle** Quillan);
/* Compared ignoring ASCII case; the last matching source of the list. */
VOQUILLAN_API bool QuillanClient_GetQuillanByName(QuillanClientHandle* Client, const char* Name,
                                                  voQuillanHandle** Quillan);
VOQUILLAN_API bool QuillanClient_DeleteQuillan(QuillanClientHandle* Client, const char* Name);
VOQUILLAN_API bool QuillanClient_AddQuillan(QuillanClientHandle* Client, const char* Name, const char* TypeName,
                                            const char* Config);
/* The last failure text ("" after a successful request); free with QuillanClient_FreeText. */
VOQUILLAN_API char* QuillanClient_LastError(QuillanClientHandle* Client);
/* *Config: the source's settings text (free with QuillanClient_FreeText), "" on failure. */
VOQUILLAN_API bool QuillanClient_GetConfig(QuillanClientHandle* Client, const char* Name, char** Config);
VOQUILLAN_API bool QuillanClient_SetConfig(QuillanClientHandle* Client, const char* Name, const char* Config);
/* Request time-out in milliseconds; values below 100 are stored as 100. */
VOQUILLAN_API int32_t QuillanClient_GetTimeout(QuillanClientHandle* Client);
VOQUILLAN_API void QuillanClient_SetTimeout(QuillanClientHandle* Client, int32_t Value);
VOQUILLAN_API int32_t QuillanClient_TypeCount(QuillanClientHandle* Client);
/* *TypeName: free with QuillanClient_FreeText; "" on failure. */
VOQUILLAN_API bool QuillanClient_GetTypeName(QuillanClientHandle* Client, int32_t Index, char** TypeName);

/* Adds a sink (copied); *Cookie identifies it for Unadvise. */
VOQUILLAN_API bool QuillanClient_Advise(QuillanClientHandle* Client, const QuillanClientEventSink* Sink,
                                        uint32_t* Cookie);
VOQUILLAN_API bool QuillanClient_Unadvise(QuillanClientHandle* Client, uint32_t Cookie);
/* The descriptor to poll for readability; owned by the client. */
VOQUILLAN_API int QuillanClient_EventHandle(QuillanClientHandle* Client);
/* Calls the sinks for every queued event on the calling thread; the number of events. */
VOQUILLAN_API int32_t QuillanClient_DispatchEvents(QuillanClientHandle* Client);

VOQUILLAN_API char* voQuillan_Name(voQuillanHandle* Quillan);
VOQUILLAN_API char* voQuillan_TypeName(voQuillanHandle* Quillan);
VOQUILLAN_API void voQuillan_Free(voQuillanHandle* Quillan);

/* Frees a text this library returned (null is allowed). */
VOQUILLAN_API void QuillanClient_FreeText(char* Text);

#ifdef __cplusplus
}  /* extern "C" */

/* ---- C++ interfaces ------------------------------------------------------------------ */

#include <string>
#include <string_view>

namespace quillan::client {

inline constexpr QuillanIID IID_IQuillanUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr QuillanIID LIBID_voQuillanClient{0xEA5FE54C, 0xE517, 0x437F, {0xB9, 0x93, 0xA5, 0x60, 0x5B, 0xB7, 0xEF, 0x83}};
inline constexpr QuillanIID IID_IQuillanClient{0xCF0BA407, 0x0FD3, 0x498C, {0xAA, 0xD3, 0x13, 0xC2, 0xF7, 0x32, 0x61, 0x5C}};
inline constexpr QuillanIID IID_IQuillanClientEvents{0x21306F3A, 0x96FE, 0x4F57, {0x8B, 0x53, 0x44, 0x0A, 0xDD, 0x6A, 0xFC, 0xB5}};
inline constexpr QuillanIID IID_IvoQuillan{0x8AE0C474, 0x11F0, 0x412F, {0x91, 0x5A, 0xF0, 0x4B, 0x44, 0x1C, 0xA9, 0xDB}};
inline constexpr QuillanIID CLSID_QuillanClient{0xFE9123C3, 0x9CA3, 0x4974, {0xB8, 0xCF, 0x16, 0x29, 0x43, 0xEC, 0x8F, 0x2C}};
inline constexpr QuillanIID CLSID_voQuillan{0x815E5035, 0x08B1, 0x4192, {0x9C, 0xDA, 0x71, 0x78, 0xBD, 0xE2, 0x68, 0xDB}};

inline bool SameIID(const QuillanIID& A, const QuillanIID& B) noexcept {
  if (A.Data1 != B.Data1 || A.Data2 != B.Data2 || A.Data3 != B.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (A.Data4[i] != B.Data4[i]) return false;
  return true;
}

// Binary rules: virtual functions in slot order, these three first; no virtual destructor
// (an object goes through Release); no overloads; no exception leaves a member.
class IQuillanUnknown {
 public:
  // True and *Object set (with a reference taken) when the object implements Iid.
  virtual bool QueryInterface(const QuillanIID& Iid, void** Object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IQuillanUnknown() = default;
};

// One source of the server's list as it was when the object was made.
class IvoQuillan : public IQuillanUnknown {
 public:
  static constexpr const QuillanIID& IID = IID_IvoQuillan;
  virtual std::string Name() = 0;
  virtual std::string TypeName() = 0;

 protected:
  ~IvoQuillan() = default;
};

// Implemented by the host; called from DispatchEvents.
class IQuillanClientEvents : public IQuillanUnknown {
 public:
  static constexpr const QuillanIID& IID = IID_IQuillanClientEvents;
  virtual void OnStateChange(ConnectionState State) = 0;
  virtual void OnQuillsUpdated() = 0;

 protected:
  ~IQuillanClientEvents() = default;
};

class IQuillanClient : public IQuillanUnknown {
 public:
  static constexpr const QuillanIID& IID = IID_IQuillanClient;
  virtual bool Connect(std::string_view Host, std::int32_t Port) = 0;
  virtual bool Connected() = 0;
  virtual void Disconnect() = 0;
  virtual ConnectionState State() = 0;
  virtual void RefreshQuills() = 0;
  virtual std::int32_t QuillCount() = 0;
  // *Quillan: a new snapshot with one reference for the caller, or null.
  virtual bool GetQuillanByIndex(std::int32_t Index, IvoQuillan** Quillan) = 0;
  virtual bool GetQuillanByName(std::string_view Name, IvoQuillan** Quillan) = 0;
  virtual bool DeleteQuillan(std::string_view Name) = 0;
  virtual bool AddQuillan(std::string_view Name, std::string_view TypeName, std::string_view Config) = 0;
  virtual std::string LastError() = 0;
  virtual bool GetConfig(std::string_view Name, std::string& Config) = 0;
  virtual bool SetConfig(std::string_view Name, std::string_view Config) = 0;
  virtual std::int32_t GetTimeout() = 0;
  virtual void SetTimeout(std::int32_t Value) = 0;
  virtual std::int32_t TypeCount() = 0;
  virtual bool GetTypeName(std::int32_t Index, std::string& TypeName) = 0;
  // The connection point: several sinks, each held with a reference until Unadvise.
  virtual bool Advise(IQuillanClientEvents* Sink, std::uint32_t& Cookie) = 0;
  virtual bool Unadvise(std::uint32_t Cookie) = 0;
  // The event descriptor to poll, and the dispatch on the host's thread.
  virtual int EventHandle() = 0;
  virtual std::int32_t DispatchEvents() = 0;

 protected:
  ~IQuillanClient() = default;
};

}  // namespace quillan::client

extern "C" {
/* The creation functions in place of class factories: a new object with one reference
 * for the caller, or false and null. */
VOQUILLAN_API bool CreateQuillanClient(quillan::client::IQuillanClient** Client);
VOQUILLAN_API bool CreatevoQuillan(quillan::client::IvoQuillan** Quillan);
}

#endif /* __cplusplus */

#endif /* VOQUILLANCLIENT_H */
