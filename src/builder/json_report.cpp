#include "builder/json_report.h"

#include "builder/json_writer.h"
#include "builder/pe_resources.h"
#include "builder/setup_writer.h"
#include "builder/sha256.h"
#include "builder/signing.h"

namespace instkit::builder {
namespace {

constexpr std::uint16_t kRtManifest = 24;

// What the setup understands on its command line, for a deployment system to call it
// with (README, "Command line of setup.exe").
struct SwitchDoc {
  const char* name;
  const char* form;
};
constexpr SwitchDoc kSwitches[] = {
    {"silent", "/S"},
    {"folder", "/DIR=\"PATH\""},
    {"user_name", "/NAME=\"NAME\""},
    {"organization", "/ORG=\"ORGANIZATION\""},
    {"language", "/LANG=ru|en"},
    {"log", "/LOG=\"FILE\""},
};
constexpr SwitchDoc kExitCodes[] = {
    {"0", "installed"},
    {"1", "the installation failed"},
    {"2", "cancelled"},
    {"3", "unusable command line"},
    {"4", "installation data missing or damaged"},
    {"5", "not enough free space"},
};

std::uint64_t Count(std::size_t n) { return n; }

void WriteSilentInstall(JsonWriter& w) {
  w.Key("silent_install").BeginObject();
  w.Key("switches").BeginObject();
  for (const SwitchDoc& s : kSwitches) w.Key(s.name).String(s.form);
  w.EndObject();
  w.Key("exit_codes").BeginObject();
  for (const SwitchDoc& s : kExitCodes) w.Key(s.name).String(s.form);
  w.EndObject();
  w.EndObject();
}

}  // namespace

std::optional<std::string> RequestedExecutionLevel(std::span<const std::uint8_t> image) {
  const ResourceList resources = ReadResources(image);
  const Resource* manifest = nullptr;
  for (const Resource& r : resources) {
    if (r.type == MakeId(kRtManifest)) {
      manifest = &r;
      break;
    }
  }
  if (manifest == nullptr) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(manifest->data.data()), manifest->data.size());
  const std::size_t element = text.find("requestedExecutionLevel");
  if (element == std::string_view::npos) return std::nullopt;
  const std::size_t elementEnd = text.find('>', element);
  const std::string_view attributes = text.substr(element, elementEnd - element);
  std::size_t at = attributes.find(" level");
  while (at != std::string_view::npos) {
    std::size_t i = at + 6;
    while (i < attributes.size() && attributes[i] == ' ') ++i;
    if (i < attributes.size() && attributes[i] == '=') {
      ++i;
      while (i < attributes.size() && attributes[i] == ' ') ++i;
      if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
        const std::size_t close = attributes.find(attributes[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(attributes.substr(i + 1, close - i - 1));
      }
    }
    at = attributes.find(" level", at + 1);
  }
  return std::nullopt;
}

std::string PackageJson(const PackageReportInput& input) {
  const package::PackageCheck& c = *input.check;
  const package::PackageHeader& h = c.header;
  const bool isSetup = LooksLikeExecutable(input.fileBytes);
  JsonWriter w;
  w.BeginObject();
  w.Key("file").String(input.file);
  w.Key("kind").String(isSetup ? "setup" : "package");
  w.Key("size").Number(Count(input.fileBytes.size()));
  w.Key("sha256").String(Sha256Hex(input.fileBytes));
  w.Key("ok").Bool(true);
  w.Key("package").BeginObject();
  w.Key("size").Number(c.packageSize);
  w.Key("compressed_size").Number(Count(input.compressedSize));
  w.EndObject();

  w.Key("header").BeginObject();
  w.Key("title").String(h.title);
  w.Key("default_folder").String(h.defaultFolder);
  w.Key("show_user_data").Bool(h.showUserData != 0);
  w.Key("welcome").BeginObject().Key("ru").String(h.welcome[0]).Key("en").String(h.welcome[1]).EndObject();
  w.Key("license_bytes")
      .BeginObject()
      .Key("ru")
      .Number(Count(h.license[0].size()))
      .Key("en")
      .Number(Count(h.license[1].size()))
      .EndObject();
  w.Key("icon_bytes").Number(Count(h.icon.size()));
  w.EndObject();

  w.Key("counts").BeginObject();
  w.Key("folders").Number(Count(c.body.folders.size()));
  w.Key("files").Number(Count(c.body.files.size()));
  w.Key("keys").Number(Count(c.body.keys.size()));
  w.Key("values").Number(Count(c.body.values.size()));
  w.Key("shortcuts").Number(Count(c.body.shortcuts.size()));
  w.EndObject();
  w.Key("total_size").Number(h.totalSize);
  w.Key("uninstall_log").Bool(c.body.logFolder.has_value());

  if (isSetup) {
    w.Key("signed").Bool(IsSigned(input.fileBytes));
    if (const auto level = RequestedExecutionLevel(input.fileBytes)) w.Key("execution_level").String(*level);
    WriteSilentInstall(w);
  }
  w.EndObject();
  return w.Text();
}

std::string ErrorJson(std::string_view file, std::string_view message, std::optional<std::uint64_t> offset) {
  JsonWriter w;
  w.BeginObject();
  if (!file.empty()) w.Key("file").String(file);
  w.Key("ok").Bool(false);
  w.Key("error").String(message);
  if (offset) w.Key("offset").Number(*offset);
  w.EndObject();
  return w.Text();
}

}  // namespace instkit::builder
