#pragma once

// Start here when writing a plug-in. A plug-in library (bin/quillans/<Name>.qpl, built with
// quillan_plugin() in CMake) holds one source type:
//
//   class TMyFactory : public TInterfacedObject<IQuillanFactory> { ... };   // 7 operations
//   class TMySource  : public TInterfacedObject<IQuillan> { ... };          // 26 operations
//   QUILLAN_PLUGIN_FACTORY(new TMyFactory())                                  // the one export
//
// The host loads the library, calls CreateQuillanFactory once, and for each configured
// source: CreateQuillan, Init(wrapper), LoadFromXML(settings); then reads bracketed by
// BeginGetData/EndGetData; SaveToXML whenever it saves; BeforeShutdown (maybe twice) or
// BeforeDelete; Release.
//
// Headers:
//   interface_base.h      IUnknown, TInterfacePtr, TInterfacedObject, TNonRefCountedObject,
//                         the binary rules every interface follows
//   quillan_interfaces.h  IQuillanFactory, IQuillan, IQuillanWrapper, TQuillanCaps,
//                         TResultArray, MakeQuillanUID, QUILLAN_PLUGIN_FACTORY
//   xml_interfaces.h      IXML (settings, tables, browse and list output), IXMLElement,
//                         IXMLAttribute
//   xml_i.h               the host's TXMLi over a TXMLUnicode; DocumentOf(IXML*)
//   quillan_utils.h       request-key macros: ResolveRequestKey, ParseFieldRequest,
//                         ExpandIndexMacros, CalcIndexFormula, ReplaceParams
// Kit units plug-ins include as they need them: event_links.h (TEventLinks), actions.h
// (TActions, play-by-play actions); the shared parts of a source: source_base.h
// (TQuillanSourceBase: name, user data, wrapper link, lock, empty operations),
// settings_source.h (TSettingsSource: settings and their dialog), source_factory.h
// (TSourceFactory), table_list.h (the GetTables output).
//
// A value request: ParseFieldRequest(Request, &row, &column, &table), look the key up
// under the source's own lock (taken in BeginGetData, re-entrant: DataChanged may call back
// into the source on the same thread), return the text.

#include "contract/interface_base.h"
#include "contract/quillan_interfaces.h"
#include "contract/quillan_utils.h"
#include "contract/xml_i.h"
#include "contract/xml_interfaces.h"
