/*
 * Writes the settings as child elements and reads them back by name, so both functions must use
 * the same element names. ClearData is in neither, being a one-time command from the dialog.
 */
#include "plugins/WebSocketQuill/websocket_config.h"

namespace quillan::plugins::websocket {

void SaveConfig(const TQNConfig& Config, contract::IXML* xml) {
  xml->WriteElement("hostURL", Config.HostURL);
  xml->WriteElementBool("wrapIndices", Config.WrapIndices);
  xml->WriteElementBool("enableTLS", Config.EnableTLS);
  xml->WriteElementBool("logging", Config.Logging);
  xml->WriteElementInt("dataFormat", Config.DataFormat);
  xml->WriteElementInt("encoding", Config.Encoding);
  xml->WriteElement("xsltfile", Config.XSLTFile);
}

void LoadConfig(TQNConfig& Config, contract::IXML* xml) {
  Config.HostURL = xml->TextByName("hostURL")->AsString("");
  Config.WrapIndices = xml->TextByName("wrapIndices")->AsBool(false);
  Config.EnableTLS = xml->TextByName("enableTLS")->AsBool(false);
  Config.Logging = xml->TextByName("logging")->AsBool(false);
  // Numbers are taken without a range check, so code using DataFormat must cope with a value such
  // as 9.
  Config.DataFormat = xml->TextByName("dataFormat")->AsInteger(0);
  Config.Encoding = xml->TextByName("encoding")->AsInteger(0);
  Config.XSLTFile = xml->TextByName("xsltfile")->AsString("");
}

}  // namespace quillan::plugins::websocket
