// Undo cases, run natively over the in-memory platform and under Wine over the real
// registry and files.

#include "engine/undo.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "records/counted_string.h"
#include "records/uninstall_log.h"
#include "undo_env.h"

namespace instkit::engine {
namespace {

using platform::KeyHandle;
using platform::kHkeyCurrentUser;

// Sets up and inspects the machine through the platform seam itself.
class Machine {
 public:
  explicit Machine(platform::Platform& os) : os_(os) {}

  void File(const std::u16string& path) {
    auto w = os_.OpenFileForWriting(path);
    const std::uint8_t byte = 'x';
    w->Write(&byte, 1);
    w->Close();
  }
  void Folder(const std::u16string& path) { ASSERT_TRUE(os_.CreateFolders(path)) << Utf16ToUtf8(path); }
  void Key(const std::u16string& sub) {
    KeyHandle h = 0;
    ASSERT_EQ(os_.CreateKey(kHkeyCurrentUser, sub, platform::kKeyAllAccess, h), 0) << Utf16ToUtf8(sub);
    os_.CloseKey(h);
  }
  void Value(const std::u16string& sub, const std::u16string& name) {
    KeyHandle h = kHkeyCurrentUser;
    if (!sub.empty()) {
      ASSERT_EQ(os_.CreateKey(kHkeyCurrentUser, sub, platform::kKeyAllAccess, h), 0);
    }
    const std::uint8_t data[] = {'v', 0, 0, 0};
    os_.SetValue(h, name, platform::kRegSz, data, sizeof data);
    if (!sub.empty()) os_.CloseKey(h);
  }

  bool IsFile(const std::u16string& path) {
    const auto a = os_.GetAttributes(path);
    return a != platform::kInvalidFileAttributes && (a & platform::kFileAttributeDirectory) == 0;
  }
  bool IsFolder(const std::u16string& path) { return os_.FolderExists(path); }
  bool HasKey(const std::u16string& sub) {
    KeyHandle h = 0;
    if (os_.OpenKey(kHkeyCurrentUser, sub, platform::kKeyQueryValue, h) != 0) return false;
    os_.CloseKey(h);
    return true;
  }
  bool HasValue(const std::u16string& sub, const std::u16string& name) {
    KeyHandle h = kHkeyCurrentUser;
    if (!sub.empty() && os_.OpenKey(kHkeyCurrentUser, sub, platform::kKeyQueryValue, h) != 0) return false;
    std::uint32_t size = 0;
    const bool found = os_.QueryValue(h, name, nullptr, nullptr, &size) == 0;
    if (!sub.empty()) os_.CloseKey(h);
    return found;
  }

 private:
  platform::Platform& os_;
};

struct Entry {
  std::u16string name;
  std::uint16_t index;
};
struct KeyEntry {
  std::u16string name;
  std::uint16_t parent;
  std::uint8_t remove;
};

// What a log lists, with counts that may be set apart from the entries to build logs
// that are cut short or damaged.
struct LogSpec {
  std::u16string installFolder;
  std::vector<Entry> folders;  // package folders: table index 3 and up
  std::vector<Entry> files;
  std::vector<KeyEntry> keys;
  std::vector<Entry> values;
  std::vector<Entry> shortcuts;
  std::optional<std::uint16_t> folderCount, keyCount;  // stored counts, when not the entries'
};

struct BuiltLog {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> boundaries;  // the log's length after each entry
};

// In the sectioned form, with a section of type `section` (empty) before the end when
// one is given.
BuiltLog Build(const LogSpec& s, LogForm form = LogForm::Plain, std::optional<std::uint16_t> section = {}) {
  UninstallLogWriter w(form);
  BuiltLog out;
  auto mark = [&] { out.boundaries.push_back(w.Bytes().size()); };
  w.BeginFolders(u"Product",
                 s.folderCount ? static_cast<std::uint16_t>(*s.folderCount - 1)
                               : static_cast<std::uint16_t>(s.folders.size()),
                 s.installFolder);
  mark();
  for (const auto& f : s.folders) w.AddFolder(f.name, f.index), mark();
  w.BeginFiles(static_cast<std::uint16_t>(s.files.size()));
  for (const auto& f : s.files) w.AddFile(f.name, f.index), mark();
  w.BeginKeys(s.keyCount ? *s.keyCount : static_cast<std::uint16_t>(s.keys.size()));
  for (const auto& k : s.keys) w.AddKey(k.name, k.parent, k.remove), mark();
  w.BeginValues(static_cast<std::uint16_t>(s.values.size()));
  for (const auto& v : s.values) w.AddValue(v.name, v.index), mark();
  w.BeginShortcuts(static_cast<std::uint16_t>(s.shortcuts.size()));
  for (const auto& v : s.shortcuts) w.AddShortcut(v.name, v.index), mark();
  if (section) w.BeginSection(*section), w.EndSection();
  w.Finish();
  out.bytes = w.Bytes();
  return out;
}

// The same log as a reader would give it, built without the reader's check, so that the
// undo's own check meets the damage.
UninstallLog Parsed(const LogSpec& s) {
  UninstallLog log;
  log.title = u"Product";
  log.folderCount = s.folderCount ? *s.folderCount : static_cast<std::uint16_t>(s.folders.size() + 1);
  log.folders.push_back({s.installFolder, 0});
  for (const auto& f : s.folders) log.folders.push_back({f.name, f.index});
  log.fileCount = static_cast<std::uint16_t>(s.files.size());
  for (const auto& f : s.files) log.files.push_back({f.name, f.index});
  log.keyCount = s.keyCount ? *s.keyCount : static_cast<std::uint16_t>(s.keys.size());
  for (const auto& k : s.keys) log.keys.push_back({k.name, k.parent, k.remove});
  log.valueCount = static_cast<std::uint16_t>(s.values.size());
  for (const auto& v : s.values) log.values.push_back({v.name, v.index});
  log.shortcutCount = static_cast<std::uint16_t>(s.shortcuts.size());
  for (const auto& v : s.shortcuts) log.shortcuts.push_back({v.name, v.index});
  log.complete = true;
  return log;
}

// The undo of saved log bytes as the uninstaller runs it: read once, then undone. A log
// the reader refuses is undone not at all.
UndoReport Undo(platform::Platform& os, std::span<const std::uint8_t> bytes, const std::u16string& logFile,
                UndoObserver* observer = nullptr) {
  UninstallLog log;
  try {
    log = ReadUninstallLog(bytes);
  } catch (const DamagedData& e) {
    UndoReport refused;
    refused.refused = e.what();
    return refused;
  }
  return UndoInstall(os, log, logFile, observer);
}

// "kept key ... (reason)" or "removed file ...", for comparing reports.
std::string Line(const UndoneItem& entry) {
  std::string line = (entry.outcome.Removed() ? "removed " : "kept ") + Utf16ToUtf8(entry.item.path);
  if (!entry.item.valueName.empty()) line += "\\" + Utf16ToUtf8(entry.item.valueName);
  if (!entry.outcome.Removed()) line += " (" + KeptText(entry.outcome) + ")";
  return line;
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = test::MakeUndoEnv();
    root_ = env_->Root();
    base_ = env_->KeyBase();
    app_ = root_ + u"App\\";
    product_ = base_ + u"\\Product";
    options_ = product_ + u"\\Options";
    spec_.installFolder = app_;
    spec_.folders = {{u"Data\\", 2}, {u"Maps\\", 3}, {u"Docs\\", 2}};
    spec_.files = {{u"app.exe", 2}, {u"a.map", 4}, {u"readme.txt", 5}};
    spec_.keys = {{base_, 2, 0}, {u"Product", 5, 1}, {u"Options", 6, 1}};
    spec_.values = {{u"Shared", 5}, {u"Version", 6}, {u"Color", 7}};
    spec_.shortcuts = {{u"App.lnk", 5}};
  }

  platform::Platform& Os() { return env_->Os(); }

  // Carries out the first `items` items of the product, in log order, as an
  // installation would; everything when items is not given.
  void Install(std::size_t items = SIZE_MAX) {
    Machine m(Os());
    std::vector<std::function<void()>> steps = {
        [&] { m.Folder(app_); },
        [&] { m.Folder(app_ + u"Data\\"); },
        [&] { m.Folder(app_ + u"Data\\Maps\\"); },
        [&] { m.Folder(app_ + u"Docs\\"); },
        [&] { m.File(app_ + u"app.exe"); },
        [&] { m.File(app_ + u"Data\\Maps\\a.map"); },
        [&] { m.File(app_ + u"Docs\\readme.txt"); },
        [&] { m.Key(base_); },
        [&] { m.Key(product_); },
        [&] { m.Key(options_); },
        [&] { m.Value(base_, u"Shared"); },
        [&] { m.Value(product_, u"Version"); },
        [&] { m.Value(options_, u"Color"); },
        [&] { m.File(app_ + u"Docs\\App.lnk"); },
    };
    for (std::size_t i = 0; i < steps.size() && i < items; ++i) steps[i]();
  }

  std::unique_ptr<test::UndoEnv> env_;
  std::u16string root_, base_, app_, product_, options_;
  LogSpec spec_;
};

TEST_F(UndoTest, CompleteLogRemovesEverythingListedAndKeepsUnflaggedKeys) {
  Install();
  Machine m(Os());
  m.File(app_ + u"Uninstall.udf");
  m.Value(base_, u"Other");  // not the product's: stays with its key

  const UndoReport report = Undo(Os(), Build(spec_).bytes, app_ + u"Uninstall.udf");
  EXPECT_TRUE(report.Finished());
  EXPECT_FALSE(report.logFileStays);
  // Every entry once, in the undo's order; only the unflagged key stays.
  std::vector<std::string> lines;
  for (const UndoneItem& entry : report.items) lines.push_back(Line(entry));
  const std::string app = Utf16ToUtf8(app_), hkcu = "HKEY_CURRENT_USER\\" + Utf16ToUtf8(base_);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "removed " + app + "app.exe",
                       "removed " + app + "Data\\Maps\\a.map",
                       "removed " + app + "Docs\\readme.txt",
                       "removed " + hkcu + "\\Shared",
                       "removed " + hkcu + "\\Product\\Version",
                       "removed " + hkcu + "\\Product\\Options\\Color",
                       "removed " + app + "Docs\\App.lnk",
                       "kept " + hkcu + " (not flagged for removal)",
                       "removed " + hkcu + "\\Product",
                       "removed " + hkcu + "\\Product\\Options",
                       "removed " + app,
                       "removed " + app + "Data\\",
                       "removed " + app + "Data\\Maps\\",
                       "removed " + app + "Docs\\",
                   }));

  for (const auto* f :
       {u"app.exe", u"Data\\Maps\\a.map", u"Docs\\readme.txt", u"Docs\\App.lnk", u"Uninstall.udf"}) {
    EXPECT_FALSE(m.IsFile(app_ + f)) << Utf16ToUtf8(f);
  }
  EXPECT_FALSE(m.IsFolder(app_));
  EXPECT_TRUE(m.IsFolder(root_));
  EXPECT_FALSE(m.HasKey(product_));
  EXPECT_TRUE(m.HasKey(base_));
  EXPECT_FALSE(m.HasValue(base_, u"Shared"));
  EXPECT_TRUE(m.HasValue(base_, u"Other"));
}

TEST_F(UndoTest, WithoutLogFileNameTheLogFileAndItsFolderStay) {
  Install();
  Machine m(Os());
  m.File(app_ + u"Uninstall.udf");
  EXPECT_TRUE(Undo(Os(), Build(spec_).bytes, u"").Finished());
  EXPECT_TRUE(m.IsFile(app_ + u"Uninstall.udf"));
  EXPECT_FALSE(m.IsFile(app_ + u"app.exe"));
  EXPECT_FALSE(m.IsFolder(app_ + u"Data\\"));
}

// A cancelled installation hands over the log as far as it got; every prefix that ends
// after an entry must leave nothing of the product but its unflagged key.
TEST_F(UndoTest, CancelAfterEveryItemLeavesTheMachineAsBefore) {
  const std::size_t items = Build(spec_).boundaries.size();
  ASSERT_EQ(items, 14u);
  for (std::size_t k = 0; k < items; ++k) {
    SCOPED_TRACE("log cut after item " + std::to_string(k + 1));
    SetUp();  // a fresh machine; on Windows its folder and key names are new
    const BuiltLog log = Build(spec_);
    Install(k + 1);
    const std::span<const std::uint8_t> cut(log.bytes.data(), log.boundaries[k]);
    EXPECT_EQ(Undo(Os(), cut, u"").Finished(), k + 1 == items);
    Machine m(Os());
    EXPECT_FALSE(m.IsFolder(app_));
    EXPECT_TRUE(m.IsFolder(root_));
    EXPECT_FALSE(m.HasKey(product_));
    EXPECT_EQ(m.HasKey(base_), k + 1 >= 8);  // unflagged: stays once created
    EXPECT_FALSE(m.HasValue(base_, u"Shared"));
  }
}

TEST_F(UndoTest, LogCutInsideAnEntryIsUndoneUpToTheLastWholeEntry) {
  Install(5);  // folders and app.exe
  const BuiltLog log = Build(spec_);
  const std::span<const std::uint8_t> cut(log.bytes.data(), log.boundaries[4] + 3);
  EXPECT_FALSE(Undo(Os(), cut, u"").Finished());
  EXPECT_FALSE(Machine(Os()).IsFolder(app_));
}

// A log cut short lists only part of an installation that went further (a saved log
// file cut by a full disk): later sections are left alone.
TEST_F(UndoTest, LogCutInTheFileSectionLeavesLaterSectionsAlone) {
  Install();
  const BuiltLog log = Build(spec_);
  EXPECT_FALSE(Undo(Os(), std::span(log.bytes.data(), log.boundaries[4]), u"").Finished());
  Machine m(Os());
  EXPECT_FALSE(m.IsFile(app_ + u"app.exe"));
  EXPECT_TRUE(m.IsFile(app_ + u"Data\\Maps\\a.map"));
  EXPECT_TRUE(m.IsFolder(app_ + u"Data\\Maps\\"));
  EXPECT_TRUE(m.HasKey(options_));
  EXPECT_TRUE(m.HasValue(product_, u"Version"));
  EXPECT_TRUE(m.IsFile(app_ + u"Docs\\App.lnk"));
}

TEST_F(UndoTest, UnlistedItemsKeepTheirFolderAndKeyWithAllAncestors) {
  Install();
  Machine m(Os());
  m.File(app_ + u"Data\\Maps\\user.cfg");
  m.Key(options_ + u"\\UserStuff");
  const UndoReport report = Undo(Os(), Build(spec_).bytes, u"");
  EXPECT_TRUE(report.Finished());
  // What stays says why: the user's subkey keeps Options, which keeps Product; the
  // user's file keeps its folder and the folders above it.
  std::vector<std::string> kept;
  for (const UndoneItem& entry : report.items) {
    if (!entry.outcome.Removed()) kept.push_back(Line(entry));
  }
  const std::string app = Utf16ToUtf8(app_), hkcu = "HKEY_CURRENT_USER\\" + Utf16ToUtf8(base_);
  EXPECT_EQ(kept, (std::vector<std::string>{
                      "kept " + hkcu + " (not flagged for removal)",
                      "kept " + hkcu + "\\Product (holds a listed key that stays)",
                      "kept " + hkcu + "\\Product\\Options (holds something that was not installed)",
                      "kept " + app + " (not empty or in use)",
                      "kept " + app + "Data\\ (not empty or in use)",
                      "kept " + app + "Data\\Maps\\ (not empty or in use)",
                  }));
  EXPECT_TRUE(m.IsFile(app_ + u"Data\\Maps\\user.cfg"));
  EXPECT_FALSE(m.IsFile(app_ + u"Data\\Maps\\a.map"));
  EXPECT_FALSE(m.IsFolder(app_ + u"Docs\\"));  // an empty sibling still goes
  EXPECT_TRUE(m.HasKey(options_ + u"\\UserStuff"));
  EXPECT_TRUE(m.HasKey(product_));
  EXPECT_FALSE(m.HasValue(options_, u"Color"));
}

// The log names a several-level key or folder by one entry; the levels above its
// deepest one were made with it and go with it when they hold nothing.
TEST_F(UndoTest, MiddleLevelsOfSeveralLevelNamesGoWhenTheyHoldNothing) {
  std::u16string tool;  // below base_, which each SetUp names anew on Windows
  struct Case {
    const char* name;
    std::function<void(Machine&)> extra;  // something of the user's, or nothing
    bool listUnflagged;                   // the middle level is also listed, without the flag
    bool toolKeyStays, dataFolderStays;
  };
  const Case cases[] = {
      {"both hold nothing", {}, false, false, false},
      {"a value in the key level", [&](Machine& m) { m.Value(tool, u"Mine"); }, false, true, false},
      {"a subkey beside the entry", [&](Machine& m) { m.Key(tool + u"\\1.0"); }, false, true, false},
      {"a file in the folder level", [&](Machine& m) { m.File(app_ + u"Data\\user.cfg"); }, false, false,
       true},
      {"the key level listed without the flag", {}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    tool = base_ + u"\\Tool";
    Machine m(Os());
    m.Folder(app_ + u"Data\\Maps\\");
    m.Key(base_ + u"\\Tool\\2.1");
    if (c.extra) c.extra(m);
    spec_.folders = {{u"Data\\Maps\\", 2}};
    spec_.files.clear();
    spec_.shortcuts.clear();
    spec_.values.clear();
    spec_.keys = {{base_, 2, 0}, {u"Tool\\2.1", 5, 1}};
    if (c.listUnflagged) spec_.keys.push_back({u"Tool", 5, 0});
    EXPECT_TRUE(Undo(Os(), Build(spec_).bytes, u"").Finished());
    EXPECT_FALSE(m.HasKey(base_ + u"\\Tool\\2.1"));
    EXPECT_EQ(m.HasKey(tool), c.toolKeyStays);
    EXPECT_TRUE(m.HasKey(base_));  // listed without the flag, and not a middle level
    EXPECT_FALSE(m.IsFolder(app_ + u"Data\\Maps\\"));
    EXPECT_EQ(m.IsFolder(app_ + u"Data\\"), c.dataFolderStays);
    EXPECT_EQ(m.IsFolder(app_), c.dataFolderStays);
    EXPECT_TRUE(m.IsFolder(root_));  // above the installation folder: never considered
  }
}

// A flagged key that holds another flagged key's middle level (Tool holds Settings of
// Settings\General, as a product's key and its settings below it): the deepest entry,
// then the middle level, then the outer key all go.
TEST_F(UndoTest, FlaggedKeyHoldingAnotherEntrysMiddleLevelGoesToo) {
  Machine m(Os());
  m.Key(base_ + u"\\Tool\\Settings\\General");
  m.Value(base_ + u"\\Tool\\Settings\\General", u"Color");
  spec_.folders.clear();
  spec_.files.clear();
  spec_.shortcuts.clear();
  spec_.keys = {{base_, 2, 0}, {u"Tool", 5, 1}, {u"Settings\\General", 6, 1}};
  spec_.values = {{u"Color", 7}};
  EXPECT_TRUE(Undo(Os(), Build(spec_).bytes, u"").Finished());
  EXPECT_FALSE(m.HasKey(base_ + u"\\Tool"));
  EXPECT_TRUE(m.HasKey(base_));
}

// A place of the product replaced by a junction or symbolic link before the undo: the
// undo never enters it. What lies below the link stays, with its own reason, the link
// itself goes, and its target, which holds files of the same names, keeps every file.
TEST_F(UndoTest, NoRemovalFollowsALinkInTheProductsPlace) {
  struct Case {
    const char* what;
    std::u16string place;                     // below app_, "" for app_ itself
    std::u16string target;                    // below the test's root, outside the product
    std::vector<std::u16string> targetFiles;  // what the target holds, below it
    std::vector<std::string> kept;            // below app_
    bool logFileStays;
  };
  const std::string through = " (reached through a link)";
  const std::vector<Case> cases = {
      {"the product's own folder",
       u"Data\\Maps\\",
       u"Outside\\Maps\\",
       {u"a.map"},
       {"Data\\Maps\\a.map" + through},
       false},
      {"a level between the installation folder and the product's folder",
       u"Data\\",
       u"Outside\\Data\\",
       {u"Maps\\a.map"},
       {"Data\\Maps\\a.map" + through, "Data\\Maps\\" + through},
       false},
      {"the installation folder itself",
       u"",
       u"Outside\\App\\",
       {u"app.exe", u"Data\\Maps\\a.map", u"Docs\\readme.txt", u"Docs\\App.lnk", u"Uninstall.udf"},
       {"app.exe" + through, "Data\\Maps\\a.map" + through, "Docs\\readme.txt" + through,
        "Docs\\App.lnk" + through, "Data\\" + through, "Data\\Maps\\" + through, "Docs\\" + through},
       true},
      {"a file that is itself a link", u"app.exe", u"Outside\\app.exe", {u""}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Install();
    Machine m(Os());
    m.File(app_ + u"Uninstall.udf");
    for (const std::u16string& f : c.targetFiles) {
      const std::u16string path = root_ + c.target + f;
      m.Folder(path.substr(0, path.find_last_of(u'\\') + 1));
      m.File(path);
    }
    const std::u16string place = app_ + c.place;
    if (!env_->MakeLink(place, root_ + c.target)) {
      GTEST_SKIP() << "this machine cannot make a link";
    }

    const UndoReport report = Undo(Os(), Build(spec_).bytes, app_ + u"Uninstall.udf");
    EXPECT_TRUE(report.Finished());
    EXPECT_EQ(report.logFileStays, c.logFileStays);
    std::vector<std::string> kept;
    for (const UndoneItem& entry : report.items) {
      if (entry.outcome.Removed() || entry.item.kind == ItemKind::Key) continue;  // the unflagged key stays
      const std::string line = Line(entry);
      const std::string app = "kept " + Utf16ToUtf8(app_);
      kept.push_back(line.rfind(app, 0) == 0 ? line.substr(app.size()) : line);
    }
    EXPECT_EQ(kept, c.kept);
    for (const std::u16string& f : c.targetFiles) {
      EXPECT_TRUE(m.IsFile(root_ + c.target + f)) << Utf16ToUtf8(c.target + f);
    }
    EXPECT_EQ(Os().GetAttributes(place), platform::kInvalidFileAttributes) << "the link itself stays";
    EXPECT_FALSE(m.HasKey(product_));
  }
}

TEST_F(UndoTest, ObserverSeesEveryEntryOnceInOrder) {
  class Counter final : public UndoObserver {
   public:
    void SetProgress(std::uint32_t done, std::uint32_t total) override { calls.push_back({done, total}); }
    void ProcessMessages() override { ++pumps; }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    int pumps = 0;
  };
  Install();
  const BuiltLog log = Build(spec_);
  // Complete, and cut after the fifth entry: the entries read whole are counted.
  for (const std::size_t entries : {log.boundaries.size(), std::size_t{5}}) {
    SCOPED_TRACE(entries);
    Counter counter;
    const std::span<const std::uint8_t> bytes(log.bytes.data(), log.boundaries[entries - 1]);
    Undo(Os(), bytes, u"", &counter);
    ASSERT_EQ(counter.calls.size(), entries + 1);
    for (std::size_t i = 0; i < counter.calls.size(); ++i) {
      EXPECT_EQ(counter.calls[i],
                std::make_pair(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(entries)));
    }
    EXPECT_EQ(counter.pumps, static_cast<int>(entries + 1));
  }
  // A damaged log is refused before any progress is shown.
  LogSpec damaged = spec_;
  damaged.files.back().index = 6;
  Counter none;
  EXPECT_FALSE(UndoInstall(Os(), Parsed(damaged), u"", &none).Finished());
  EXPECT_TRUE(none.calls.empty());
}

TEST_F(UndoTest, ValuesWithoutKeysNameTheRootKeys) {
  const std::u16string name = base_.substr(base_.rfind(u'\\') + 1);
  Machine m(Os());
  m.Value(u"", name);
  spec_.keys.clear();
  spec_.values = {{name, 2}};
  spec_.shortcuts.clear();
  EXPECT_TRUE(Undo(Os(), Build(spec_).bytes, u"").Finished());
  EXPECT_FALSE(m.HasValue(u"", name));
}

TEST_F(UndoTest, MissingFilesAreSkippedAndAFolderWithAFilesNameIsLeftAlone) {
  Machine m(Os());
  m.Folder(app_ + u"app.exe\\");
  EXPECT_TRUE(Undo(Os(), Build(spec_).bytes, u"").Finished());
  EXPECT_TRUE(m.IsFolder(app_ + u"app.exe\\"));
  EXPECT_TRUE(m.IsFolder(app_));
  EXPECT_FALSE(m.IsFolder(app_ + u"Data\\"));
}

TEST_F(UndoTest, OnlyTheInstallationFolderIsConsideredWhenTheLogListsNoOtherFolder) {
  Machine m(Os());
  m.Folder(app_ + u"Data\\");
  spec_.folders.clear();
  spec_.files.clear();
  spec_.shortcuts.clear();
  EXPECT_TRUE(Undo(Os(), Build(spec_).bytes, u"").Finished());
  EXPECT_TRUE(m.IsFolder(app_ + u"Data\\"));  // not listed: the installation folder stays too
  EXPECT_TRUE(m.IsFolder(app_));
}

// A damaged log is refused before anything is removed.
TEST_F(UndoTest, DamagedLogsUndoNothing) {
  const std::vector<std::pair<const char*, std::function<void(LogSpec&)>>> cases = {
      {"folder count wraps the table", [](LogSpec& s) { s.folderCount = 65534; }},
      {"key count wraps the table", [](LogSpec& s) { s.keyCount = 65531; }},
      {"folder parent not earlier", [](LogSpec& s) { s.folders[1].index = 4; }},
      {"key parent not earlier", [](LogSpec& s) { s.keys[2].parent = 7; }},
      {"key listed before its parent", [](LogSpec& s) { s.keys[1].parent = 7; }},
      {"file folder outside the table", [](LogSpec& s) { s.files.back().index = 6; }},
      {"value key outside the table", [](LogSpec& s) { s.values.back().index = 8; }},
      {"shortcut folder outside the table", [](LogSpec& s) { s.shortcuts.back().index = 40; }},
      // Names that would lead the undo outside the installation.
      {"relative installation folder", [](LogSpec& s) { s.installFolder = u"App\\"; }},
      {"folder climbing out", [](LogSpec& s) { s.folders[2].name = u"..\\..\\"; }},
      {"rooted folder", [](LogSpec& s) { s.folders[0].name = u"\\Windows\\"; }},
      {"file climbing out", [](LogSpec& s) { s.files[1].name = u"..\\..\\a.map"; }},
      {"file on a drive", [](LogSpec& s) { s.files[0].name = u"C:\\boot.ini"; }},
      {"file stream", [](LogSpec& s) { s.files[0].name = u"app.exe:s"; }},
      {"device name", [](LogSpec& s) { s.files[2].name = u"NUL"; }},
      {"shortcut climbing out", [](LogSpec& s) { s.shortcuts[0].name = u"..\\App.lnk"; }},
      {"empty key name", [](LogSpec& s) { s.keys[1].name = u""; }},
      {"key name with an empty level", [](LogSpec& s) { s.keys[2].name = u"Options\\"; }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    SetUp();
    Install();
    LogSpec spec = spec_;
    damage(spec);
    EXPECT_FALSE(Undo(Os(), Build(spec).bytes, u"").Finished());
    // Handed the log without the reader's check, the undo refuses it on its own.
    const UndoReport report = UndoInstall(Os(), Parsed(spec), u"");
    EXPECT_FALSE(report.Finished());
    EXPECT_FALSE(report.refused.empty());
    EXPECT_TRUE(report.items.empty());
    Machine m(Os());
    EXPECT_TRUE(m.IsFile(app_ + u"app.exe"));
    EXPECT_TRUE(m.IsFile(app_ + u"Docs\\App.lnk"));
    EXPECT_TRUE(m.HasKey(options_));
    EXPECT_TRUE(m.HasValue(base_, u"Shared"));
  }
}

// The sectioned form of a log is undone as its plain form is; one that holds a section
// this undo does not know is refused whole, read or handed over unchecked.
TEST_F(UndoTest, ASectionedLogIsUndoneAsThePlainOneUnlessItHasAnUnknownSection) {
  const auto undone = [&](LogForm form) {
    SetUp();
    Install();
    Machine(Os()).File(app_ + u"Uninstall.udf");
    const UndoReport report = Undo(Os(), Build(spec_, form).bytes, app_ + u"Uninstall.udf");
    EXPECT_TRUE(report.Finished());
    // Each set-up has a place of its own: the lines name it by a word.
    const auto placeless = [](std::string line, const std::string& place, const std::string& word) {
      for (std::size_t at = line.find(place); at != std::string::npos; at = line.find(place, at))
        line.replace(at, place.size(), word);
      return line;
    };
    std::vector<std::string> lines;
    for (const UndoneItem& entry : report.items)
      lines.push_back(
          placeless(placeless(Line(entry), Utf16ToUtf8(root_), "ROOT\\"), Utf16ToUtf8(base_), "BASE"));
    EXPECT_FALSE(Machine(Os()).IsFolder(app_));
    return lines;
  };
  const std::vector<std::string> plain = undone(LogForm::Plain);
  EXPECT_EQ(undone(LogForm::Sectioned), plain);
  EXPECT_EQ(plain.size(), 14u);

  SetUp();
  Install();
  Machine m(Os());
  m.File(app_ + u"Uninstall.udf");
  const std::vector<std::uint8_t> unknown = Build(spec_, LogForm::Sectioned, std::uint16_t{1}).bytes;
  EXPECT_FALSE(Undo(Os(), unknown, app_ + u"Uninstall.udf").Finished());
  const UndoReport report = UndoInstall(Os(), ReadUninstallLogUnchecked(unknown), app_ + u"Uninstall.udf");
  EXPECT_FALSE(report.refused.empty());
  EXPECT_TRUE(report.items.empty());
  EXPECT_TRUE(m.IsFile(app_ + u"app.exe"));
  EXPECT_TRUE(m.IsFile(app_ + u"Uninstall.udf"));
  EXPECT_TRUE(m.HasKey(options_));
}

TEST_F(UndoTest, WithFolderCountZeroTheInstallationFolderIndexNamesNothing) {
  Install();
  MemoryWriter w;
  WriteStreamString(u"Product", w);
  WriteU16(w, 0);  // no folders, not even the installation folder
  WriteU16(w, 1);
  WriteStreamString(u"app.exe", w);
  WriteU16(w, 2);
  for (int section = 0; section < 3; ++section) WriteU16(w, 0);
  EXPECT_FALSE(Undo(Os(), w.Bytes(), u"").Finished());
  EXPECT_TRUE(Machine(Os()).IsFile(app_ + u"app.exe"));
}

// A log without a folder table (a product of keys and values alone) is undone to its end,
// its own file with it.
TEST_F(UndoTest, ALogWithoutFoldersFinishesAndTakesItsFile) {
  MemoryWriter w;
  WriteStreamString(u"Product", w);
  for (int section = 0; section < 5; ++section) WriteU16(w, 0);  // folders, files, keys, values, shortcuts
  Machine m(Os());
  m.Folder(app_);
  m.File(app_ + u"Uninstall.udf");
  EXPECT_TRUE(Undo(Os(), w.Bytes(), app_ + u"Uninstall.udf").Finished());
  EXPECT_FALSE(m.IsFile(app_ + u"Uninstall.udf"));
}

}  // namespace
}  // namespace instkit::engine
