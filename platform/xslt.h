#pragma once

// XSLT 1.0 transforms for the sources that reshape their XML before serving it.
// A style sheet may read local files (xsl:include, xsl:import, document()), but it may
// not touch the network, write files or create folders, and no document is parsed with
// external entities or an external DTD loaded.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform {

// Transforms Xml with Stylesheet and gives the serialised result as xsl:output asks
// (method, encoding, declaration). The base names are the paths relative references in
// each text resolve against (may be empty). False with Error set (parser and processor
// messages, one per line) when either text does not parse, the style sheet does not
// compile or the transform fails; Result is then empty. With Utf8Output the result is
// written in UTF-8 (and declared so) whatever encoding xsl:output names, for readers that
// take UTF-8 only.
QUILLAN_API bool TransformXMLText(std::string_view Xml, const std::string& XmlBaseName, std::string_view Stylesheet,
                                  const std::string& StylesheetBaseName, std::string& Result, std::string& Error,
                                  bool Utf8Output = false);

// The same with the style sheet read from a file (its own path as its base).
QUILLAN_API bool TransformXMLWithFile(std::string_view Xml, const std::string& XmlBaseName,
                                      const std::string& StylesheetFile, std::string& Result, std::string& Error,
                                      bool Utf8Output = false);

}  // namespace quillan::platform
