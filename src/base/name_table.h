// A constant table of names and their values, looked up by exact,
// case-sensitive name.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrin {

// Rows kept sorted by name, at compile time, for binary search; constant
// data with nothing to build at start-up.
template <class Value, std::size_t N>
class NameTable {
 public:
  struct Row {
    std::string_view name;
    Value value;
  };

  consteval explicit NameTable(std::array<Row, N> rows) : rows_(rows) {
    std::sort(rows_.begin(), rows_.end(), byName);
  }

  constexpr std::optional<Value> find(std::string_view name) const {
    auto row = std::lower_bound(rows_.begin(), rows_.end(), name,
                                [](const Row& r, std::string_view n) { return r.name < n; });
    if (row == rows_.end() || row->name != name) return std::nullopt;
    return row->value;
  }

  // Every row named, no name twice: a row left out of the initialiser would
  // otherwise stand as an unnamed one.
  constexpr bool wellFormed() const {
    return !rows_.front().name.empty() &&
           std::adjacent_find(rows_.begin(), rows_.end(),
                              [](const Row& a, const Row& b) { return a.name == b.name; }) == rows_.end();
  }

  static constexpr std::size_t size() { return N; }
  constexpr auto begin() const { return rows_.begin(); }
  constexpr auto end() const { return rows_.end(); }

 private:
  static constexpr bool byName(const Row& a, const Row& b) { return a.name < b.name; }

  std::array<Row, N> rows_;
};

}  // namespace tavrin
