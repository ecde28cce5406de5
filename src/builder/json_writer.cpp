/*
 * Builds JSON text by appending to one string. Every value and every key first passes through
 * BeforeValue, which decides on the comma from first_, a stack with one flag per open object or
 * array, and from afterKey_. Begin pushes a flag and End pops it, so the calls must be paired;
 * nothing checks this.
 */
#include "builder/json_writer.h"

#include "base/text.h"

namespace instkit::builder {

// For {"a":1,"b":2}, the key "a" clears the first flag, the value 1 only consumes afterKey_, and
// the key "b" finds the flag cleared and adds the comma.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) text_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::Quoted(std::string_view utf8) {
  // Through UTF-16 and back: invalid sequences (a Linux file name may hold any bytes)
  // become U+FFFD.
  const std::string valid = Utf16ToUtf8(Utf8ToUtf16(utf8));
  static constexpr char kHex[] = "0123456789abcdef";
  text_ += '"';
  for (const char c : valid) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        text_ += "\\\"";
        break;
      case '\\':
        text_ += "\\\\";
        break;
      case '\n':
        text_ += "\\n";
        break;
      case '\r':
        text_ += "\\r";
        break;
      case '\t':
        text_ += "\\t";
        break;
      case '\b':
        text_ += "\\b";
        break;
      case '\f':
        text_ += "\\f";
        break;
      default:
        if (u < 0x20) {
          text_ += "\\u00";
          text_ += kHex[u >> 4];
          text_ += kHex[u & 15];
        } else {
          text_ += c;
        }
    }
  }
  text_ += '"';
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  // Needs an open object: pop_back on an empty stack is undefined.
  first_.pop_back();
  text_ += '}';
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  first_.pop_back();
  text_ += ']';
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  Quoted(name);
  text_ += ':';
  // Makes the next value follow the colon without a comma.
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  Quoted(utf8);
  return *this;
}

JsonWriter& JsonWriter::String(std::u16string_view text) { return String(Utf16ToUtf8(text)); }

JsonWriter& JsonWriter::Number(std::int64_t n) {
  BeforeValue();
  text_ += std::to_string(n);
  return *this;
}

JsonWriter& JsonWriter::Number(std::uint64_t n) {
  BeforeValue();
  text_ += std::to_string(n);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool b) {
  BeforeValue();
  text_ += b ? "true" : "false";
  return *this;
}

std::string JsonQuoted(std::string_view utf8) {
  JsonWriter w;
  w.String(utf8);
  return w.Text();
}

}  // namespace instkit::builder
