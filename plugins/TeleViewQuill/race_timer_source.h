#pragma once

// TRaceTimerSource: the core the TeleView and TeleTimer sources share. It reads split-time
// messages from a serial port, as a TCP server or from UDP datagrams, frames each stream
// with the device's own framer (one per TCP connection), and keeps the time of each fixed
// race point (legend), served as one Split/Time grid. The devices differ in their legends,
// framing and frame check (FrameBody).
//
// Serial and TCP bytes are handled on the window thread, UDP on the receiver's thread.
// Locking: FLock guards the times, the settings and the name; frames are applied under
// it, and the change is reported after it is released. The transport is stopped outside
// FLock before settings change; one reconfiguration runs at a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/device_source.h"
#include "plugins/DeviceKit/frame_assembler.h"
#include "plugins/TeleViewQuill/race_timer_settings.h"

namespace quillan::plugins::racetimer {

using contract::IXML;
using foundation::TXMLUnicode;

class TRaceTimerSource;

// One stream's framer state; the device's framer is in the derived class.
class TRaceChannel : public device::TChannelState, public device::IFrameSink {
 public:
  explicit TRaceChannel(TRaceTimerSource& Source) : FSource(Source) {}
  virtual void Feed(std::string_view Bytes) = 0;
  void FrameReceived(std::string_view Frame) override;
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop Reason, std::string_view Held) override;

 private:
  TRaceTimerSource& FSource;
};

template <class TFramer>
class TRaceChannelOf final : public TRaceChannel {
 public:
  template <class... TArgs>
  explicit TRaceChannelOf(TRaceTimerSource& Source, TArgs&&... Args) : TRaceChannel(Source), FFramer(std::forward<TArgs>(Args)...) {}
  void Feed(std::string_view Bytes) override { FFramer.Feed(Bytes, *this); }

 private:
  TFramer FFramer;
};

// The message a frame's body carries (type, count, legends, times).
struct TRaceMessage {
  bool Reset = false;
  std::vector<std::pair<std::string_view, std::string_view>> Entries;  // legend, time (trimmed)
};

// Reads Body (SOH, L, type, count, legends, times; read up to its first zero byte). False
// with Error for a type other than "!" and '"' ("Invalid message type: " + its value), a
// count below "0", or entries past the body.
QUILLAN_API bool ReadRaceMessage(std::string_view Body, TRaceMessage& Message, std::string& Error);

class QUILLAN_API TRaceTimerSource : public device::TConfiguredSource<TRaceTimerSettings>,
                                     private device::IInputSink {
 public:
  ~TRaceTimerSource() override;

  // IQuillan (the rest is the device sources' common part)
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;

  // The reconfigure rule: input stopped, settings applied under the lock, transport opened.
  void ApplySettings(const TRaceTimerSettings& Settings) override;
  std::uint16_t BoundPort() const { return FInput.BoundPort(); }
  // Bytes as one serial chunk of a stream of its own (tests, benchmarks).
  void ReceiveForTest(std::string_view Bytes);
  // The time of legend Row (1-based), as served; "" outside the legends.
  std::string TimeOf(int Row);
  const std::vector<std::string>& Legends() const { return FLegends; }

 protected:
  TRaceTimerSource(std::string Name, std::string Device, std::vector<std::string> Legends, platform::TTickClock& Clock);
  platform::TTickClock& Clock() { return FClock; }
  // Stops the transport: the derived destructor calls it, so no reader reaches a
  // FrameBody that is gone.
  void Shutdown();
  device::TWrapperLink& Link() { return FLink; }
  // The device's framer for one stream.
  virtual std::unique_ptr<TRaceChannel> NewFramer() = 0;
  // The part of a whole frame that holds the message, after the device's checks; false
  // drops the frame (the override logs what it must).
  virtual bool FrameBody(std::string_view Frame, std::string_view& Body) = 0;

 private:
  friend class TRaceChannel;

  std::unique_ptr<device::TChannelState> NewChannelState() override;
  void Received(device::TInputChannel& Channel, std::string_view Bytes) override;

  void FrameReceived(std::string_view Frame);
  bool OpenTransport();
  void WriteGrid(IXML* xml) override;
  int LegendIndex(std::string_view Legend) const;

  const std::string FDevice;  // "Teleview", "Teletimer": in log lines
  const std::vector<std::string> FLegends;
  platform::TTickClock& FClock;
  std::vector<std::string> FTimes;
  std::unique_ptr<TRaceChannel> FTestChannel;
  device::TDeviceInput FInput{*this};
};

}  // namespace quillan::plugins::racetimer
