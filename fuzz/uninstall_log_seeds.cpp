// Writes a seed corpus of well-formed uninstall logs: uninstall_log_seeds <folder>.
// full.udf in the plain form; sectioned.udf the same in the sectioned form;
// section.udf, the sectioned form with a section of a type no reader knows yet; and
// items.udf, the sectioned form with a Path entry, a file type and a URL protocol.

#include <fstream>
#include <string>

#include "records/uninstall_log.h"

namespace {

instkit::UninstallLogWriter Sample(instkit::LogForm form) {
  instkit::UninstallLogWriter w(form);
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
  return w;
}

void Save(const std::string& path, instkit::UninstallLogWriter& w) {
  w.Finish();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.Bytes().data()), static_cast<std::streamsize>(w.Bytes().size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  instkit::UninstallLogWriter plain = Sample(instkit::LogForm::Plain);
  Save(folder + "/full.udf", plain);
  instkit::UninstallLogWriter sectioned = Sample(instkit::LogForm::Sectioned);
  Save(folder + "/sectioned.udf", sectioned);
  instkit::UninstallLogWriter section = Sample(instkit::LogForm::Sectioned);
  section.BeginSection(1);
  section.EndSection();
  Save(folder + "/section.udf", section);
  instkit::UninstallLogWriter items = Sample(instkit::LogForm::Sectioned);
  items.BeginSection(instkit::kPathSection);
  items.AddPathEntry(1, u"C:\\App\\bin");
  items.EndSection();
  items.BeginSection(instkit::kFileTypeSection);
  items.AddFileType(1, u".acme", u"Acme.Doc", 1);
  items.EndSection();
  items.BeginSection(instkit::kUrlProtocolSection);
  items.AddUrlProtocol(0, u"acme", u"\"C:\\App\\a.exe\" \"%1\"");
  items.EndSection();
  Save(folder + "/items.udf", items);
  return 0;
}
