/*
 * Passes the host's calls on to one TGeniusConnection and answers cell and browse requests from
 * its tables. Settings take one path: LoadFromXML and Configure end in ApplySettings, which stops
 * the stream, stores the parameters and has the leagues requested again. The source's own FLock
 * guards the settings, window runners and last value, while the tables are read under the
 * connection's lock. Where both are held, FLock is taken first.
 */
#include "plugins/GeniusQuill/genius_source.h"

#include <exception>

#include "contract/document_browse.h"
#include "contract/quillan_utils.h"
#include "foundation/xml_nodes.h"

namespace quillan::plugins::genius {

// The callbacks are in place before the connection gets its first parameters, the defaults of
// FParams.
TGeniusSource::TGeniusSource() : TQuillanSourceBase("Genius Live Stream") {
  FGenius.OnLog = [this](const std::string& Msg) { FLink.Log(false, Msg); };
  FGenius.OnChanged = [this] { FLink.DataChanged(""); };
  FGenius.SetParams(FParams);
}

// The order matters: the stream is stopped first because its log and change callbacks use FLink,
// and the window is freed while the connection it was given still exists.
TGeniusSource::~TGeniusSource() {
  FGenius.Deinitialize();
  if (FStatusWindow != nullptr && FStatusFree) FStatusFree(FStatusWindow);
  FLink.Unlink();
}

std::int32_t TGeniusSource::GetRepresentMode() { return contract::rmTree; }

std::string TGeniusSource::GetConfigDescription() { return FGenius.GetConfigDescription(); }

void TGeniusSource::SetWindows(TGeniusSetupRunner Setup, TGeniusStatusRunner Status, TGeniusStatusFree Free) {
  std::lock_guard lock(FLock);
  FSetupRunner = std::move(Setup);
  FStatusRunner = std::move(Status);
  FStatusFree = std::move(Free);
}

// FLock covers only the copy into FParams and is not held while the stream is stopped or the
// leagues are requested, so a slow request does not block a lookup.
void TGeniusSource::ApplySettings(const TGeniusParams& Params) {
  FGenius.Deinitialize();
  {
    std::lock_guard lock(FLock);
    FParams = Params;
  }
  FGenius.SetParams(Params);
  FGenius.Initialize();
}

void TGeniusSource::SaveToXML(IXML* xml) {
  TGeniusParams p;
  {
    std::lock_guard lock(FLock);
    p = FParams;
  }
  xml->WriteElement("URL", p.StreamURL);
  xml->WriteElement("RESTURL", p.RestURL);
  xml->WriteElement("apikey", p.APIKey);
  xml->WriteElement("messagetypes", p.MessageTypes);
  xml->WriteElementBool("loggingenable", p.LoggingEnabled);
  // The match is not part of TGeniusParams; it comes from the connection's user settings, and
  // LoadFromXML puts it back there.
  xml->WriteElementInt("matchid", FGenius.UserSettings().MatchID);
}

TGeniusParams ReadGeniusParams(IXML* xml) {
  TGeniusParams p;
  p.StreamURL = xml->TextByName("URL")->AsString(QUILLAN_GENIUS_STREAM_URL);
  p.RestURL = xml->TextByName("RESTURL")->AsString(QUILLAN_GENIUS_REST_URL);
  p.APIKey = xml->TextByName("apikey")->AsString("");
  p.MessageTypes = xml->TextByName("messagetypes")->AsString(kDefaultMessageTypes);
  p.LoggingEnabled = xml->TextByName("loggingenable")->AsBool(true);
  return p;
}

void TGeniusSource::LoadFromXML(IXML* xml) {
  const TGeniusParams p = ReadGeniusParams(xml);
  // Starts from the current settings so that only the match changes; league and competition stay
  // as they were. A missing matchid gives 0.
  TUserSettings u = FGenius.UserSettings();
  u.MatchID = xml->TextByName("matchid")->AsInteger(0);
  // Stopped here as well because the stop in ApplySettings comes only after the match has been
  // replaced.
  FGenius.Deinitialize();
  FGenius.SetUserSettings(u);
  ApplySettings(p);
}

// Works on copies, so the dialog runs without FLock and its edits count only if the runner returns
// true. With no runner set it returns false before touching the stream.
bool TGeniusSource::Configure() {
  TGeniusSetupRunner runner;
  TGeniusSetup setup;
  {
    std::lock_guard lock(FLock);
    runner = FSetupRunner;
    setup.Params = FParams;
    setup.WrapIndices = FWrapIndices;
  }
  if (!runner) return false;
  FGenius.Deinitialize();
  bool ok = false;
  try {
    // If the runner throws, ok stays false and the rest proceeds as after Cancel, with the old
    // parameters.
    ok = runner(setup);
  } catch (const std::exception& e) {
    FLink.Log(true, e.what());
  }
  if (ok) {
    {
      std::lock_guard lock(FLock);
      FWrapIndices = setup.WrapIndices;
    }
    // Rows are cleared only after OK, and under the connection's lock, which the tables require.
    if (setup.ClearData) {
      std::lock_guard lock(FGenius.Lock());
      FGenius.Tables().ClearTablesData();
    }
  }
  TGeniusParams p;
  {
    std::lock_guard lock(FLock);
    p = ok ? setup.Params : FParams;
  }
  ApplySettings(p);  // also after Cancel: the stream stays stopped and the leagues come again
  return ok;
}

// Resolves the three keys before taking a lock, then looks the cell up by table, column and row.
// For example, t="leagues", c="league<2>", r="name" reads the name of the second league. Data is
// empty whenever the result is false, and FData then keeps its earlier value.
bool TGeniusSource::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  if (Request == nullptr || Request->Current() == nullptr) return false;
  try {
    const foundation::TXMLElement* cell = Request->Current();
    const std::string c = contract::ResolveRequestKey(cell->Attrib("c").Value(), Request);
    const std::string r = contract::ResolveRequestKey(cell->Attrib("r").Value(), Request);
    const std::string t = contract::ResolveRequestKey(cell->Attrib("t").Value(), Request);
    std::lock_guard lock(FLock);
    std::string value;
    {
      std::lock_guard connection(FGenius.Lock());
      if (!FGenius.Tables().Lookup(t, contract::StripAngleBrackets(c), contract::StripAngleBrackets(r), true, true,
                                   value))
        return false;
    }
    FData = value;
    Data = std::move(value);
    return true;
  } catch (const std::exception&) {
    FLink.Log(true, "Exception in GetDataFromXML");
    return false;
  }
}

// FLock is still held on return, so the caller's thread keeps it beyond this call.
bool TGeniusSource::BeginGetData() {
  FLock.lock();
  FData.clear();
  return true;
}

bool TGeniusSource::GetTables(IXML* xml) {
  std::lock_guard lock(FGenius.Lock());
  FGenius.Tables().WriteTables(xml);
  return true;
}

bool TGeniusSource::GetBrowseData(TXMLUnicode*, std::string_view Table, IXML* xml) {
  std::lock_guard lock(FGenius.Lock());
  return FGenius.Tables().WriteBrowse(Table, true, xml);
}

bool TGeniusSource::GetListData(std::string_view, std::string_view, std::string_view, IXML*) { return false; }

void TGeniusSource::GetCaps(TQuillanCaps& Caps) {
  std::lock_guard lock(FLock);
  // True only once SetWindows has supplied a status runner, the same condition under which
  // ShowRuntime does anything.
  Caps.bHasRuntimeForm = static_cast<bool>(FStatusRunner);
  Caps.bPrefetchData = false;
}

void TGeniusSource::ShowRuntime() {
  TGeniusStatusRunner runner;
  {
    std::lock_guard lock(FLock);
    runner = FStatusRunner;
  }
  if (!runner) return;
  try {
    // FStatusWindow is passed by reference, so the runner can store its window there and find it
    // at the next call; the destructor hands it to FStatusFree.
    runner(FGenius, FStatusWindow);
  } catch (const std::exception& e) {
    FLink.Log(true, e.what());
  }
}

}  // namespace quillan::plugins::genius
