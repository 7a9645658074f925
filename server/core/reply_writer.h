#pragma once

// A reply written straight into its framed bytes (8 hexadecimal digits, CR LF, the XML
// text), byte for byte what framing the same document built element by element gives: no
// declaration, UTF-8, a line break after the start tag of an element with children and
// after each of its children. A batch of cells then costs neither an element per cell nor
// a second pass over a document on the send thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::server {

class QUILLAN_API TReplyWriter {
 public:
  TReplyWriter();
  TReplyWriter(const TReplyWriter&) = delete;
  TReplyWriter& operator=(const TReplyWriter&) = delete;

  // Starts a new reply in the storage of the last (a connection writes reply after reply
  // without allocating); a rare long reply does not keep its storage.
  void Clear();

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

  // Closes what is still open and gives the framed bytes, valid until the writer is
  // cleared or freed.
  std::string_view Finish();

 private:
  struct TFrame {
    std::string_view Name;
    bool HasChildren;
  };

  // Bytes go through a pointer into room made ahead (FAt the end of what is written, FEnd
  // the end of the storage): a cell costs a few stores, not a library call per piece.
  char* Room(std::size_t Bound) {
    if (static_cast<std::size_t>(FEnd - FAt) < Bound) Grow(Bound);
    return FAt;
  }
  void Grow(std::size_t Bound);
  // Text escaped as the document writer escapes it.
  void PutText(std::string_view Text);

  std::unique_ptr<char[]> FOut;
  char* FAt = nullptr;
  char* FEnd = nullptr;
  std::string FEscaped;  // text with characters to escape, escaped before it is copied in
  std::vector<TFrame> FOpen;
};

}  // namespace quillan::server
