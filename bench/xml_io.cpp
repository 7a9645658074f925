// Reading and writing documents through TXMLUnicode and, in the same run, through the peer
// libraries, on inputs generated here: protocol packets of 200 bytes to 2 KB, a 10 MB table
// with attributes, entities and CDATA, and the same table as UTF-16.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/code_page.h"

#ifdef QUILLAN_BENCH_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef QUILLAN_BENCH_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif
#ifdef QUILLAN_BENCH_TINYXML2
#include <tinyxml2.h>
#endif

using namespace quillan::foundation;

namespace {

// ---------------------------------------------------------------- inputs

std::vector<std::string> MakePackets() {
  std::vector<std::string> packets;
  // Each round offers four packets and all of them fit the size limit, so 16 rounds make exactly
  // 64.
  for (int i = 0; packets.size() < 64; ++i) {
    const std::string id = std::to_string(1000 + i);
    // A request with parameters, its reply, and a batched request and reply that grow.
    std::string request = "<packet type=\"gettext\" quill=\"Scores Feed " + std::to_string(i % 5) + "\" id=\"" + id +
                          "\" t=\"standings\" c=\"teams/team[&lt;N+1&gt;]/stats/points\" r=\"value\" N=\"" +
                          std::to_string(i) + "\"><params><param name=\"period\" value=\"" + std::to_string(i % 4) +
                          "\"/><param name=\"lang\" value=\"en\"/></params></packet>";
    std::string reply = "<packet type=\"data\" id=\"" + id + "\" data=\"Home &amp; Away: " + std::to_string(i * 7) +
                        " pts &#8211; caf&#233; &quot;Q" + std::to_string(i % 4) + "&quot;\" success=\"\"/>";
    std::string batch = "<packet type=\"u\" id=\"" + id + "\"><l quill=\"Clock\">";
    std::string answer = "<packet type=\"r\" id=\"" + id + "\"><l quill=\"Clock\">";
    // Runs from 2 to 23 in steps of 3 and then starts over: i = 1 gives 5 cells, i = 7 gives 23, i
    // = 8 gives 2 again.
    const int cells = 2 + (i * 3) % 24;
    for (int c = 0; c < cells; ++c) {
      batch += "<r t=\"game\" c=\"clock/period[" + std::to_string(c) + "]\" r=\"text\"/>";
      answer += "<r d=\"" + std::to_string(c) + ":0" + std::to_string(c % 10) + " &lt;OT&gt;\"/>";
    }
    batch += "</l></packet>";
    answer += "</l></packet>";
    // Brings short packets up to 200 bytes while keeping them well formed. The padding goes in
    // before the closing tag, 9 characters from the end, or before the "/>" of an empty element, 2
    // from the end.
    for (std::string* p : {&request, &reply, &batch, &answer}) {
      while (p->size() < 200) {
        if (p->ends_with("</packet>")) {
          p->insert(p->size() - 9, "<pad v=\"x\"/>");
        } else {
          // The current size serves as the attribute's number. Every insertion makes the packet
          // longer, so no name repeats, which XML would not allow: at 120 bytes pad120 adds 20
          // characters, and the next one is pad140.
          p->insert(p->size() - 2, " pad" + std::to_string(p->size()) + "=\"0123456789\"");
        }
      }
      if (p->size() <= 2048) packets.push_back(*p);
    }
  }
  return packets;
}

std::string MakeTable() {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<table name=\"players\" updated=\"05-03-2024 09:07:03\">\r\n";
  // The size is tested before each row, so the table ends with a whole row just past 10 MiB. Row
  // 61 shows how the values cycle: team 1, pts 11.5, reb 9, ast 6.
  for (int r = 0; doc.size() < 10 * 1024 * 1024; ++r) {
    const std::string n = std::to_string(r);
    doc += "\t<row id=\"" + n + "\" name=\"Player " + n + " &amp; Co\" team=\"Team &lt;" + std::to_string(r % 30) +
           "&gt;\" pts=\"" + std::to_string(r % 50) + ".5\">\r\n";
    doc += "\t\t<stats reb=\"" + std::to_string(r % 13) + "\" ast=\"" + std::to_string(r % 11) +
           "\" stl=\"1\" blk=\"0\" to=\"2\" min=\"31:20\"/>\r\n";
    // Inside CDATA the "<b>" and the bare "&" are plain text, while the bio below makes the reader
    // decode references. The tabs and line ends between elements are input to be handled too.
    doc += "\t\t<note><![CDATA[Scored <b>" + std::to_string(r % 40) + "</b> in Q3 & Q4]]></note>\r\n";
    doc += "\t\t<bio>Born in caf&#233; town, &quot;The " + n + "&quot; plays guard &amp; forward.</bio>\r\n";
    doc += "\t\t<last>" + std::to_string(r % 99) + "</last>\r\n\t</row>\r\n";
  }
  doc += "</table>\r\n";
  return doc;
}

const std::vector<std::string>& Packets() {
  // Built on the first call and then shared by reference, so every library works on the same
  // bytes.
  static const std::vector<std::string> packets = MakePackets();
  return packets;
}
std::size_t PacketBytes() {
  std::size_t n = 0;
  for (const std::string& p : Packets()) n += p.size();
  return n;
}
const std::string& Table() {
  static const std::string table = MakeTable();
  return table;
}
const std::string& TableUtf16() {
  // FF FE is the byte order mark of little-endian UTF-16. The table's own declaration still says
  // UTF-8, so the mark is what tells a reader the real encoding.
  static const std::string table = "\xFF\xFE" + quillan::platform::Utf8ToUtf16LE(Table());
  return table;
}

// Turns the bytes of one iteration into the bytes_per_second counter. TRatioReporter skips runs
// without it, so a benchmark that does not call this is missing from the summary.
void Count(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// ---------------------------------------------------------------- Quillan

void ReadQuillan(const std::string& text) {
  // The document lives for one call, so its construction and destruction are timed along with the
  // parse, as in the peers' readers.
  TXMLUnicode doc;
  // Stops the program on a failed load, since a parse that gives up early would pass for a fast
  // one.
  if (!doc.LoadFromBuffer(text.data(), text.size())) std::abort();
  benchmark::DoNotOptimize(doc.Root());
}

void BM_ReadPackets_Quillan(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& p : Packets()) ReadQuillan(p);
  // One iteration goes through the whole set, so the bytes counted are those of all packets
  // together.
  Count(state, PacketBytes());
}
void BM_ReadTable_Quillan(benchmark::State& state) {
  for (auto _ : state) ReadQuillan(Table());
  Count(state, Table().size());
}
void BM_ReadTableUtf16_Quillan(benchmark::State& state) {
  for (auto _ : state) ReadQuillan(TableUtf16());
  // Counts UTF-16 bytes, about two for each character, so at the same MB/s this reads half as many
  // rows as the UTF-8 run.
  Count(state, TableUtf16().size());
}

void BM_WritePackets_Quillan(benchmark::State& state) {
  // The packets are parsed before the timed loop, which leaves only the writing to be measured.
  std::vector<std::unique_ptr<TXMLUnicode>> docs;
  for (const std::string& p : Packets()) {
    docs.push_back(std::make_unique<TXMLUnicode>());
    docs.back()->SetWriteDocType(false);  // protocol packets carry no declaration
    docs.back()->LoadFromString(p);
  }
  // One string serves every save, so its memory can be used again from packet to packet.
  std::string out;
  for (auto _ : state)
    for (auto& d : docs) {
      d->SaveToString(out, false);
      benchmark::DoNotOptimize(out.data());
    }
  // The rate is based on the input's size, not on what was written, so libraries that format
  // differently are still divided by the same number.
  Count(state, PacketBytes());
}
void BM_WriteTable_Quillan(benchmark::State& state) {
  TXMLUnicode doc;
  doc.LoadFromString(Table());
  std::string out;
  for (auto _ : state) {
    doc.SaveToString(out, true);
    benchmark::DoNotOptimize(out.data());
  }
  Count(state, Table().size());
}

// The names are keys: main looks up "group/library" in the reporter's rates, and a name that does
// not match shows as "-" in the table. The unit changes only the console lines.
BENCHMARK(BM_ReadPackets_Quillan)->Name("read_packets/Quillan");
BENCHMARK(BM_ReadTable_Quillan)->Name("read_table/Quillan")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableUtf16_Quillan)->Name("read_table_utf16/Quillan")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePackets_Quillan)->Name("write_packets/Quillan");
BENCHMARK(BM_WriteTable_Quillan)->Name("write_table/Quillan")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- pugixml

#ifdef QUILLAN_BENCH_PUGIXML
void ReadPugi(const std::string& text) {
  pugi::xml_document doc;
  // With no encoding given, pugixml detects it from the data, so this one function reads the UTF-8
  // and the UTF-16 table. The result tests false on a parse error.
  if (!doc.load_buffer(text.data(), text.size())) std::abort();
  benchmark::DoNotOptimize(doc.first_child());
}
// pugixml hands over its output in pieces, so write appends; the caller has to clear Text before
// each save or the documents pile up.
struct TPugiString : pugi::xml_writer {
  std::string Text;
  void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};
void BM_ReadPackets_pugixml(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& p : Packets()) ReadPugi(p);
  Count(state, PacketBytes());
}
void BM_ReadTable_pugixml(benchmark::State& state) {
  for (auto _ : state) ReadPugi(Table());
  Count(state, Table().size());
}
void BM_ReadTableUtf16_pugixml(benchmark::State& state) {
  for (auto _ : state) ReadPugi(TableUtf16());
  Count(state, TableUtf16().size());
}
void BM_WritePackets_pugixml(benchmark::State& state) {
  std::vector<std::unique_ptr<pugi::xml_document>> docs;
  for (const std::string& p : Packets()) {
    docs.push_back(std::make_unique<pugi::xml_document>());
    docs.back()->load_buffer(p.data(), p.size());
  }
  TPugiString out;
  for (auto _ : state)
    for (auto& d : docs) {
      out.Text.clear();
      // Raw format adds no indentation or line breaks, and the declaration is left out because the
      // packets have none.
      d->save(out, "", pugi::format_raw | pugi::format_no_declaration);
      benchmark::DoNotOptimize(out.Text.data());
    }
  Count(state, PacketBytes());
}
void BM_WriteTable_pugixml(benchmark::State& state) {
  pugi::xml_document doc;
  // By default pugixml drops text that is only white space. Keeping it makes the raw save write
  // the table's tabs and line breaks as well.
  doc.load_buffer(Table().data(), Table().size(), pugi::parse_default | pugi::parse_ws_pcdata);
  TPugiString out;
  for (auto _ : state) {
    out.Text.clear();
    doc.save(out, "", pugi::format_raw);
    benchmark::DoNotOptimize(out.Text.data());
  }
  Count(state, Table().size());
}
BENCHMARK(BM_ReadPackets_pugixml)->Name("read_packets/pugixml");
BENCHMARK(BM_ReadTable_pugixml)->Name("read_table/pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableUtf16_pugixml)->Name("read_table_utf16/pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePackets_pugixml)->Name("write_packets/pugixml");
BENCHMARK(BM_WriteTable_pugixml)->Name("write_table/pugixml")->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------- libxml2

#ifdef QUILLAN_BENCH_LIBXML2
void ReadLibxml2(const std::string& text) {
  // XML_PARSE_NONET keeps the parser off the network. The length is an int, which the largest
  // input here, about 20 MB of UTF-16, fits easily.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (doc == nullptr) std::abort();
  benchmark::DoNotOptimize(doc);
  // Freed by hand inside the timed part, matching the destructors that run in the other libraries'
  // readers.
  xmlFreeDoc(doc);
}
void BM_ReadPackets_libxml2(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& p : Packets()) ReadLibxml2(p);
  Count(state, PacketBytes());
}
void BM_ReadTable_libxml2(benchmark::State& state) {
  for (auto _ : state) ReadLibxml2(Table());
  Count(state, Table().size());
}
void BM_ReadTableUtf16_libxml2(benchmark::State& state) {
  for (auto _ : state) ReadLibxml2(TableUtf16());
  Count(state, TableUtf16().size());
}
void WriteLibxml2(xmlDocPtr doc) {
  xmlChar* text = nullptr;
  int size = 0;
  // Allocates a new buffer on every call, which xmlFree must release; that allocation is part of
  // the time measured.
  xmlDocDumpMemory(doc, &text, &size);
  benchmark::DoNotOptimize(text);
  xmlFree(text);
}
void BM_WritePackets_libxml2(benchmark::State& state) {
  std::vector<xmlDocPtr> docs;
  for (const std::string& p : Packets())
    docs.push_back(xmlReadMemory(p.data(), static_cast<int>(p.size()), nullptr, nullptr, XML_PARSE_NONET));
  for (auto _ : state)
    for (xmlDocPtr d : docs) WriteLibxml2(d);
  // These are plain pointers with no owner, so they are freed here, after the timed loop has
  // ended.
  for (xmlDocPtr d : docs) xmlFreeDoc(d);
  Count(state, PacketBytes());
}
void BM_WriteTable_libxml2(benchmark::State& state) {
  xmlDocPtr doc =
      xmlReadMemory(Table().data(), static_cast<int>(Table().size()), nullptr, nullptr, XML_PARSE_NONET);
  for (auto _ : state) WriteLibxml2(doc);
  xmlFreeDoc(doc);
  Count(state, Table().size());
}
BENCHMARK(BM_ReadPackets_libxml2)->Name("read_packets/libxml2");
BENCHMARK(BM_ReadTable_libxml2)->Name("read_table/libxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableUtf16_libxml2)->Name("read_table_utf16/libxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePackets_libxml2)->Name("write_packets/libxml2");
BENCHMARK(BM_WriteTable_libxml2)->Name("write_table/libxml2")->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------- tinyxml2 (UTF-8 only)

#ifdef QUILLAN_BENCH_TINYXML2
void ReadTiny(const std::string& text) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) std::abort();
  benchmark::DoNotOptimize(doc.RootElement());
}
void BM_ReadPackets_tinyxml2(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& p : Packets()) ReadTiny(p);
  Count(state, PacketBytes());
}
void BM_ReadTable_tinyxml2(benchmark::State& state) {
  for (auto _ : state) ReadTiny(Table());
  Count(state, Table().size());
}
void BM_WritePackets_tinyxml2(benchmark::State& state) {
  std::vector<std::unique_ptr<tinyxml2::XMLDocument>> docs;
  for (const std::string& p : Packets()) {
    docs.push_back(std::make_unique<tinyxml2::XMLDocument>());
    docs.back()->Parse(p.data(), p.size());
  }
  for (auto _ : state)
    for (auto& d : docs) {
      // With no file the printer collects the text in memory, and true selects compact output. A
      // new printer for each save starts with an empty buffer.
      tinyxml2::XMLPrinter printer(nullptr, true);
      d->Print(&printer);
      benchmark::DoNotOptimize(printer.CStr());
    }
  Count(state, PacketBytes());
}
void BM_WriteTable_tinyxml2(benchmark::State& state) {
  // Entities are decoded while parsing, and white space within text is kept.
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  doc.Parse(Table().data(), Table().size());
  for (auto _ : state) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    benchmark::DoNotOptimize(printer.CStr());
  }
  Count(state, Table().size());
}
BENCHMARK(BM_ReadPackets_tinyxml2)->Name("read_packets/tinyxml2");
BENCHMARK(BM_ReadTable_tinyxml2)->Name("read_table/tinyxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePackets_tinyxml2)->Name("write_packets/tinyxml2");
BENCHMARK(BM_WriteTable_tinyxml2)->Name("write_table/tinyxml2")->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------- summary

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class still prints the usual console lines; the rest only collects rates for main's
    // summary.
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the task; otherwise the single run.
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Single runs overwrite one another until a median arrives, which then stays. Repetitions of
      // 90, 110 and 130 leave 130 until the median sets 110. Other aggregates, such as the mean,
      // match neither case.
      if (median || (run.run_type == Run::RT_Iteration && !Medians.contains(run.run_name.function_name))) {
        Rates[run.run_name.function_name] = it->second;
        if (median) Medians.insert(run.run_name.function_name);
      }
    }
  }
  std::map<std::string, double> Rates;  // bytes per second
  // Names whose rate is already a median, so that later single runs do not replace it.
  std::set<std::string> Medians;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef QUILLAN_BENCH_LIBXML2
  xmlInitParser();
#endif
  // Takes the library's own options out of argv, so it comes before the run, which obeys them.
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-18s %12s %12s %12s %12s\n", "MB/s", "Quillan", "pugixml", "libxml2", "tinyxml2");
  for (const char* group : {"read_packets", "read_table", "read_table_utf16", "write_packets", "write_table"}) {
    std::printf("%-18s", group);
    for (const char* lib : {"Quillan", "pugixml", "libxml2", "tinyxml2"}) {
      const auto it = reporter.Rates.find(std::string(group) + "/" + lib);
      // No rate exists when a library was not built in or a filter left the benchmark out.
      // tinyxml2 has no UTF-16 benchmark, so that cell is always "-".
      if (it == reporter.Rates.end()) {
        std::printf(" %12s", "-");
      } else {
        // The unit is 1024 * 1024 bytes: 104857600 bytes per second prints as 100.0.
        std::printf(" %12.1f", it->second / (1024.0 * 1024.0));
      }
    }
    std::printf("\n");
  }
  std::printf("\nQuillan's speed as a multiple of each peer's (aim: against pugixml):\n");
  struct TGroupAim {
    const char* Group;
    double MinSpeed;  // against pugixml
  };
  for (const TGroupAim& g : {TGroupAim{"read_packets", 0.5}, TGroupAim{"read_table", 0.5},
                             TGroupAim{"read_table_utf16", 0.5}, TGroupAim{"write_packets", 0.8},
                             TGroupAim{"write_table", 0.8}}) {
    const auto ours = reporter.Rates.find(std::string(g.Group) + "/Quillan");
    // Without a Quillan rate there is nothing to compare, so the group gets no line at all.
    if (ours == reporter.Rates.end()) continue;
    std::printf("%-18s", g.Group);
    for (const char* lib : {"pugixml", "libxml2", "tinyxml2"}) {
      const auto peer = reporter.Rates.find(std::string(g.Group) + "/" + lib);
      // Also guards the division below against a zero rate.
      if (peer == reporter.Rates.end() || peer->second <= 0) continue;
      // Above 1 means Quillan is faster. 300 MB/s against 400 gives 0.75, which meets the reading
      // aim of 0.5 but falls short of the writing aim of 0.8.
      const double speed = ours->second / peer->second;
      std::printf("  %s %.2fx", lib, speed);
      // Compared as string_view, because == on two char pointers would compare addresses.
      if (std::string_view(lib) == "pugixml")
        std::printf(" (aim >= %.1fx, %s)", g.MinSpeed, speed >= g.MinSpeed ? "met" : "short");
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
#ifdef QUILLAN_BENCH_LIBXML2
  // Releases libxml2's global state, so it has to follow the last use of that library.
  xmlCleanupParser();
#endif
  // The aims are only reported; missing one does not change the exit code.
  return 0;
}
