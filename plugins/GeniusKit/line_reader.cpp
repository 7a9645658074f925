/*
 * Joins a line that arrives in pieces and hands it on once its LF is there, checking the size
 * limit only on the unfinished rest.
 */
#include "plugins/GeniusKit/line_reader.h"

namespace quillan::plugins::genius {

bool TLineReader::Append(std::string_view Bytes, const TLineSink& Sink) {
  std::size_t cut = 0;
  for (;;) {
    const std::size_t lf = Bytes.find('\n', cut);
    if (lf == std::string_view::npos) break;
    const std::string_view piece = Bytes.substr(cut, lf + 1 - cut);
    if (FHeld.empty()) {
      Sink(piece);  // no copy for a line that arrived whole
    } else {
      FHeld.append(piece);
      std::string line;
      // The swap empties FHeld before the sink runs, so the next line starts clean.
      line.swap(FHeld);
      Sink(line);
    }
    cut = lf + 1;
  }
  FHeld.append(Bytes.substr(cut));
  if (FHeld.size() <= FMaxBytes) return false;
  FHeld.clear();
  FHeld.shrink_to_fit();
  return true;
}

}  // namespace quillan::plugins::genius
