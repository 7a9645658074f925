/*
 * Applies an XSLT style sheet to an XML text in memory with libxslt and returns the serialised
 * result or the collected messages. TransformXMLText compiles the style sheet, parses the
 * document, runs the transform in a context of its own and serialises the output;
 * TransformXMLWithFile reads the style sheet from disk first. InitOnce has to come before the
 * parsing, as it installs SafeLoader and the security preferences. While gTransformLock is held,
 * gErrors points at the caller's Error and the handlers write there.
 */
#include "platform/xslt.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

namespace quillan::platform {

namespace {

// Entities stay unexpanded, no external DTD, nothing from the network.
constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// libxslt reports through process-wide handlers, so one transform runs at a time and the
// handlers write into the running transform's message text.
std::mutex gTransformLock;
std::string* gErrors = nullptr;
xsltDocLoaderFunc gDefaultLoader = nullptr;
xsltSecurityPrefsPtr gSecurity = nullptr;

void AppendError(const std::string& Text) {
  if (gErrors == nullptr || Text.empty()) return;
  if (!gErrors->empty() && gErrors->back() != '\n') gErrors->push_back('\n');
  *gErrors += Text;
}

void GenericError(void*, const char* Format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, Format);
  std::vsnprintf(buffer, sizeof buffer, Format, args);
  va_end(args);
  // Generic messages arrive in pieces; join them and keep line breaks as they come.
  if (gErrors != nullptr) *gErrors += buffer;
}

void StructuredError(void*, xmlErrorPtr Error) {
  if (Error == nullptr || Error->message == nullptr) return;
  std::string text = Error->message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (Error->file != nullptr && *Error->file != '\0')
    text = std::string(Error->file) + ":" + std::to_string(Error->line) + ": " + text;
  else if (Error->line > 0)
    text = "line " + std::to_string(Error->line) + ": " + text;
  AppendError(text);
}

bool IsNetworkUri(const xmlChar* Uri) {
  if (Uri == nullptr) return false;
  std::string_view uri(reinterpret_cast<const char*>(Uri));
  auto scheme = uri.find("://");
  if (scheme == std::string_view::npos) return false;
  return uri.substr(0, scheme) != "file";
}

// Style sheets and documents pulled in by xsl:include, xsl:import and document(): local
// files only, parsed without entity expansion or DTD loading whatever options ask for.
xmlDocPtr SafeLoader(const xmlChar* Uri, xmlDictPtr Dict, int Options, void* Ctxt, xsltLoadType Type) {
  if (IsNetworkUri(Uri)) {
    AppendError(std::string("network access refused: ") + reinterpret_cast<const char*>(Uri));
    return nullptr;
  }
  Options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID);
  Options |= XML_PARSE_NONET;
  return gDefaultLoader(Uri, Dict, Options, Ctxt, Type);
}

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xsltInit();
    xmlSubstituteEntitiesDefault(0);
    xmlLoadExtDtdDefaultValue = 0;
    // xsltDocDefaultLoader is libxslt's variable for the current loader, and xsltSetLoaderFunc
    // overwrites it. Saved after that call, it would be SafeLoader, which would then call itself
    // without end.
    gDefaultLoader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(SafeLoader);
    gSecurity = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetDefaultSecurityPrefs(gSecurity);
  });
}

xmlDocPtr ParseText(std::string_view Text, const std::string& BaseName) {
  // The cast holds because TransformXMLText refuses texts above INT32_MAX. BaseName becomes the
  // document's URL, against which relative references are resolved.
  return xmlReadMemory(Text.data(), static_cast<int>(Text.size()), BaseName.empty() ? nullptr : BaseName.c_str(),
                       nullptr, kSafeParseOptions);
}

// Everything one transform allocates, freed in the right order on every path.
struct TTransformState {
  xmlDocPtr Input = nullptr;
  xmlDocPtr StyleDoc = nullptr;  // until the compiled style sheet owns it
  xsltStylesheetPtr Style = nullptr;
  xsltTransformContextPtr Context = nullptr;
  xmlDocPtr Output = nullptr;
  ~TTransformState() {
    if (Output != nullptr) xmlFreeDoc(Output);
    // The context refers to the style sheet and the input, so it is freed before both.
    if (Context != nullptr) xsltFreeTransformContext(Context);
    if (Style != nullptr) xsltFreeStylesheet(Style);
    if (StyleDoc != nullptr) xmlFreeDoc(StyleDoc);
    if (Input != nullptr) xmlFreeDoc(Input);
  }
};

// Fallback is used when the handlers collected nothing; otherwise their messages stand. Returns
// false so that callers can return the result directly.
bool Fail(std::string& Error, const char* Fallback) {
  if (Error.empty()) Error = Fallback;
  while (!Error.empty() && (Error.back() == '\n' || Error.back() == '\r')) Error.pop_back();
  return false;
}

}  // namespace

bool TransformXMLText(std::string_view Xml, const std::string& XmlBaseName, std::string_view Stylesheet,
                      const std::string& StylesheetBaseName, std::string& Result, std::string& Error,
                      bool Utf8Output) {
  Result.clear();
  Error.clear();
  if (Xml.size() > static_cast<std::size_t>(INT32_MAX) || Stylesheet.size() > static_cast<std::size_t>(INT32_MAX))
    return Fail(Error, "input too large");
  InitOnce();
  std::lock_guard guard(gTransformLock);
  gErrors = &Error;
  xsltSetGenericErrorFunc(nullptr, GenericError);
  xmlSetGenericErrorFunc(nullptr, GenericError);
  xmlSetStructuredErrorFunc(nullptr, StructuredError);
  // Destroyed before guard, so the handlers and gErrors are reset while the lock is still held;
  // done later, this could take them away from the next transform.
  struct TRestore {
    ~TRestore() {
      xmlSetStructuredErrorFunc(nullptr, nullptr);
      xmlSetGenericErrorFunc(nullptr, nullptr);
      xsltSetGenericErrorFunc(nullptr, nullptr);
      gErrors = nullptr;
    }
  } restore;

  TTransformState state;
  state.StyleDoc = ParseText(Stylesheet, StylesheetBaseName);
  if (state.StyleDoc == nullptr) return Fail(Error, "the style sheet is not well-formed XML");
  // On failure the document still belongs to the caller, so StyleDoc is cleared after success and
  // not before; left set, it would be freed twice.
  state.Style = xsltParseStylesheetDoc(state.StyleDoc);
  if (state.Style == nullptr) return Fail(Error, "the style sheet does not compile");
  state.StyleDoc = nullptr;  // owned by the style sheet now
  // libxslt can return a style sheet and still have counted errors in it.
  if (state.Style->errors > 0) return Fail(Error, "the style sheet does not compile");

  state.Input = ParseText(Xml, XmlBaseName);
  if (state.Input == nullptr) return Fail(Error, "the document is not well-formed XML");

  state.Context = xsltNewTransformContext(state.Style, state.Input);
  if (state.Context == nullptr) return Fail(Error, "no transform context");
  xsltSetCtxtSecurityPrefs(gSecurity, state.Context);
  xsltSetCtxtParseOptions(state.Context, kSafeParseOptions);
  // A context of our own keeps its state readable afterwards: xsl:message with terminate="yes" can
  // leave an output document behind, but the state is then XSLT_STATE_STOPPED.
  state.Output = xsltApplyStylesheetUser(state.Style, state.Input, nullptr, nullptr, nullptr, state.Context);
  if (state.Output == nullptr || state.Context->state == XSLT_STATE_ERROR ||
      state.Context->state == XSLT_STATE_STOPPED)
    return Fail(Error, "the transform failed");

  if (Utf8Output && state.Style->encoding != nullptr) {
    // The style sheet owns this string and frees it through libxml2, so the replacement is an
    // xmlStrdup copy. Without a declared encoding nothing is changed.
    xmlFree(state.Style->encoding);
    state.Style->encoding = xmlStrdup(BAD_CAST "UTF-8");
  }
  xmlChar* text = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&text, &length, state.Output, state.Style) != 0)
    return Fail(Error, "the result could not be serialised");
  // An empty result can come back as null with a success code; Result then stays empty.
  if (text != nullptr) {
    Result.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    xmlFree(text);
  }
  // Warnings (xsl:message without terminate) are not failures.
  Error.clear();
  return true;
}

bool TransformXMLWithFile(std::string_view Xml, const std::string& XmlBaseName, const std::string& StylesheetFile,
                          std::string& Result, std::string& Error, bool Utf8Output) {
  Result.clear();
  // Binary mode hands the bytes over unchanged, so the parser can tell the encoding from them. The
  // path also serves as base name, so relative includes start from the style sheet's folder.
  std::ifstream in(StylesheetFile, std::ios::binary);
  if (!in) {
    Error = "cannot read the style sheet " + StylesheetFile;
    return false;
  }
  std::string style((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return TransformXMLText(Xml, XmlBaseName, style, StylesheetFile, Result, Error, Utf8Output);
}

}  // namespace quillan::platform
