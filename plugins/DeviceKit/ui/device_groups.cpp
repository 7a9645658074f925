/*
 * Shows serial and network settings in two groups of controls and translates between stored
 * numbers and list positions. The serial lists are filled in numeric order, so a position is the
 * stored value itself, apart from a shift for the port and, in one style, the baud rate. A value
 * without a matching item leaves its list with nothing selected, and GetSettings then keeps what
 * the caller passed in, so opening a dialog and pressing OK does not replace it.
 */
#include "plugins/DeviceKit/ui/device_groups.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "controls/combo_box.h"
#include "controls/spin_edit.h"

namespace quillan::plugins::device::ui {

namespace {

controls::TkzComboBox* AddList(QWidget* Owner, QGridLayout* Layout, const QString& Caption, int Row,
                               const QStringList& Items) {
  auto* label = new QLabel(Caption, Owner);
  auto* combo = MakeList(Owner);
  combo->addItems(Items);
  label->setBuddy(combo);
  Layout->addWidget(label, Row, 0);
  Layout->addWidget(combo, Row, 1);
  return combo;
}

// Item i is the text for value i, which is what lets a list position stand for a stored value.
// Text is called with 0 to Count - 1.
QStringList Texts(std::string (*Text)(std::int32_t), int Count) {
  QStringList items;
  for (int i = 0; i < Count; ++i) items << QString::fromStdString(Text(i));
  return items;
}

// A position of -1 means nothing is selected, and Current is kept.
std::int32_t IndexOr(const controls::TkzComboBox* Combo, std::int32_t Current) {
  return Combo->currentIndex() >= 0 ? Combo->currentIndex() : Current;
}

}  // namespace

// Only the low seven bits count. In a list of five items 4 selects the last, 5 selects nothing,
// and -1 becomes 127 and selects nothing either.
void SelectOrdinal(controls::TkzComboBox* Combo, std::int32_t Value) {
  const int index = Value & 0x7F;
  Combo->setCurrentIndex(index < Combo->count() ? index : -1);
}

// Without CustomBaudRate the first baud rate text is left out, and FBaudOffset is 1 to make up for
// it in SetBaudRate and BaudRate.
TSerialGroup::TSerialGroup(QWidget* Owner, const TSerialListStyle& Style)
    : TkzGroupBox(Owner), FBaudOffset(Style.CustomBaudRate ? 0 : 1) {
  SetCaption("RS232 Settings");
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 18, 8, 8);
  QStringList ports;
  // Ports count from 1 and positions from 0, so port 3 is at position 2. PortText needs a place
  // marker such as %1 for the number.
  for (int i = 1; i <= kComPortCount; ++i) ports << Style.PortText.arg(i);
  cbComPort = AddList(this, layout, "Port:", 0, ports);
  cbBaudRate = AddList(this, layout, "Baudrate:", 1, Texts(BaudRateText, kBaudRateCount).mid(FBaudOffset));
  cbDataBits = AddList(this, layout, "Data Bits:", 2, Texts(DataBitsText, 4));
  cbParity = AddList(this, layout, "Parity:", 3, Texts(ParityText, 5));
  cbStopBits = AddList(this, layout, "Stop Bits:", 4, Texts(StopBitsText, 3));
  cbFlowControl = AddList(this, layout, "Flow Control:", 5, Texts(FlowControlText, 3));
}

// A port outside 1 to kComPortCount leaves the selection as it was.
void TSerialGroup::SetPort(std::int32_t Value) {
  if (Value <= 0 || Value > kComPortCount) return;
  cbComPort->setCurrentIndex(Value - 1);
}
// Gives 0 when no port is selected.
std::int32_t TSerialGroup::Port() const { return cbComPort->currentIndex() + 1; }
void TSerialGroup::SetBaudRate(std::int32_t Value) {
  // With an offset of 1, value 9 selects position 8, and value 0 gives -1, which selects nothing.
  const int index = (Value & 0x7F) - FBaudOffset;
  cbBaudRate->setCurrentIndex(index >= 0 && index < cbBaudRate->count() ? index : -1);
}
std::int32_t TSerialGroup::BaudRate() const {
  // The -1 is returned unshifted; adding an offset of 1 would turn it into 0, a valid baud rate
  // value.
  return cbBaudRate->currentIndex() >= 0 ? cbBaudRate->currentIndex() + FBaudOffset : -1;
}
void TSerialGroup::SetDataBits(std::int32_t Value) { SelectOrdinal(cbDataBits, Value); }
std::int32_t TSerialGroup::DataBits() const { return cbDataBits->currentIndex(); }
void TSerialGroup::SetParity(std::int32_t Value) { SelectOrdinal(cbParity, Value); }
std::int32_t TSerialGroup::Parity() const { return cbParity->currentIndex(); }
void TSerialGroup::SetStopBits(std::int32_t Value) { SelectOrdinal(cbStopBits, Value); }
std::int32_t TSerialGroup::StopBits() const { return cbStopBits->currentIndex(); }
void TSerialGroup::SetFlowControl(std::int32_t Value) { SelectOrdinal(cbFlowControl, Value); }
std::int32_t TSerialGroup::FlowControl() const { return cbFlowControl->currentIndex(); }

void TSerialGroup::SetSettings(const TSerialSettings& Settings) {
  // SetPort ignores a port it cannot show, so without this the previous selection would stay and
  // GetSettings would store it.
  cbComPort->setCurrentIndex(-1);
  SetPort(Settings.Port);
  SetBaudRate(Settings.BaudRate);
  SetDataBits(Settings.DataBits);
  SetParity(Settings.Parity);
  SetStopBits(Settings.StopBits);
  SetFlowControl(Settings.FlowControl);
}

// Settings must hold the current values on entry, because a field whose list has no selection is
// not changed.
void TSerialGroup::GetSettings(TSerialSettings& Settings) const {
  if (cbComPort->currentIndex() >= 0) Settings.Port = Port();
  if (cbBaudRate->currentIndex() >= 0) Settings.BaudRate = BaudRate();
  Settings.DataBits = IndexOr(cbDataBits, Settings.DataBits);
  Settings.Parity = IndexOr(cbParity, Settings.Parity);
  Settings.StopBits = IndexOr(cbStopBits, Settings.StopBits);
  Settings.FlowControl = IndexOr(cbFlowControl, Settings.FlowControl);
}

void TSerialGroup::SetGroupEnabled(bool Enabled) {
  setEnabled(Enabled);
  // The lists are switched along with the group, since in Qt a child disabled by itself stays
  // disabled when its parent is enabled.
  for (auto* combo : {cbComPort, cbBaudRate, cbDataBits, cbParity, cbStopBits, cbFlowControl})
    combo->setEnabled(Enabled);
}

TNetworkGroup::TNetworkGroup(QWidget* Owner) : TkzGroupBox(Owner) {
  SetCaption("Network Settings");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 18, 8, 8);
  lblProtocol = new QLabel("UDP Port:", this);
  spinPort = MakeSpin(1, 65535, this);
  // Shown until SetPort brings a valid port.
  spinPort->SetValue(21000);
  lblProtocol->setBuddy(spinPort);
  layout->addWidget(lblProtocol);
  layout->addWidget(spinPort, 1);
}

// A port outside 1 to 65535 is ignored and the one shown stays, so a stored 0 leaves a new group
// at 21000.
void TNetworkGroup::SetPort(std::int32_t Value) {
  if (Value < 1 || Value > 65535) return;
  spinPort->SetValue(Value);
}
std::int32_t TNetworkGroup::Port() const { return spinPort->Value(); }
void TNetworkGroup::SetProtocolLabel(const QString& Text) { lblProtocol->setText(Text); }
void TNetworkGroup::SetGroupEnabled(bool Enabled) {
  setEnabled(Enabled);
  spinPort->setEnabled(Enabled);
}

}  // namespace quillan::plugins::device::ui
