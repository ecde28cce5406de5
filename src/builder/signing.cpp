/*
 * Has an outside command sign an executable and takes the result back into memory. SignExecutable
 * makes a private folder, expands the template with paths inside it, writes the image there, runs
 * the shell and reads the file the template says will be signed. Exit status 0 is not enough: the
 * file must exist and IsSigned must find a certificate table in it. The folder lives as long as
 * its PrivateTempDir object, so the result is read before that object goes.
 */
#include "builder/signing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/failure.h"
#include "base/text.h"
#include "builder/manifest/utf8_path.h"
#include "builder/pe/pe_layout.h"

#ifdef _WIN32
#include "base/wide.h"
#else
#include <sys/wait.h>
#endif

namespace instkit::builder {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFileToken = "{file}";
constexpr std::string_view kOutToken = "{out}";

// A folder only this process uses, removed with everything in it when the signing ends.
class PrivateTempDir {
 public:
  // Tries up to 100 random names. The error_code overload keeps a failed attempt from throwing, so
  // any failure, not only a taken name, leads to the next candidate.
  PrivateTempDir() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path candidate = base / ("instkit-sign-" + std::to_string(random()));
      std::error_code ec;
      // create_directory is false for a folder that exists: that one is someone else's.
      if (fs::create_directory(candidate, ec) && !ec) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
        path_ = std::move(candidate);
        return;
      }
    }
    throw Failure("cannot create a temporary folder for signing in " + PathToUtf8(base));
  }
  ~PrivateTempDir() {
    // An exception leaving a destructor would end the program, so a folder that cannot be removed
    // is left behind silently.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, perhaps while the other object still uses
  // it.
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteWhole(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test brings out errors that appear only when the buffer is flushed, and the
  // signer then finds a complete file that is no longer open here.
  out.close();
  if (!out) throw Failure("cannot write " + PathToUtf8(path) + " for signing");
}

// The exit status of the shell command; -1 when it could not be started or ended by
// a signal.
int RunShell(const std::string& command) {
#ifdef _WIN32
  // cmd /c drops the first and the last quote of a command that begins with one; a
  // pair around the whole keeps the command's own quotes.
  const std::wstring wide = ToWide(Utf8ToUtf16("\"" + command + "\""));
  return _wsystem(wide.c_str());
#else
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  // system returns a wait status, not the exit code itself: on Linux a command that exits with 3
  // gives 768 here, from which the macro takes 3.
  return WEXITSTATUS(status);
#endif
}

}  // namespace

std::string QuoteForShell(std::string_view utf8) {
#ifdef _WIN32
  if (utf8.find_first_of("\"%") != std::string_view::npos)
    throw Failure("cannot quote " + std::string(utf8) + " for cmd (it holds \" or %)");
  return "\"" + std::string(utf8) + "\"";
#else
  std::string quoted = "'";
  for (const char c : utf8) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: a'b becomes 'a'\''b',
      // which the shell reads as one word.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
#endif
}

std::string ExpandSignCommand(std::string_view commandTemplate, std::string_view file, std::string_view out) {
  if (commandTemplate.find(kFileToken) == std::string_view::npos)
    throw Failure("the sign command must name the file to sign as {file}");
  const std::string quotedFile = QuoteForShell(file);
  const std::string quotedOut = QuoteForShell(out);
  std::string command;
  // One pass over the template, so inserted paths are not searched for tokens again and a path
  // that holds {out} stays as it is. In "sign {file}" five characters are copied, then i jumps
  // from 5 to 11.
  for (std::size_t i = 0; i < commandTemplate.size();) {
    if (commandTemplate.substr(i, kFileToken.size()) == kFileToken) {
      command += quotedFile;
      i += kFileToken.size();
    } else if (commandTemplate.substr(i, kOutToken.size()) == kOutToken) {
      command += quotedOut;
      i += kOutToken.size();
    } else {
      command += commandTemplate[i++];
    }
  }
  return command;
}

bool IsSigned(std::span<const std::uint8_t> image) {
  try {
    const PeLayout layout = ParsePe(image);
    // Looks only for a table that is present and lies within the image; the signature itself is
    // not verified. The sum is taken in 64 bits because in 32 bits an offset of 0xFFFFFFF0 and a
    // size of 0x20 would wrap to 0x10 and pass.
    return layout.certificateSize != 0 && layout.certificateOffset != 0 &&
           std::uint64_t{layout.certificateOffset} + layout.certificateSize <= image.size();
  } catch (const PeError&) {
    return false;
  }
}

std::vector<std::uint8_t> SignExecutable(std::string_view commandTemplate,
                                         std::span<const std::uint8_t> image, std::string_view fileName) {
  // Declared first, so that each return or throw below removes the folder.
  const PrivateTempDir dir;
  const fs::path file = dir.path() / PathFromUtf8(fileName);
  const fs::path out = dir.path() / PathFromUtf8("signed-" + std::string(fileName));
  // Naming {out} decides where the result is looked for; without it the signer must have changed
  // {file} in place.
  const bool inOut = commandTemplate.find(kOutToken) != std::string_view::npos;
  const std::string command = ExpandSignCommand(commandTemplate, PathToUtf8(file), PathToUtf8(out));
  WriteWhole(file, image);
  const int status = RunShell(command);
  if (status != 0) {
    throw Failure(
        "the sign command " +
        (status < 0 ? std::string("did not run to its end") : "ended with status " + std::to_string(status)) +
        ": " + command);
  }
  const fs::path result = inOut ? out : file;
  std::error_code ec;
  if (!fs::is_regular_file(result, ec))
    throw Failure("the sign command left no " + std::string(inOut ? "{out}" : "{file}") + ": " + command);
  std::vector<std::uint8_t> signedImage = ReadFileBytes(result);
  if (!IsSigned(signedImage))
    throw Failure("the sign command left " + std::string(fileName) + " without a signature: " + command);
  return signedImage;
}

}  // namespace instkit::builder
