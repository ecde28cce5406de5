// instkit: the publisher's command line (see builder/commands.h).

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "builder/commands.h"
#include "builder/self_path.h"

#ifdef _WIN32
#include <windows.h>

#include "base/text.h"

int wmain(int argc, wchar_t** argv) {
  // Reports are UTF-8, like the manifests; the console shows them as such.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // wchar_t is 16 bits wide on Windows, so the argument can be read as UTF-16 and turned into
    // the UTF-8 that the rest of the program takes.
    args.push_back(instkit::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(argv[i]))));
  }
  // Null when the variable is not set; it is then passed on as an empty text.
  const wchar_t* stubs = _wgetenv(L"INSTKIT_STUBS");
  const std::string stubsUtf8 =
      stubs ? instkit::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(stubs))) : std::string();
  return instkit::builder::RunInstkit(
      args, std::cout, std::cerr,
      instkit::builder::StubLookupFolders(instkit::builder::SelfDirectory(), stubsUtf8.c_str()));
}
#else
// Arguments are passed on as the bytes the system gives. An unset INSTKIT_STUBS reaches
// StubLookupFolders as a null pointer here, not as an empty text.
int main(int argc, char** argv) {
  return instkit::builder::RunInstkit(
      std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
      instkit::builder::StubLookupFolders(instkit::builder::SelfDirectory(), std::getenv("INSTKIT_STUBS")));
}
#endif
