// engine::expected is std::expected. The WAV decoder spells it this way so that the fuzz build
// (clang 14, the Debian clang with libFuzzer) can compile it too.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)

#include <expected>

namespace engine {
using std::expected;
using std::unexpected;
}  // namespace engine

#else

// Workaround: libstdc++ 12's <expected> needs conditionally trivial special members (P0848R3,
// __cpp_concepts >= 202002L), which clang implements from version 16 only
// (https://clang.llvm.org/cxx_status.html, "P0848R3"). For clang 14 this is the least of
// std::expected that the decoder uses; nothing else builds with it.
#include <utility>
#include <variant>

namespace engine {

template <class E>
class unexpected {
 public:
  explicit unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class T, class E>
class expected {
 public:
  expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  expected(unexpected<G> error) : v_(std::in_place_index<1>, std::move(error).error()) {}
  [[nodiscard]] bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  E& error() { return std::get<1>(v_); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

}  // namespace engine

#endif
