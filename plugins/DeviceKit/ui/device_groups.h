#pragma once

// The serial and network groups of the device setup dialogs: the serial port's six lists
// (port, baud rate, data bits, parity, stop bits, flow control) and the port of a network
// transport, each with the setters and getters the dialogs use.

#include <cstdint>

#include <QString>

#include "controls/group_box.h"
#include "platform/export.h"
#include "plugins/DeviceKit/serial_settings.h"
#include "plugins/DeviceKit/ui/device_dialog.h"

class QLabel;

namespace quillan::plugins::device::ui {

inline constexpr int kComPortCount = 127;

// How a dialog words its serial lists.
struct TSerialListStyle {
  QString PortText = "COM Port %1";  // %1: the port number
  bool CustomBaudRate = true;        // the baud-rate list begins with the custom rate " "
};

// The wording of the dialogs that offer only the fifteen rates (RTD, caption, race timers,
// NHL Hits).
inline TSerialListStyle ComportListStyle() { return {"Comport %1", false}; }

// "RS232 Settings": items are the stored ordinals; a value a list does not hold leaves it
// without a selection.
class QUILLAN_API TSerialGroup : public controls::TkzGroupBox {
 public:
  explicit TSerialGroup(QWidget* Owner, const TSerialListStyle& Style = {});

  // Port numbers 1..127 ("COM Port n", item n - 1); 0 and 128 and above are ignored.
  void SetPort(std::int32_t Value);
  std::int32_t Port() const;
  // The other lists: the item whose index is the ordinal's low seven bits.
  void SetBaudRate(std::int32_t Value);
  std::int32_t BaudRate() const;
  void SetDataBits(std::int32_t Value);
  std::int32_t DataBits() const;
  void SetParity(std::int32_t Value);
  std::int32_t Parity() const;
  void SetStopBits(std::int32_t Value);
  std::int32_t StopBits() const;
  void SetFlowControl(std::int32_t Value);
  std::int32_t FlowControl() const;

  void SetSettings(const TSerialSettings& Settings);
  // The lists' values into Settings (a list without a selection keeps its value).
  void GetSettings(TSerialSettings& Settings) const;
  // The group and its lists.
  void SetGroupEnabled(bool Enabled);

  controls::TkzComboBox* cbComPort;
  controls::TkzComboBox* cbBaudRate;
  controls::TkzComboBox* cbDataBits;
  controls::TkzComboBox* cbParity;
  controls::TkzComboBox* cbStopBits;
  controls::TkzComboBox* cbFlowControl;

 private:
  int FBaudOffset = 0;  // the ordinal of the baud-rate list's first item
};

// "Network Settings": the port spin edit (1..65535) and its label.
class QUILLAN_API TNetworkGroup : public controls::TkzGroupBox {
 public:
  explicit TNetworkGroup(QWidget* Owner);

  // Ignores a value outside 1..65535.
  void SetPort(std::int32_t Value);
  std::int32_t Port() const;
  void SetProtocolLabel(const QString& Text);
  void SetGroupEnabled(bool Enabled);

  QLabel* lblProtocol;
  controls::TkzSpinEditInteger* spinPort;
};

// Selects the item of index Value & 0x7F (no selection when there is none).
QUILLAN_API void SelectOrdinal(controls::TkzComboBox* Combo, std::int32_t Value);

}  // namespace quillan::plugins::device::ui
