#include "contract/http_feed_source.h"

namespace quillan::contract {

void THttpSourceSettings::RequestSettings(THttpQueueSettings& Q) const {
  Q.UseAuth = UseAuthentication;
  Q.AuthName = AuthName;
  Q.AuthPassword = AuthPassword;
  Q.UseProxy = UseProxy;
  Q.ProxyHost = ProxyHost;
  Q.ProxyPort = ProxyPort;
  Q.CustomHeaders = CustomHeaders;
}

}  // namespace quillan::contract
