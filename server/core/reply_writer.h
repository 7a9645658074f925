#pragma once

// A reply written straight into its framed bytes (8 hexadecimal digits, CR LF, the XML
// text), byte for byte what framing the same document built element by element gives: no
// declaration, UTF-8, a line break after the start tag of an element with children and
// after each of its children. A batch of cells then costs neither an element per cell nor
// a second pass over a document on the send thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::server {

class QUILLAN_API TReplyWriter {
 public:
  TReplyWriter();

  // Opens an element inside the current one; names are literals that outlive the writer.
  void Open(std::string_view Name);
  // An attribute of the element just opened (before anything is opened inside it).
  void Attr(std::string_view Name, std::string_view Value);
  void Attr(std::string_view Name, std::int32_t Value);
  // Closes the current element with Text after its children (empty: no text).
  void Close(std::string_view Text = {});
  // Open, then Close with Text: an element without attributes.
  void Leaf(std::string_view Name, std::string_view Text) {
    Open(Name);
    Close(Text);
  }

  // Closes what is still open and gives the framed bytes; the writer is spent.
  std::string Finish();

 private:
  struct TFrame {
    std::string_view Name;
    bool HasChildren;
  };

  std::string FOut;
  std::vector<TFrame> FOpen;
};

}  // namespace quillan::server
