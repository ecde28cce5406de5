#pragma once
// The failures raised inside the core. Each operation (package load, install, undo)
// catches them once at its outer level and turns them into a flag or a result.

#include <stdexcept>
#include <string>

namespace instkit {

// Any failure of the core; what() is a message fit for a developer or a log line.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
