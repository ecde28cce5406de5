// Writes a seed corpus of well-formed uninstall logs: uninstall_log_seeds <folder>.

#include <fstream>
#include <string>

#include "records/uninstall_log.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  instkit::UninstallLogWriter w;
  w.BeginFolders(u"Product", 1, u"C:\\App\\");
  w.AddFolder(u"Data\\", 2);
  w.BeginFiles(2);
  w.AddFile(u"a", 2);
  w.AddFile(u"b", 3);
  w.BeginKeys(2);
  w.AddKey(u"A", 2, 0);
  w.AddKey(u"B", 5, 1);
  w.BeginValues(1);
  w.AddValue(u"V", 6);
  w.BeginShortcuts(1);
  w.AddShortcut(u"App.lnk", 3);
  std::ofstream(std::string(argv[1]) + "/full.udf", std::ios::binary)
      .write(reinterpret_cast<const char*>(w.Bytes().data()), static_cast<std::streamsize>(w.Bytes().size()));
  return 0;
}
