// A value-or-error type so failures travel up as values instead of exceptions.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantle {

/// Stands in for "no value" in Result<Unit>.
struct Unit {};

/// Failure with a kind (so callers can branch) and a human-readable message.
template <typename Kind>
struct Failure {
    Kind kind;
    std::string message;
};

template <typename T, typename E>
class Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const E& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, E> v_;
};

}  // namespace vantle
