#pragma once
// The failures raised inside the core. Each operation (package load, install, undo)
// catches them once at its outer level and turns them into a flag or a result.

#include <exception>
#include <string>
#include <utility>

namespace instkit {

// Any failure of the core; what() is a message fit for a developer or a log line.
// It keeps its message in a string of its own rather than deriving from
// std::runtime_error, whose reference-counted string brings a second copy of the
// library's string code into the shipped programs.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  explicit Failure(const char* message) : message_(message) {}

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A read-exactly operation found fewer bytes than it needed.
class StreamReadError : public Failure {
 public:
  StreamReadError() : Failure("Stream read error") {}
};

// Data whose references or counts are impossible (a damaged package or log).
class DamagedData : public Failure {
 public:
  using Failure::Failure;
};

}  // namespace instkit
