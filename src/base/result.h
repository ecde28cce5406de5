#pragma once
// The one way a call at an edge says "this failed, and why": it returns a Result.
//
// Inside the core, failures are exceptions (failure.h), caught once at each operation's
// outer level. Where a caller must decide what to do with a failure (a check of a name,
// a log that cannot be opened, a command line that cannot be used), the call returns
// Result<T>: either its value or a Problem whose text is fit for a developer or a log
// line. A check that gives nothing but a verdict returns Result<> (Result<void>).
//
//   Result<CheckedLog> checked = ReadCheckedLog(bytes, folder);
//   if (!checked) log.Write("failed: " + checked.problem().text);
//   else Use(*checked);
//
// Reading the value of a failed result, or the problem of a good one, is a programming
// error: it raises Failure rather than reading past the union.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/failure.h"

namespace instkit {

// Why a call failed, worded to be read on its own or after a colon.
struct Problem {
  std::string text;
};

template <typename T = void>
class [[nodiscard]] Result {
 public:
  // Implicit, so that a function returns its value or a Problem as it stands.
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Problem problem) : state_(std::in_place_index<1>, std::move(problem)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) throw Failure("the value of a failed result was read: " + problem().text);
    return std::get<0>(state_);
  }
  const T& value() const& {
    if (!ok()) throw Failure("the value of a failed result was read: " + problem().text);
    return std::get<0>(state_);
  }
  T&& value() && { return std::move(value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Problem& problem() const {
    if (ok()) throw Failure("the problem of a good result was read");
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Problem> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Problem problem) : problem_(std::move(problem)) {}

  bool ok() const { return !problem_; }
  explicit operator bool() const { return ok(); }

  const Problem& problem() const {
    if (ok()) throw Failure("the problem of a good result was read");
    return *problem_;
  }

 private:
  std::optional<Problem> problem_;
};

}  // namespace instkit
