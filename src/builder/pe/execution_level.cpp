/*
 * Finds the level attribute of requestedExecutionLevel in an application manifest, reads or
 * replaces it, and tells whether a folder lies under Program Files. Reading and writing share one
 * scanner that yields a byte range, so a rewrite touches only the value between the quotes. For a
 * whole executable the level is read from its image, while setting works on a resource list that
 * the caller holds.
 */
#include "builder/pe/execution_level.h"

namespace instkit::builder {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the level attribute's value lies in the manifest text: [begin, end).
struct ValueRange {
  std::size_t begin = 0, end = 0;
};

// A small scan of the tags of the manifest, enough for the one attribute: comments and
// CDATA are skipped, so a level that is commented out is not taken; a namespace prefix
// on the element ("asmv3:requestedExecutionLevel") is allowed.
std::optional<ValueRange> FindLevelValue(std::string_view xml) {
  constexpr std::string_view kElement = "requestedExecutionLevel";
  std::size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                      std::pair<std::string_view, std::string_view>{"<![CDATA[", "]]>"}}) {
      if (xml.substr(i, open.size()) == open) {
        const std::size_t end = xml.find(close, i + open.size());
        if (end == std::string_view::npos) return std::nullopt;
        // i now rests on the first character of the closing mark, "-" or "]", which is not "<";
        // the test after the loop relies on that to tell a skipped block from a tag.
        i = end;
      }
    }
    if (xml[i] != '<') continue;  // a comment or CDATA was skipped: look for the next tag
    // A closing tag stops at its "/" at once and gives an empty name, so it never matches.
    std::size_t k = i + 1;
    while (k < xml.size() && !IsXmlSpace(xml[k]) && xml[k] != '>' && xml[k] != '/') ++k;
    std::string_view name = xml.substr(i + 1, k - i - 1);
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos)
      name = name.substr(colon + 1);
    i = k;
    if (name != kElement) continue;
    for (;;) {
      while (k < xml.size() && IsXmlSpace(xml[k])) ++k;
      // The element ended without a level: the search stops here and does not go on to a later
      // element of the same name.
      if (k >= xml.size() || xml[k] == '>' || xml[k] == '/') return std::nullopt;
      const std::size_t attributeAt = k;
      while (k < xml.size() && !IsXmlSpace(xml[k]) && xml[k] != '=' && xml[k] != '>' && xml[k] != '/') ++k;
      const std::string_view attribute = xml.substr(attributeAt, k - attributeAt);
      while (k < xml.size() && IsXmlSpace(xml[k])) ++k;
      if (k >= xml.size() || xml[k] != '=') return std::nullopt;
      ++k;
      while (k < xml.size() && IsXmlSpace(xml[k])) ++k;
      if (k >= xml.size() || (xml[k] != '"' && xml[k] != '\'')) return std::nullopt;
      const std::size_t valueAt = k + 1;
      // The value ends at the same kind of quote that opened it, so a ">" or the other quote
      // inside does not end it.
      const std::size_t valueEnd = xml.find(xml[k], valueAt);
      if (valueEnd == std::string_view::npos) return std::nullopt;
      if (attribute == "level") return ValueRange{valueAt, valueEnd};
      k = valueEnd + 1;
    }
  }
  return std::nullopt;
}

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The process's application manifest: RT_MANIFEST 1 in any language.
Resource* ProcessManifest(ResourceList& resources) {
  for (Resource& r : resources) {
    if (r.type == MakeId(kRtManifest) && r.name == MakeId(kProcessManifestId)) return &r;
  }
  return nullptr;
}

// Only A to Z are folded; other letters must match exactly.
bool FoldedEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char16_t c) {
      return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view LevelName(ExecutionLevel level) {
  return level == ExecutionLevel::kRequireAdministrator ? "requireAdministrator" : "asInvoker";
}

bool IsUnderProgramFiles(std::u16string_view folder) {
  // "X:\" and then the first level.
  if (folder.size() < 3 || folder[1] != u':' || (folder[2] != u'\\' && folder[2] != u'/')) return false;
  const char16_t drive = folder[0];
  if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return false;
  std::u16string_view rest = folder.substr(3);
  // Without a further separator end is npos and substr takes the whole rest. "C:\Program
  // Files\Acme" gives the level "Program Files"; "C:\Program Files 2" gives "Program Files 2",
  // which does not match.
  const std::size_t end = rest.find_first_of(u"\\/");
  const std::u16string_view level = rest.substr(0, end);
  return FoldedEquals(level, u"Program Files") || FoldedEquals(level, u"Program Files (x86)");
}

std::optional<std::string> ManifestExecutionLevel(std::span<const std::uint8_t> manifestXml) {
  const std::string_view xml = AsText(manifestXml);
  const auto range = FindLevelValue(xml);
  if (!range) return std::nullopt;
  return std::string(xml.substr(range->begin, range->end - range->begin));
}

std::vector<std::uint8_t> WithExecutionLevel(std::span<const std::uint8_t> manifestXml,
                                             ExecutionLevel level) {
  const auto range = FindLevelValue(AsText(manifestXml));
  if (!range) throw PeError("its application manifest has no requestedExecutionLevel with a level to set");
  const std::string_view name = LevelName(level);
  // With "asInvoker" at [100, 109), bytes 0 to 99 are copied, then the 20 letters of
  // "requireAdministrator", then everything from 109 on: the manifest grows by 11 bytes.
  std::vector<std::uint8_t> out(manifestXml.begin(),
                                manifestXml.begin() + static_cast<std::ptrdiff_t>(range->begin));
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), manifestXml.begin() + static_cast<std::ptrdiff_t>(range->end), manifestXml.end());
  return out;
}

std::optional<std::string> RequestedExecutionLevel(std::span<const std::uint8_t> image) {
  ResourceList resources = ReadResources(image);
  const Resource* manifest = ProcessManifest(resources);
  // Without RT_MANIFEST 1 the first manifest of another number is read instead. SetExecutionLevel
  // has no such fallback and throws.
  if (manifest == nullptr) {
    for (const Resource& r : resources) {
      if (r.type == MakeId(kRtManifest)) {
        manifest = &r;
        break;
      }
    }
  }
  if (manifest == nullptr) return std::nullopt;
  return ManifestExecutionLevel(manifest->data);
}

void SetExecutionLevel(ResourceList& resources, ExecutionLevel level) {
  Resource* manifest = ProcessManifest(resources);
  if (manifest == nullptr)
    throw PeError("it has no application manifest (resource RT_MANIFEST 1) to carry the execution level");
  // The new bytes are complete before they replace the old ones they were copied from, and when
  // WithExecutionLevel throws, the resource keeps its old data.
  manifest->data = WithExecutionLevel(manifest->data, level);
}

}  // namespace instkit::builder
