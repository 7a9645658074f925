// Caption and Consolia receive paths.
//
// Caption: a generated stream of words, punctuation, line feeds and custom newline
// sequences written in 4096-byte chunks into the roll-up line buffer, next to a loop that
// only classifies each byte (the least any character machine must do). Aim: 100 MB/s.
//
// Consolia: a generated stream of parameter elements cut at 4096-byte reads, split, parsed
// and applied to the flat indexes or the tree, next to pugixml and libxml2 parsing the same
// element texts and reading their four attributes. Aim: 25 MB/s (about 300 000 elements/s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "plugins/CaptionQuill/caption_data.h"
#include "plugins/ConsoliaQuill/consolia_parser.h"

#ifdef QUILLAN_BENCH_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef QUILLAN_BENCH_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace {

using namespace quillan::plugins;

// Both halves generate their input once, in function-local statics, and replay it in kChunk pieces
// in each iteration, so generation stays out of the timings. The caption half writes into one
// TCaptionData and compares that with a bare per-byte loop. The Consolia half feeds a
// TConsoliaSplitter, whose complete elements go straight to TConsoliaStore::Apply. The XML peers
// get the same elements already separated and store nothing, so their time covers parsing and
// attribute reads only.
constexpr std::size_t kChunk = 4096;

const std::string& CaptionStream() {
  static const std::string stream = [] {
    // The fixed seed gives the same text in each run, which keeps results comparable.
    std::mt19937 random(7141);
    // The last word ends in the single byte 0xE9, which is not valid UTF-8 on its own, so the
    // stream is not pure ASCII.
    const char* words[] = {"the", "score", "is", "now", "level", "after", "a", "remarkable", "second", "half",
                           "performance", "from", "both", "teams", "tonight", "caf\xE9"};
    // Repeats act as weights: a plain space has 4 chances in 10, a line feed and "##" 1 in 10
    // each.
    const char* punctuation[] = {" ", " ", " ", " ", ", ", ". ", "! ", "? ", "\n", "##"};
    std::string s;
    while (s.size() < (8u << 20)) {
      s += words[random() % std::size(words)];
      s += punctuation[random() % std::size(punctuation)];
    }
    return s;
  }();
  return stream;
}

void CaptionWriteOurs(benchmark::State& State) {
  const std::string& s = CaptionStream();
  // The data object outlives the iterations, so later passes write into a buffer that already
  // holds text.
  caption::TCaptionData data;
  caption::TCaptionOptions options;
  options.CustomNewline = true;
  // Must match the "##" the generator emits. A chunk bound can fall between the two characters, so
  // a sequence may arrive over two Write calls.
  options.CustomNewlineString = "##";
  data.SetOptions(options);
  for (auto _ : State) {
    for (std::size_t at = 0; at < s.size(); at += kChunk) data.Write(std::string_view(s).substr(at, kChunk));
    benchmark::DoNotOptimize(data.GetLine(0));
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * s.size()));
}

void CaptionWriteClassify(benchmark::State& State) {
  const std::string& s = CaptionStream();
  for (auto _ : State) {
    std::size_t counts[4] = {};
    for (std::size_t at = 0; at < s.size(); at += kChunk) {
      for (const char c : std::string_view(s).substr(at, kChunk)) {
        const auto b = static_cast<unsigned char>(c);
        // Kinds: 0 line feed, 1 '#', 2 ASCII letter or digit, 3 the rest. Setting bit 0x20 folds
        // case, so 'A' (0x41) is tested as 'a' (0x61), while 0xE9 stays above 'z' and lands in 3.
        const int kind = b == '\n' ? 0 : (b == '#' ? 1 : ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || (b >= '0' && b <= '9') ? 2 : 3);
        ++counts[kind];
      }
    }
    benchmark::DoNotOptimize(counts);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * s.size()));
}

// The same elements twice: joined in Stream for our splitter, one by one in Texts for the peers.
// Joining Texts in order gives Stream.
struct TElements {
  std::string Stream;
  std::vector<std::string> Texts;
};

const TElements& ConsoliaElements() {
  static const TElements elements = [] {
    TElements e;
    std::mt19937 random(7142);
    while (e.Stream.size() < (4u << 20)) {
      const unsigned k = random() % 64, j = random() % 32;
      std::string oid;
      // The shapes allow 64 + 32 + 64 * 32 = 2144 distinct oids, far fewer than the elements in 4
      // MiB, so most elements update an oid seen before.
      switch (random() % 3) {
        case 0: oid = "inputs." + std::to_string(k) + ".gain"; break;
        case 1: oid = "mix.faders[" + std::to_string(j) + "].level"; break;
        default: oid = "outputs." + std::to_string(k) + ".routes." + std::to_string(j) + ".source"; break;
      }
      // The number in the name comes from both draws, so k = 2, j = 5 gives "Param 69". An oid
      // that uses just one of them, such as inputs.2.gain, turns up with varying names.
      const std::string text = "<parameter name=\"Param " + std::to_string(k * 32 + j) + "\" value=\"" +
                               std::to_string(random() % 2000) + " dB\" numeric=\"" + std::to_string(random() % 1000) +
                               ".5\" oid=\"" + oid + "\"/>";
      e.Stream += text;
      e.Texts.push_back(text);
    }
    return e;
  }();
  return elements;
}

void ConsoliaOurs(benchmark::State& State, bool Tree) {
  const TElements& e = ConsoliaElements();
  // The store is kept across iterations: after the first pass the elements meet oids it has
  // already been given.
  consolia::TConsoliaStore store;
  store.SetSwitches({Tree, true, false});
  std::string timeout, error;
  for (auto _ : State) {
    // A new splitter per pass starts with no leftover text; the stream ends on an element bound.
    consolia::TConsoliaSplitter splitter;
    for (std::size_t at = 0; at < e.Stream.size(); at += kChunk) {
      splitter.Append(std::string_view(e.Stream).substr(at, kChunk), 1000, timeout);
      // Split runs after each Append because a 4096-byte cut usually lands inside an element,
      // whose rest comes with the next chunk.
      splitter.Split([&](std::string_view Element) { store.Apply(Element, error); });
    }
    benchmark::DoNotOptimize(store.TakeChanged());
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * e.Stream.size()));
  State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * e.Texts.size()));
}

#ifdef QUILLAN_BENCH_PUGIXML
void ConsoliaPugixml(benchmark::State& State) {
  const TElements& e = ConsoliaElements();
  pugi::xml_document doc;
  for (auto _ : State) {
    std::size_t n = 0;
    for (const std::string& text : e.Texts) {
      // load_buffer works on a copy, so the shared texts stay intact for the next pass, and it
      // drops the previous element's nodes.
      doc.load_buffer(text.data(), text.size());
      const pugi::xml_node root = doc.first_child();
      // Copying each value into a string makes the peer produce the text instead of a mere
      // pointer; a missing attribute reads as "" and adds 0.
      n += std::string(root.attribute("name").value()).size() + std::string(root.attribute("value").value()).size() +
           std::string(root.attribute("numeric").value()).size() + std::string(root.attribute("oid").value()).size();
    }
    benchmark::DoNotOptimize(n);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * e.Stream.size()));
  State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * e.Texts.size()));
}
#endif

#ifdef QUILLAN_BENCH_LIBXML2
void ConsoliaLibxml2(benchmark::State& State) {
  const TElements& e = ConsoliaElements();
  for (auto _ : State) {
    std::size_t n = 0;
    for (const std::string& text : e.Texts) {
      xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
      if (doc == nullptr) continue;
      const xmlNodePtr root = xmlDocGetRootElement(doc);
      for (const char* name : {"name", "value", "numeric", "oid"}) {
        // xmlGetProp returns an allocated copy, or null when the attribute is missing; the copy
        // must be released with xmlFree.
        xmlChar* value = xmlGetProp(root, reinterpret_cast<const xmlChar*>(name));
        if (value != nullptr) n += std::string(reinterpret_cast<const char*>(value)).size();
        xmlFree(value);
      }
      // One document is made per element, so without this memory would grow through the whole run.
      xmlFreeDoc(doc);
    }
    benchmark::DoNotOptimize(n);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * e.Stream.size()));
  State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * e.Texts.size()));
}
#endif

}  // namespace

BENCHMARK(CaptionWriteOurs)->Name("caption_write/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CaptionWriteClassify)->Name("caption_write/classify_only")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConsoliaOurs, flat, false)->Name("consolia_flat/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConsoliaOurs, tree, true)->Name("consolia_tree/ours")->Unit(benchmark::kMillisecond);
#ifdef QUILLAN_BENCH_PUGIXML
// The peers have no flat or tree mode, but the reporter compares only within one task name, so
// each is registered under both.
BENCHMARK(ConsoliaPugixml)->Name("consolia_flat/pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK(ConsoliaPugixml)->Name("consolia_tree/pugixml")->Unit(benchmark::kMillisecond);
#endif
#ifdef QUILLAN_BENCH_LIBXML2
BENCHMARK(ConsoliaLibxml2)->Name("consolia_flat/libxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(ConsoliaLibxml2)->Name("consolia_tree/libxml2")->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv) {
  std::printf("Aims: caption Write >= 100 MB/s; Consolia split + parse + apply >= 25 MB/s (about 300000 elements/s)\n");
  return quillan::bench::RunWithRatios(argc, argv);
}
