#pragma once

// Small ordered lists of named entries carried in source settings: HTTP header pairs and
// the table presets of the file sources. The list owns its entries; entries keep their
// address while they are in the list, so a view may hold a pointer to one as row data.
// Duplicates are kept, in the order they were added.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillan::contract {

// Custom HTTP headers.
struct TNameValuePair {
  std::string Name;
  std::string Value;
};

// A table preset of the XML file source: the table, its file and an optional style sheet.
struct TXMLTablePreset {
  std::string TableName;
  std::string XMLFilePath;
  std::string XSLTFilePath;
};

// A table preset of the JSON file source: the table and its file.
struct TJSONTablePreset {
  std::string Name;
  std::string FilePath;
};

template <class TPair>
class TNameValuePairsOf {
 public:
  using TItems = std::vector<std::unique_ptr<TPair>>;

  TNameValuePairsOf() = default;
  TNameValuePairsOf(const TNameValuePairsOf& Other) { Assign(Other); }
  TNameValuePairsOf& operator=(const TNameValuePairsOf& Other) {
    if (this != &Other) Assign(Other);
    return *this;
  }
  TNameValuePairsOf(TNameValuePairsOf&&) noexcept = default;
  TNameValuePairsOf& operator=(TNameValuePairsOf&&) noexcept = default;

  // A new pair with the fields in the layout's order, appended.
  template <class... TFields>
  TPair& Add(TFields&&... Fields) {
    FItems.push_back(std::make_unique<TPair>(TPair{std::string(std::forward<TFields>(Fields))...}));
    return *FItems.back();
  }

  // A deep copy of Params: new pairs with equal fields, in order.
  void Assign(const TNameValuePairsOf& Params) {
    if (this == &Params) return;
    TItems copy;
    copy.reserve(Params.FItems.size());
    for (const auto& item : Params.FItems) copy.push_back(std::make_unique<TPair>(*item));
    FItems = std::move(copy);
  }

  void Clear() noexcept { FItems.clear(); }
  std::size_t Count() const noexcept { return FItems.size(); }
  const TItems& Items() const noexcept { return FItems; }

  // The pair at Index; std::out_of_range outside 0 .. Count() - 1.
  TPair& Item(std::size_t Index) {
    if (Index >= FItems.size()) throw std::out_of_range("list index out of bounds (" + std::to_string(Index) + ")");
    return *FItems[Index];
  }
  const TPair& Item(std::size_t Index) const { return const_cast<TNameValuePairsOf*>(this)->Item(Index); }

  // Removes and frees the pair at Index (std::out_of_range outside the list).
  void Delete(std::size_t Index) {
    Item(Index);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
  }
  // Removes and frees Pair when it is in the list; false otherwise.
  bool Remove(const TPair* Pair) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
      if (it->get() == Pair) {
        FItems.erase(it);
        return true;
      }
    }
    return false;
  }
  // The position of Pair, or -1.
  int IndexOf(const TPair* Pair) const noexcept {
    for (std::size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == Pair) return static_cast<int>(i);
    return -1;
  }

 private:
  TItems FItems;
};

using TNameValuePairs = TNameValuePairsOf<TNameValuePair>;
using TXMLTablePresets = TNameValuePairsOf<TXMLTablePreset>;
using TJSONTablePresets = TNameValuePairsOf<TJSONTablePreset>;

}  // namespace quillan::contract
