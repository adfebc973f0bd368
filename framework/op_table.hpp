// An area's operations as a table: each name a call may give, beside the one handler that serves
// it. Every table keeps to one handler shape, so a new operation is one row, not a new branch.
// Plain C++.
#pragma once

#include <cstddef>
#include <string_view>

namespace framework {

template <class Handler>
struct Op {
  std::string_view name;
  Handler run;
};

// The handler of `name`, or null when the table has no such operation.
template <class Handler, std::size_t N>
[[nodiscard]] constexpr const Handler* find_op(const Op<Handler> (&table)[N], std::string_view name) {
  for (const auto& op : table)
    if (op.name == name) return &op.run;
  return nullptr;
}

}  // namespace framework
