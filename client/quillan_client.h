#pragma once

// The objects behind the public interfaces: TQuillanClient (IQuillanClient with its
// connection point and event queue) and TvoQuillan (one source as it was listed).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/event_queue.h"
#include "client/include/voQuillanClient.h"
#include "client/quillan_server.h"
#include "platform/export.h"
#include "platform/tick_clock.h"

namespace quillan::client {

// Reference counting for one implemented interface: the count starts at 1 (the creator's).
template <class Interface>
class TRefCounted : public Interface {
 public:
  bool QueryInterface(const QuillanIID& Iid, void** Object) override {
    if (Object == nullptr) return false;
    *Object = nullptr;
    if (!SameIID(Iid, IID_IQuillanUnknown) && !SameIID(Iid, Interface::IID)) return false;
    *Object = static_cast<Interface*>(this);
    AddRef();
    return true;
  }
  std::uint32_t AddRef() override { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }

 protected:
  TRefCounted() = default;
  virtual ~TRefCounted() = default;

 private:
  std::atomic<std::uint32_t> FRefCount{1};
};

class TvoQuillan final : public TRefCounted<IvoQuillan> {
 public:
  TvoQuillan() = default;
  explicit TvoQuillan(TQuillanItem Item) : FItem(std::move(Item)) {}
  std::string Name() override { return FItem.FName; }
  std::string TypeName() override { return FItem.FFactoryName; }

 private:
  TQuillanItem FItem;
};

class QUILLAN_API TQuillanClient final : public TRefCounted<IQuillanClient>, public IQuillanServerOwner {
 public:
  static constexpr std::int32_t kMinTimeout = 100;

  // Null when no event descriptor could be made. Clock: of request time-outs and the
  // keep-alive (tests pass a fake one).
  static TQuillanClient* Create(platform::TTickClock& Clock = platform::TTickClock::Default());

  bool Connect(std::string_view Host, std::int32_t Port) override;
  bool Connected() override;
  void Disconnect() override;
  ConnectionState State() override;
  void RefreshQuills() override;
  std::int32_t QuillCount() override;
  bool GetQuillanByIndex(std::int32_t Index, IvoQuillan** Quillan) override;
  bool GetQuillanByName(std::string_view Name, IvoQuillan** Quillan) override;
  bool DeleteQuillan(std::string_view Name) override;
  bool AddQuillan(std::string_view Name, std::string_view TypeName, std::string_view Config) override;
  std::string LastError() override;
  bool GetConfig(std::string_view Name, std::string& Config) override;
  bool SetConfig(std::string_view Name, std::string_view Config) override;
  std::int32_t GetTimeout() override;
  void SetTimeout(std::int32_t Value) override;
  std::int32_t TypeCount() override;
  bool GetTypeName(std::int32_t Index, std::string& TypeName) override;
  bool Advise(IQuillanClientEvents* Sink, std::uint32_t& Cookie) override;
  bool Unadvise(std::uint32_t Cookie) override;
  int EventHandle() override;
  std::int32_t DispatchEvents() override;

 private:
  explicit TQuillanClient(platform::TTickClock& Clock);
  ~TQuillanClient() override;

  void StateChanged(TServerClientState State) override;
  void QuillsUpdated() override;
  void Post(TEventQueue::TCode Code, std::int32_t Value);

  struct TSink {
    std::uint32_t Cookie;
    IQuillanClientEvents* Sink;  // one reference held
  };
  TEventQueue FEvents;
  std::mutex FSinkLock;
  std::vector<TSink> FSinks;
  std::uint32_t FNextCookie = 1;
  // Set by the first sink and kept: until then notifications are dropped.
  std::atomic<bool> FHadSink{false};
  std::unique_ptr<TQuillanServer> FServer;
};

}  // namespace quillan::client
