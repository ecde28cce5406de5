#pragma once
// A small JSON writer for instkit's machine-readable reports: objects, arrays, strings,
// numbers and booleans, written as they are given. Strings are escaped as RFC 8259
// asks (quote, backslash and every control character); text that is not valid UTF-8
// is written with U+FFFD in place of each invalid sequence, so the output is always
// valid UTF-8 JSON.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::builder {

class JsonWriter {
 public:
  // Members of an object: Key, then one value (a scalar, or Begin...End).
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view utf8);
  JsonWriter& String(std::u16string_view text);
  JsonWriter& Number(std::int64_t n);
  JsonWriter& Number(std::uint64_t n);
  JsonWriter& Bool(bool b);

  // The text written so far, on one line.
  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();
  void Quoted(std::string_view utf8);

  std::string text_;
  std::vector<bool> first_;  // per open object or array: no member written yet
  bool afterKey_ = false;
};

// s as a JSON string literal, quotes included.
std::string JsonQuoted(std::string_view utf8);

}  // namespace instkit::builder
