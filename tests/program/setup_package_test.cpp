// The setup's package of either format from its resource bytes: the header the window
// shows, the start-up check, and the run, alike for both formats of one manifest; a
// format 2 package this setup does not know, or a damaged one, is refused.

#include "program/setup_package.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/text.h"
#include "package/format2.h"
#include "platform/memory/memory_platform.h"
#include "program/setup_run.h"
#include "records/log_language.h"
#include "records/uninstall_log.h"
#include "test_package.h"

namespace instkit {
namespace {

using engine::testing::Build;
using engine::testing::BuildFormat2;
using engine::testing::EveryKindOfItem;
using engine::testing::PackageSpec;
using engine::testing::Recorder;
using platform::MemoryPlatform;

// The header fields set here show up again below: the folder matches the one InstallOver installs
// into, and "Welcome" is the text of the English entry in the language test.
PackageSpec Spec() {
  PackageSpec spec = EveryKindOfItem();
  spec.header.welcome[1] = u"Welcome";
  spec.header.defaultFolder = u"C:\\Txn";
  spec.header.totalSize = 74;
  return spec;
}

// Level 1: the encoder's large dictionary of level 9 costs seconds in the sanitized build.
std::vector<std::uint8_t> Format2(const PackageSpec& spec) {
  package::Format2Options options;
  options.level = 1;
  return BuildFormat2(spec, options);
}

// Checks the package, installs it on a fresh in-memory machine and returns that machine's
// snapshot, so two packages can be compared by comparing two strings. Each call seeds its own
// machine; nothing from one run reaches the next.
std::string InstallOver(std::span<const std::uint8_t> resource, SetupExit expected) {
  const package::PackageCheck check = CheckSetupPackage(resource);
  // EXPECT is used because an ASSERT can't return from a function that returns a value. The
  // message is read only when the expectation fails, which is just when the fault is there to be
  // dereferenced.
  EXPECT_FALSE(check.fault) << check.fault->message;
  MemoryPlatform os;
  os.SeedStandardMachine();
  engine::InstallInput input;
  // The input gets the whole resource together with the body offset the check found, so the check
  // has to come before this call.
  SetSetupPackage(input, resource, check.bodyOffset);
  input.installFolder = u"C:\\Txn\\";
  input.title = check.header.title;
  input.steps = engine::testing::kEnglishSteps;
  input.langIndex = 1;
  Recorder recorder;
  EXPECT_EQ(RunSetup(os, input, recorder, nullptr), expected);
  // Progress counts from the start of the body: the last report must equal the package size less
  // the body offset, not the full package size. The recorder needs at least one report for back()
  // to be valid.
  EXPECT_EQ(recorder.progress.back(), check.packageSize - check.bodyOffset);
  return os.Snapshot();
}

TEST(SetupPackage, BothFormatsOfOneManifestReadCheckAndInstallAlike) {
  const std::vector<std::uint8_t> one = Build(Spec()).compressed;
  const std::vector<std::uint8_t> two = Format2(Spec());
  // Both formats are asserted first; if the two builders gave the same format, the comparisons
  // below would prove nothing.
  ASSERT_EQ(package::FormatOf(two), package::PackageFormat::Two);
  ASSERT_EQ(package::FormatOf(one), package::PackageFormat::One);

  // The starting values are chosen to differ from the expected results: 7 must become 0 for format
  // 2, and 0 must become positive for format 1, so an offset left unwritten fails in either case.
  std::uint64_t offsetOne = 0, offsetTwo = 7;
  const package::PackageHeader headerOne = ReadSetupHeader(one, offsetOne);
  EXPECT_EQ(ReadSetupHeader(two, offsetTwo), headerOne);
  EXPECT_GT(offsetOne, 0u);
  EXPECT_EQ(offsetTwo, 0u);

  const package::PackageCheck checkOne = CheckSetupPackage(one);
  const package::PackageCheck checkTwo = CheckSetupPackage(two);
  ASSERT_FALSE(checkOne.fault);
  ASSERT_FALSE(checkTwo.fault);
  EXPECT_EQ(checkTwo.header, checkOne.header);
  EXPECT_EQ(checkTwo.body, checkOne.body);
  // The header read and the start-up check must agree on where the format 1 body begins, since the
  // install takes its offset from the check.
  EXPECT_EQ(checkOne.bodyOffset, offsetOne);

  // Equal snapshots mean the format left no trace in the machine's recorded state after the
  // install.
  EXPECT_EQ(InstallOver(two, SetupExit::Installed), InstallOver(one, SetupExit::Installed));
}

TEST(SetupPackage, AFormat2PackageNotKnownOrDamagedIsRefusedAtStart) {
  const std::vector<std::uint8_t> sound = Format2(Spec());
  // Positions to damage are taken from the sound package's head, so the cases follow the layout if
  // the spec changes.
  const package::Package2Head head = package::ReadPackage2Head(sound);
  struct Case {
    const char* name;
    std::size_t at;
    // A value other than zero is stored as it is. Zero asks for bit 0x10 of the existing byte to
    // be flipped, for example 0x25 to 0x35, so the byte is sure to change whatever the compressor
    // wrote there.
    std::uint8_t value;
    const char* named;  // in the fault's message
  };
  const Case cases[] = {
      {"a later format version", package::kFormat2Magic.size(), 3, "version"},
      {"a chunk's compressed bytes", head.chunks.at(0).offset + 2, 0, "chunk 0"},
      {"the tables' compressed bytes", head.tables.offset + 1, 0, "tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so a fault found can come only from that case's one byte.
    std::vector<std::uint8_t> package = sound;
    package[c.at] = c.value != 0 ? c.value : static_cast<std::uint8_t>(package[c.at] ^ 0x10);
    const package::PackageCheck check = CheckSetupPackage(package);
    // This must be an ASSERT, because the next line dereferences the fault.
    ASSERT_TRUE(check.fault);
    EXPECT_NE(check.fault->message.find(c.named), std::string::npos) << check.fault->message;
    std::uint64_t offset = 0;
    // Reading the header alone must fail only for damage that lies before the header's offset; for
    // damage further on, just the full check is required to notice.
    if (c.at < head.header.offset) EXPECT_THROW(ReadSetupHeader(package, offset), DamagedData);
  }
  // Cut short: the head says more than there is.
  const std::vector<std::uint8_t> cut(sound.begin(), sound.end() - 1);
  EXPECT_TRUE(CheckSetupPackage(cut).fault);
}


// A package with languages records the installation's language in its log, with every
// language's uninstaller texts; one without (format 1) keeps the plain log.
TEST(SetupPackage, TheInstallationsLanguageIsRecordedForTheUninstaller) {
  PackageSpec spec = Spec();
  // A full copy of the English catalog: apart from the code and the one caption changed below,
  // every text stays English.
  lang::Catalog german = lang::BuiltinEnglish();
  german.code = "de";
  german[lang::TextKey::UninstallCaption] = u"Deinstallation";
  // English comes first, so German is catalog 1 in the package and again in the log read back at
  // the end.
  spec.header.languages = {{lang::BuiltinEnglish(), u"Welcome", {}}, {german, u"Willkommen", {}}};
  const std::vector<std::uint8_t> resource = Format2(spec);
  const package::PackageCheck check = CheckSetupPackage(resource);
  ASSERT_FALSE(check.fault) << check.fault->message;
  ASSERT_EQ(check.header.languages.size(), 2u);

  engine::InstallInput plain;
  // Passing a language code is not enough to get a language section: with this header the form
  // stays plain.
  SetLogLanguage(plain, Spec().header, "en");
  EXPECT_EQ(plain.logForm, LogForm::Plain);
  EXPECT_TRUE(plain.languageSection.empty());

  MemoryPlatform os;
  os.SeedStandardMachine();
  engine::InstallInput input;
  SetSetupPackage(input, resource, check.bodyOffset);
  input.installFolder = u"C:\\Txn\\";
  input.title = check.header.title;
  input.steps = engine::testing::kEnglishSteps;
  // This sets the log form and the language section on the input, so it must come before RunSetup,
  // which is handed that input.
  SetLogLanguage(input, check.header, "de");
  Recorder recorder;
  ASSERT_EQ(RunSetup(os, input, recorder, nullptr), SetupExit::Installed);
  std::vector<std::uint8_t> saved;
  ASSERT_EQ(os.ReadFileBytes(u"C:\\Txn\\Uninstall.udf", 1 << 20, saved), 0);
  // The checked reader throws DamagedData on a bad section, so getting past this line already
  // shows the log is well formed.
  const UninstallLog log = ReadUninstallLog(saved);
  const auto section = std::find_if(log.sections.begin(), log.sections.end(),
                                    [](const LogSection& sec) { return sec.type == kLanguageSection; });
  ASSERT_NE(section, log.sections.end());
  const LogLanguages languages = DecodeLogLanguages(section->bytes);
  EXPECT_EQ(languages.used, "de");
  ASSERT_EQ(languages.catalogs.size(), 2u);
  EXPECT_EQ(languages.catalogs[1][lang::TextKey::UninstallCaption], u"Deinstallation");
  // The German catalog held the English text for this key, so an empty text here shows it was
  // dropped on the way into the log.
  EXPECT_TRUE(languages.catalogs[1][lang::TextKey::NextButton].empty());  // the setup's alone
}

// The cases go through two steps: DefaultFolderForScope picks the folder for the run, then
// ExpandDefaultFolder turns its placeholder into a path. For an either-scope package run for the
// machine, "{user_programs}\Acme" ends as "C:\Program Files\Acme"; a machine-only package naming
// the same folder keeps the user's path. "{user_programsX}" shows that the name must match up to
// its closing brace, and that an unknown placeholder is left as written.
TEST(SetupPackage, AnEitherPackagesDefaultFolderFollowsTheScopeOfTheRun) {
  // The user's programs folder and Program Files stand for each other in a package that
  // may be installed either way; every other folder, and every folder of a package of
  // one scope, is proposed as the package names it.
  using engine::InstallScope;
  using package::ScopeKind;
  MemoryPlatform os;
  os.SeedStandardMachine();
  const std::u16string programs = u"C:\\Users\\User\\AppData\\Local\\Programs\\";
  const struct {
    ScopeKind kind;
    std::u16string folder;
    InstallScope run;
    std::u16string proposed;
  } cases[] = {
      {ScopeKind::Either, u"{user_programs}\\Acme", InstallScope::User, programs + u"Acme"},
      {ScopeKind::Either, u"{user_programs}\\Acme", InstallScope::Machine, u"C:\\Program Files\\Acme"},
      {ScopeKind::Either, u"{user_programs}", InstallScope::Machine, u"C:\\Program Files"},
      {ScopeKind::Either, u"{program_files}\\Acme\\Tool", InstallScope::User, programs + u"Acme\\Tool"},
      {ScopeKind::Either, u"{program_files}\\Acme", InstallScope::Machine, u"C:\\Program Files\\Acme"},
      {ScopeKind::Either, u"{local_appdata}\\Acme", InstallScope::Machine, u"C:\\Users\\User\\AppData\\Local\\Acme"},
      {ScopeKind::Either, u"D:\\Acme", InstallScope::Machine, u"D:\\Acme"},
      {ScopeKind::Either, u"{user_programsX}\\Acme", InstallScope::Machine, u"{user_programsX}\\Acme"},
      {ScopeKind::User, u"{user_programs}\\Acme", InstallScope::User, programs + u"Acme"},
      {ScopeKind::Machine, u"{user_programs}\\Acme", InstallScope::Machine, programs + u"Acme"},
      {ScopeKind::Machine, u"{program_files}\\Acme", InstallScope::Machine, u"C:\\Program Files\\Acme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.folder) + (c.run == InstallScope::User ? " for the user" : " for all users"));
    // The side is User in every row, including those run for the machine, so the proposed folder
    // is shown to follow the run and not this field.
    const package::PackageScope scope{c.kind, package::ScopeSide::User, false};
    EXPECT_EQ(Utf16ToUtf8(ExpandDefaultFolder(os, DefaultFolderForScope(c.folder, scope, c.run))),
              Utf16ToUtf8(c.proposed));
  }
}

}  // namespace
}  // namespace instkit
