/*
 * Serves fields cut out of a fixed feed image as a Description/Values grid, and logs when the feed
 * turns stale or fresh. Requests and the grid writer hold FLock while the Locked helpers, which
 * take no lock themselves, read the image and the selected table. Packet checks and requests share
 * FStale, whose atomics work without FLock: a packet ends the stale state, and an answered request
 * may begin it.
 */
#include "plugins/DeviceKit/field_feed_source.h"

#include "platform/code_page.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::device {

TFieldFeedSource::TFieldFeedSource(std::string Name, platform::TTickClock& Clock, TFieldFeed Blank)
    : TDeviceSourceBase(std::move(Name)), FClock(Clock), FFeed(Blank) {
  // Reset leaves the monitor stale, so the first packet logs fresh data, while requests before it
  // log nothing.
  FStale.Reset(FClock.NowMs());
}

void TFieldFeedSource::Init(contract::IQuillanWrapper* Wrapper) {
  TDeviceSourceBase::Init(Wrapper);
  FStale.Reset(FClock.NowMs());
}

bool TFieldFeedSource::PacketChecked(std::string_view Packet, bool Passed, std::int64_t Now) {
  if (!Passed) FLink.Log(false, NameCopy() + " checksum failed: *" + EscapeReceivedBytes(Packet) + "*");
  if (FStale.PacketSeen(Now)) FLink.Log(false, NameCopy() + " received fresh data.");
  if (!Passed) FLink.Error("Rx: Checksum error, flushing buffer [" + EscapeReceivedBytes(Packet) + "]");
  return Passed;
}

// Only Row is checked here, and one outside Widths gives an empty text. The table must keep
// Offsets as long as Widths, and each offset plus width within the 1025 bytes of FFeed.
std::string TFieldFeedSource::FieldTextLocked(int Row) const {
  const TFieldTable table = FieldTable();
  if (Row < 0 || static_cast<std::size_t>(Row) >= table.Widths->size()) return {};
  const auto at = static_cast<std::size_t>((*table.Offsets)[static_cast<std::size_t>(Row)]);
  return std::string(reinterpret_cast<const char*>(FFeed.data()) + at,
                     static_cast<std::size_t>((*table.Widths)[static_cast<std::size_t>(Row)]));
}

std::string TFieldFeedSource::DescriptionLocked(int Row) const {
  const TFieldTable table = FieldTable();
  return Row >= 0 && static_cast<std::size_t>(Row) < table.Descriptions->size()
             ? (*table.Descriptions)[static_cast<std::size_t>(Row)]
             : std::string();
}

std::string TFieldFeedSource::FieldText(int Row) {
  std::lock_guard lock(FLock);
  return platform::AnsiToUtf8(FieldTextLocked(Row));
}

// A request that names no cell returns false before the stale check, so it can't use up the single
// stale report.
bool TFieldFeedSource::GetDataFromXML(foundation::TXMLUnicode* Request, std::string& Data) {
  std::string column, row;
  if (Request == nullptr || !ReadCellRequest(Request, column, row)) return false;
  std::string text;
  {
    std::lock_guard lock(FLock);
    TGridCell cell;
    if (!ResolveGridCell(column, row, FieldTable().NumFields, [&](int Row) { return DescriptionLocked(Row); }, cell))
      return false;
    text = cell.Column == TGridColumn::gcDescription ? DescriptionLocked(cell.Row) : FieldTextLocked(cell.Row);
    if (TrimText()) text = TrimControls(text);
  }
  // The text is a copy by now, so converting and logging run with FLock released.
  Data = platform::AnsiToUtf8(text);
  // With the last packet at 10000 ms, a request at 13000 logs nothing and one at 13001 logs the
  // line; later ones stay quiet until a packet has come.
  if (FStale.Check(FClock.NowMs())) FLink.Log(false, NameCopy() + " stale data detected.");
  return true;
}

// The host calls browse and list without BeginGetData: the image and the tables are read
// under the lock here.
void TFieldFeedSource::WriteGrid(contract::IXML* xml) {
  // Held for the whole grid, so a packet stored under FLock can't change the image between two
  // rows.
  std::lock_guard lock(FLock);
  const bool trim = TrimText();
  WriteDescriptionValuesGrid(
      xml, FieldTable().NumFields, [&](int Row) { return DescriptionLocked(Row); },
      [&](int Row) {
        const std::string text = FieldTextLocked(Row);
        return platform::AnsiToUtf8(trim ? TrimControls(text) : text);
      });
}

}  // namespace quillan::plugins::device
