/*
 * Turns the bytes of a version resource into a VersionInfo and back, and converts between version
 * texts and their four numbers. Reading goes through a generic tree: ReadBlock parses nested
 * blocks by their stored lengths, and ReadVersionInfo then picks the fixed part, one string table
 * and one translation out of that tree. Writing nests WriteBlock calls over one shared output
 * buffer, each filling in its length once its children are appended. Offsets are aligned relative
 * to the start of the buffer, so both directions need data that starts at the resource's first
 * byte.
 */
#include "builder/pe/version_resource.h"

#include "base/little_endian.h"
#include "builder/pe/pe_layout.h"

namespace instkit::builder {
namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
constexpr std::size_t kFixedSize = 52;
constexpr std::size_t kBlockHeader = 6;  // wLength, wValueLength, wType
constexpr std::uint16_t kBinary = 0, kText = 1;

// Rounds up to a multiple of 4 and leaves multiples alone: 5 gives 8, 8 gives 8.
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// One block of the structure as read: its key, type, value bytes and children.
struct Block {
  std::u16string key;
  std::uint16_t type = kBinary;
  std::uint16_t valueLength = 0;  // as stored: UTF-16 units for text, bytes for binary
  std::vector<std::uint8_t> value;
  std::vector<Block> children;
};

// Reads the block at `at`, which must end by `limit`.
Block ReadBlock(std::span<const std::uint8_t> data, std::size_t at, std::size_t limit, int depth) {
  // The root is depth 0, StringFileInfo 1, its table 2 and a string 3, so the limit leaves one
  // spare level while it bounds the recursion for deeply nested input.
  if (depth > 4) throw PeError("the version resource nests deeper than its structure");
  if (at + kBlockHeader > limit) throw PeError("the version resource is cut short");
  const std::size_t length = GetU16(data, at);
  // Requiring at least a header's length also guarantees that the child loop below moves forward.
  if (length < kBlockHeader || at + length > limit)
    throw PeError("a block of the version resource is longer than what holds it");
  const std::size_t end = at + length;
  Block b;
  b.valueLength = GetU16(data, at + 2);
  b.type = GetU16(data, at + 4);
  std::size_t k = at + kBlockHeader;
  for (;;) {
    if (k + 2 > end) throw PeError("a key of the version resource has no end");
    const auto c = static_cast<char16_t>(GetU16(data, k));
    k += 2;
    if (c == 0) break;
    b.key.push_back(c);
  }
  k = Align4(k);
  // Tools disagree on whether a text's length counts units or bytes; what the block
  // holds bounds it either way.
  const std::size_t valueBytes = std::min<std::size_t>(
      b.type == kText ? std::size_t{b.valueLength} * 2 : b.valueLength, end > k ? end - k : 0);
  if (valueBytes > 0) {
    b.value.assign(data.begin() + static_cast<std::ptrdiff_t>(k),
                   data.begin() + static_cast<std::ptrdiff_t>(k + valueBytes));
  }
  // Alignment can carry k past end; the loop condition then finds no child. Fewer than 6 bytes
  // left over are ignored as padding.
  k = Align4(k + valueBytes);
  while (k + kBlockHeader <= end) {
    Block child = ReadBlock(data, k, end, depth + 1);
    // ReadBlock has checked this length against end, so reading it again gives the step to the
    // next sibling: a child at 40 with length 30 puts the next at 72.
    k = Align4(k + GetU16(data, k));
    b.children.push_back(std::move(child));
  }
  return b;
}

// Stops at the first NUL, or at the end of the bytes when there is none; an odd last byte is
// ignored.
std::u16string TextOf(const std::vector<std::uint8_t>& value) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const auto c = static_cast<char16_t>(GetU16(value, i));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

void PutText(std::vector<std::uint8_t>& out, std::u16string_view s) {
  for (char16_t c : s) Put16(out, static_cast<std::uint16_t>(c));
  Put16(out, 0);
}

void PadTo4(std::vector<std::uint8_t>& out) { out.resize(Align4(out.size()), 0); }

// Appends a block to out (which starts at a 32-bit boundary of the resource): header,
// key, value, then the children each made by addChildren on out.
template <class AddChildren>
void WriteBlock(std::vector<std::uint8_t>& out, std::u16string_view key, std::uint16_t type,
                std::uint16_t valueLength, std::span<const std::uint8_t> value, AddChildren&& addChildren) {
  // The block's start is kept as an index, not a pointer, because appending may reallocate out.
  const std::size_t at = out.size();
  Put16(out, 0);  // wLength, set below
  Put16(out, valueLength);
  Put16(out, type);
  PutText(out, key);
  PadTo4(out);
  out.insert(out.end(), value.begin(), value.end());
  addChildren();
  // Measured before any sibling's padding: the callers pad with PadTo4 ahead of each child, so the
  // gap counts in the parent's length and not in the child's.
  const std::size_t length = out.size() - at;
  if (length > 0xFFFF) throw PeError("the version resource's texts are too long for it");
  SetU16(out, at, static_cast<std::uint16_t>(length));
}

void NoChildren() {}

// High packs the first two numbers and Low the last two: {2, 1, 5, 7} gives 0x00020001 and
// 0x00050007, which Split takes apart again.
std::uint32_t High(const std::array<std::uint16_t, 4>& v) { return std::uint32_t{v[0]} << 16 | v[1]; }
std::uint32_t Low(const std::array<std::uint16_t, 4>& v) { return std::uint32_t{v[2]} << 16 | v[3]; }
std::array<std::uint16_t, 4> Split(std::uint32_t high, std::uint32_t low) {
  return {static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
          static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
}

// Takes hex digits from the top four bits down; language 0x0409 and code page 1200 (0x04B0) give
// "040904B0".
std::u16string TableName(std::uint16_t language, std::uint16_t codePage) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string name;
  for (std::uint32_t v = std::uint32_t{language} << 16 | codePage, shift = 32; shift > 0;) {
    shift -= 4;
    name.push_back(kHex[(v >> shift) & 15]);
  }
  return name;
}

}  // namespace

const std::u16string* VersionInfo::Find(std::u16string_view name) const {
  for (const auto& [key, value] : strings) {
    if (key == name) return &value;
  }
  return nullptr;
}

void VersionInfo::Set(std::u16string_view name, std::u16string value) {
  for (auto& [key, old] : strings) {
    if (key == name) {
      old = std::move(value);
      return;
    }
  }
  strings.emplace_back(std::u16string(name), std::move(value));
}

void VersionInfo::Erase(std::u16string_view name) {
  std::erase_if(strings, [&](const auto& s) { return s.first == name; });
}

VersionInfo ReadVersionInfo(std::span<const std::uint8_t> data) {
  const Block root = ReadBlock(data, 0, data.size(), 0);
  // The size is tested before the signature is read, and it also covers the reads up to offset 48
  // below.
  if (root.key != u"VS_VERSION_INFO" || root.value.size() < kFixedSize ||
      GetU32(root.value, 0) != kFixedSignature) {
    throw PeError("the version resource does not start with VS_VERSION_INFO and its fixed part");
  }
  VersionInfo info;
  const auto& f = root.value;
  // Each version is stored as two 32-bit halves, the high half first.
  info.fileVersion = Split(GetU32(f, 8), GetU32(f, 12));
  info.productVersion = Split(GetU32(f, 16), GetU32(f, 20));
  info.fileFlagsMask = GetU32(f, 24);
  info.fileFlags = GetU32(f, 28);
  info.fileOs = GetU32(f, 32);
  info.fileType = GetU32(f, 36);
  info.fileSubtype = GetU32(f, 40);
  info.fileDateMs = GetU32(f, 44);
  info.fileDateLs = GetU32(f, 48);
  bool haveTable = false, haveTranslation = false;
  for (const Block& child : root.children) {
    // A StringFileInfo without children does not count as the first table, so a later one can
    // still supply the strings.
    if (child.key == u"StringFileInfo" && !haveTable && !child.children.empty()) {
      const Block& table = child.children.front();
      haveTable = true;
      // A key of another length leaves the language alone, though the table's strings are still
      // read.
      if (table.key.size() == 8) {
        std::uint32_t v = 0;
        for (char16_t c : table.key) {
          const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                            : c >= u'A' && c <= u'F' ? c - u'A' + 10
                            : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                     : -1;
          if (digit < 0) throw PeError("the version resource's string table is not named by language");
          v = v << 4 | static_cast<std::uint32_t>(digit);
        }
        // Translation outranks the table's name whichever comes first: seen earlier it blocks this
        // assignment, seen later it overwrites it.
        if (!haveTranslation) {
          info.language = static_cast<std::uint16_t>(v >> 16);
          info.codePage = static_cast<std::uint16_t>(v);
        }
      }
      for (const Block& s : table.children) info.strings.emplace_back(s.key, TextOf(s.value));
    } else if (child.key == u"VarFileInfo" && !haveTranslation) {
      for (const Block& var : child.children) {
        if (var.key == u"Translation" && var.value.size() >= 4) {
          info.language = GetU16(var.value, 0);
          info.codePage = GetU16(var.value, 2);
          haveTranslation = true;
          break;
        }
      }
    }
  }
  return info;
}

std::vector<std::uint8_t> WriteVersionInfo(const VersionInfo& info) {
  std::vector<std::uint8_t> fixed;
  for (std::uint32_t v :
       {kFixedSignature, kFixedStructVersion, High(info.fileVersion), Low(info.fileVersion),
        High(info.productVersion), Low(info.productVersion), info.fileFlagsMask, info.fileFlags, info.fileOs,
        info.fileType, info.fileSubtype, info.fileDateMs, info.fileDateLs}) {
    Put32(fixed, v);
  }
  std::vector<std::uint8_t> translation;
  Put16(translation, info.language);
  Put16(translation, info.codePage);

  std::vector<std::uint8_t> out;
  WriteBlock(out, u"VS_VERSION_INFO", kBinary, static_cast<std::uint16_t>(fixed.size()), fixed, [&] {
    PadTo4(out);
    WriteBlock(out, u"StringFileInfo", kText, 0, {}, [&] {
      PadTo4(out);
      WriteBlock(out, TableName(info.language, info.codePage), kText, 0, {}, [&] {
        for (const auto& [key, value] : info.strings) {
          PadTo4(out);
          std::vector<std::uint8_t> text;
          PutText(text, value);
          // The count includes the NUL and must fit 16 bits; without the test the cast below would
          // wrap.
          if (value.size() + 1 > 0xFFFF) throw PeError("a text of the version resource is too long");
          WriteBlock(out, key, kText, static_cast<std::uint16_t>(value.size() + 1), text, NoChildren);
        }
      });
    });
    PadTo4(out);
    WriteBlock(out, u"VarFileInfo", kText, 0, {}, [&] {
      PadTo4(out);
      // A binary block gives its value length in bytes, here 4, while the strings above count
      // UTF-16 units.
      WriteBlock(out, u"Translation", kBinary, static_cast<std::uint16_t>(translation.size()), translation,
                 NoChildren);
    });
  });
  return out;
}

std::array<std::uint16_t, 4> VersionNumbers(std::u16string_view text) {
  std::array<std::uint16_t, 4> numbers{};
  std::size_t i = 0;
  for (std::size_t part = 0; part < numbers.size(); ++part) {
    std::uint32_t n = 0;
    const std::size_t start = i;
    // Stops as soon as n passes 65535, so n cannot overflow however many digits follow: 70000 ends
    // this loop and then the parsing, and its part stays 0.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n <= 0xFFFF)
      n = n * 10 + (text[i++] - u'0');
    // With "7..3" the second part is empty, so the result is {7, 0, 0, 0}.
    if (i == start || n > 0xFFFF) break;
    numbers[part] = static_cast<std::uint16_t>(n);
    if (i == text.size() || text[i] != u'.') break;
    ++i;
  }
  return numbers;
}

std::u16string VersionText(const std::array<std::uint16_t, 4>& numbers) {
  std::u16string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) text.push_back(u'.');
    for (char c : std::to_string(numbers[i])) text.push_back(static_cast<char16_t>(c));
  }
  return text;
}

}  // namespace instkit::builder
