/*
 * Drives one run of the collector and reports it as an exit code. RunLogCollectorCLI answers a
 * help request before an engine exists; otherwise Run copies the switches into the engine and
 * either shows the resulting settings or collects and uploads. Engine lines and this code's own
 * lines share one console sink, which /quiet mutes. Changed settings are stored when the engine is
 * destroyed, and only if Run got to its normal end.
 */
#include "logcollector/cli/log_collector_cli.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "logcollector/cli/switches.h"

namespace quillan::logcollector::cli {

namespace {

// The console sink of the engine's log lines.
class TLogCollectorHelper {
 public:
  explicit TLogCollectorHelper(bool Quiet) : FQuiet(Quiet) {}
  void OnLogEvent(const std::string& Msg) const {
    if (FQuiet) return;
    std::fwrite(Msg.data(), 1, Msg.size(), stdout);
    std::fputc('\n', stdout);
  }

 private:
  // Usage text and the line for a caught exception bypass this sink, so they appear even in a
  // quiet run.
  bool FQuiet;
};

// Points at the sink on Run's stack, so it may be used only while Run is active;
// RunLogCollectorCLI clears it once Run has returned or thrown.
const TLogCollectorHelper* gConsole = nullptr;

void WriteLog(const std::string& Text) {
  if (gConsole) gConsole->OnLogEvent(Text);
}

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

// The class name of an error without its namespaces.
std::string ClassName(const std::exception& E) {
  // std::exception is polymorphic, so typeid gives the type that was thrown, not the one named in
  // the catch.
  const char* mangled = typeid(E).name();
  int status = 0;
  // The demangled name is allocated with malloc, hence the free below, which also accepts null. On
  // failure the mangled name is used.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // Cuts after the last "::", so std::runtime_error becomes runtime_error.
  if (const std::size_t colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

// An exception is left to the caller, except one from the upload, which becomes an exit code here.
int Run(const TSwitches& Switches, TCollectLogOptions Options) {
  const bool quiet = Switches.Has("quiet");
  const bool upload = !Switches.Has("collect_only");
  const TLogCollectorHelper console(quiet);
  gConsole = &console;
  // The sink is declared first so that it outlives the engine, whose callback refers to it.
  TCollectLog engine([&console](const std::string& Msg) { console.OnLogEvent(Msg); }, std::move(Options));
  // Only a normal end stores the settings.
  engine.StoreSettingsOnDestroy = false;

  // An absent switch leaves the field as the engine has it, while a switch with an empty value
  // clears it.
  const auto apply = [&](const char* Name, std::string& Field) {
    if (auto value = Switches.Value(Name)) Field = *value;
  };
  apply("station", engine.Station);
  apply("desc", engine.Desc);
  apply("contact", engine.Contact);
  apply("email", engine.Email);
  apply("phone", engine.Phone);
  apply("time", engine.IssueTime);
  apply("comments", engine.Comments);
  // Comes after the single switches and sets all seven fields, so it wins over them, and parts
  // left out clear their fields: "B;Channel 1/2;C" empties email, phone, time and comments.
  if (auto value = Switches.Value("fullinfo")) {
    const TFullInfo info = SplitFullInfo(*value);
    engine.Station = info.Station;
    engine.Desc = info.Desc;
    engine.Contact = info.Contact;
    engine.Email = info.Email;
    engine.Phone = info.Phone;
    engine.IssueTime = info.Time;
    engine.Comments = info.Comments;
  }
  if (auto value = Switches.Value("useproxy")) {
    const auto proxy = ParseProxySwitch(*value);
    if (!proxy) {
      WriteLog("invalid parameter for proxy port [/useproxy <host[:port]>]: " + *value);
      return ecMissingInfo;
    }
    // Switching the proxy off keeps the host and port already in the engine.
    engine.Proxy = proxy->Use;
    if (proxy->Use) {
      engine.ProxyHost = proxy->Host;
      engine.ProxyPort = proxy->Port;
    }
  }
  if (auto value = Switches.Value("ntphost")) engine.SetNTPHost(*value);

  // The display puts the station first, the missing-information message the description.
  const auto siteLines = [&](bool DescFirst) {
    if (DescFirst) WriteLog("Machine Description: " + Quoted(engine.Desc));
    WriteLog("Station Name: " + Quoted(engine.Station));
    if (!DescFirst) WriteLog("Machine Description: " + Quoted(engine.Desc));
  };
  // Station and description are not required here: incomplete information may be shown and stored.
  if (Switches.Has("info_only")) {
    WriteLog("");
    siteLines(false);
    WriteLog("Contact Person: " + Quoted(engine.Contact));
    WriteLog("Contact Email: " + Quoted(engine.Email));
    WriteLog("Contact Phone Number: " + Quoted(engine.Phone));
    WriteLog(engine.Proxy ? "FTP Proxy: " + Quoted(engine.ProxyHost + ":" + std::to_string(engine.ProxyPort))
                          : "FTP Proxy: <none>");
    WriteLog("NTP Host: " + Quoted(engine.NTPHost().empty() ? kDefaultNTPHost : engine.NTPHost()));
  } else {
    if (!engine.MeetCollectLogsReq()) {
      WriteLog("");
      WriteLog("This tool require both Station Name and Machine Description for log collection.");
      siteLines(true);
      WriteLog("\nPlease use the [/station <station name>] [/desc <machine description>] parameters");
      return ecMissingInfo;
    }
    WriteLog("\nCollecting Logs:");
    // CollectLogs comes first in the condition, so it runs with /collect_only too. When the upload
    // is skipped the run still ends normally.
    if (engine.CollectLogs() && upload && engine.ZipfileSize() > 0) {
      const std::string failed =
          std::string("Failed uploading logs.  You may email them to ") + kSupportEmail + " instead.";
      WriteLog("\nUploading Logs:");
      // Failure comes as false or as an exception. Both must end in ecUploadFailed; an exception
      // let through would give ecUnexpectedError instead.
      try {
        if (!engine.UpLoadFile()) {
          // The refused login was logged by the engine; the script learns of it too.
          WriteLog(failed);
          return ecUploadFailed;
        }
      } catch (const std::exception& e) {
        WriteLog(e.what());
        WriteLog(failed);
        return ecUploadFailed;
      }
      WriteLog(std::string("Please contact Kalvoro Technical Support at ") + kSupportEmail +
               "\n  to notify them that logs have been uploaded.");
    }
  }
  engine.StoreSettingsOnDestroy = true;
  return ecNormal;
}

}  // namespace

std::string GetUsageText(const std::string& ProgramName) {
  const char* lines[] = {
      "Vorpane command line log collector tool.",
      " Collect/Upload Vorpane logs to Kalvoro FTP server.",
      "",
      "%s [/help] [/quiet] [/collect_only] [/info_only]",
      "                  [/station <station_name>] [/desc <machine_description>]",
      "                  [/contact <contact_person>] [/email <contact_email>]",
      "                  [/phone <contact_number>] [/time <time_of_issue>]",
      "                  [/comments <additional_comments>]",
      "                  [/fullinfo <station;desc;contact;email;phone;time;comments>]",
      "                  [/useproxy <host[:port]>] [/ntphost <ntp_host>]",
      "",
      "   help          Display this help message",
      "   quiet         Silent operation with no user interaction",
      "   collect_only  Only collect the logs, do not upload to Kalvoro FTP server",
      "   info_only     Only update and display information stored, do not collect logs",
      "   station       Station name or call letters",
      "   desc          Description of the machine (i.e. Gateway, \"Channel 1/2\", etc.)",
      "   contact       Name of the contact person",
      "   email         Email of the contact person",
      "   phone         Phone number of the contact person",
      "   time          Approximate time of the issue",
      "   comments      Additional comments or reason for sending logs",
      "   fullinfo      Semicolon (;) separated string of the listed information:",
      "                   \"station;desc;contact;email;phone;time;comments\"",
      "   useproxy      Use FTP Proxy host with optional port number",
      "   ntphost       Specify preferred NTP Server host (default: %n)",
  };
  std::string text = "\r\n";
  // Each line is copied into a string so that its placeholders can be replaced: %s by the program
  // name, %n by the default time server.
  for (std::string line : lines) {
    if (const std::size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, ProgramName);
    if (const std::size_t at = line.find("%n"); at != std::string::npos) line.replace(at, 2, kDefaultNTPHost);
    text += line + "\r\n";
  }
  return text;
}

int RunLogCollectorCLI(const std::vector<std::string>& Args, const std::string& ProgramName,
                       TCollectLogOptions Options) {
  const TSwitches switches(Args);
  // Help wins over whatever else was given, /quiet included.
  if (switches.Has("?") || switches.Has("help")) {
    const std::string usage = GetUsageText(ProgramName);
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return ecNormal;
  }
  int code = ecUnexpectedError;
  try {
    code = Run(switches, std::move(Options));
  } catch (const std::exception& e) {
    const std::string text = ClassName(e) + ": " + e.what() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    code = ecUnexpectedError;
  }
  gConsole = nullptr;
  std::fflush(stdout);
  return code;
}

}  // namespace quillan::logcollector::cli
