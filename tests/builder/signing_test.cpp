// Signing with the publisher's command, SHA-256 and the JSON reports of list and verify.
// The signing round trips use openssl (a certificate made here) and osslsigncode from
// the system, and skip, saying so, when either is missing.

#include "builder/signing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "builder/commands.h"
#include "builder/json_writer.h"
#include "builder/manifest/utf8_path.h"
#include "builder/pe/execution_level.h"
#include "builder/pe/pe_resources.h"
#include "builder/setup_writer.h"
#include "builder/sha256.h"
#include "run_instkit.h"
#include "test_files.h"

namespace instkit::builder {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_files::ReadFile;
using testing_files::TempDir;

// Checks the builder from its digest and JSON helpers up to whole signed setups. The plain tests
// call Sha256, JsonWriter and ExpandSignCommand directly. The Signing fixture makes a certificate
// and a signer command in SetUp; its tests hand that command to SignExecutable or to build --sign
// and let osslsigncode judge the result through Verifies. The tests that run commands through the
// shell are left out on Windows, while the digest, writer, token and JSON report tests compile
// there too. The last test runs the commands on string streams and compares status, output and
// error text.
Bytes BytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Sha256, KnownDigests) {
  const std::string million(1000000, 'a');
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length spills
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : cases)
    EXPECT_EQ(Sha256Hex(BytesOf(message)), digest) << message.size();

  // Pieces of every size add up to the digest of the whole.
  for (std::size_t piece : {1u, 63u, 64u, 65u, 1000u}) {
    // SHA-256 works on blocks of 64 bytes, so 63, 64 and 65 put the ends of the pieces just
    // before, on and just after a block's end. With 63 the last piece is a single byte (15873 * 63
    // = 999999); with 64 the input ends exactly on a block.
    Sha256 hash;
    for (std::size_t at = 0; at < million.size(); at += piece) {
      // substr cuts the count at the end of the text, so the last piece may be shorter than the
      // others without a check here.
      const std::string_view part = std::string_view(million).substr(at, piece);
      hash.Update(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
    }
    std::string hex;
    for (std::uint8_t b : hash.Finish()) {
      // High half of the byte first, as Sha256Hex prints it: 0xcd gives 'c', then 'd'.
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    EXPECT_EQ(hex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0") << piece;
  }
}

TEST(JsonWriter, EscapesStringsAndSeparatesMembers) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"C:\\Program Files\\Demo\\", R"("C:\\Program Files\\Demo\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2) + std::string(1, '\0'), R"("\u0001\u001f\u0000")"},
      {"Демо \x7f", "\"Демо \x7f\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonQuoted(text), json) << text;

  JsonWriter w;
  // The calls name only values, keys and brackets: the writer has to place the commas itself, also
  // after a nested object or array has closed and between two empty ones.
  w.BeginObject().Key("a").Number(std::int64_t{-1}).Key("b").BeginArray();
  w.Bool(true).String(u"x").BeginObject().EndObject().BeginArray().EndArray();
  // 18446744073709551615 is 2^64 - 1, which neither a signed 64-bit number nor a double can hold,
  // so it shows that unsigned values are printed without such a conversion.
  w.EndArray().Key("c").Number(std::uint64_t{18446744073709551615u}).EndObject();
  EXPECT_EQ(w.Text(), R"({"a":-1,"b":[true,"x",{},[]],"c":18446744073709551615})");
}

TEST(SignCommand, NeedsTheFileToken) {
  // Without {file} the command could not know what to sign, so the expansion throws before
  // anything is run.
  EXPECT_THROW(ExpandSignCommand("signtool sign x.exe", "/tmp/a", "/tmp/b"), Failure);
  const std::string file = QuoteForShell("/tmp/a.exe"), out = QuoteForShell("/tmp/b.exe");
  // Each token is replaced wherever it occurs, here {file} three times. In "{file}.x" the suffix
  // follows the closing quote directly, and the shell joins the two into one word.
  EXPECT_EQ(ExpandSignCommand("s -in {file} -out {out} && mv {file}.x {file}", "/tmp/a.exe", "/tmp/b.exe"),
            "s -in " + file + " -out " + out + " && mv " + file + ".x " + file);
}

#ifndef _WIN32
// Whatever a path holds, the shell sees it as one word with exactly its characters.
TEST(SignCommand, PathsReachTheShellAsOneWord) {
  TempDir dir("sign_quote");
  const fs::path seen = dir.path() / "seen";
  // Exists only if the shell ran one of the touch commands hidden in the paths below, so its
  // absence at the end proves that they stayed plain text.
  const fs::path canary = dir.path() / "canary";
  // The last entry is itself a token: a path that holds "{out}" must come through unchanged, which
  // fails if the text put in for {file} is searched again when {out} is replaced.
  const std::string hostile[] = {
      "a b",
      "it's",
      "'",
      "\"x\"",
      "$(touch " + PathToUtf8(canary) + ")",
      "`touch " + PathToUtf8(canary) + "`",
      "a; touch " + PathToUtf8(canary),
      "$HOME",
      "a\nb",
      "*",
      "{out}",
  };
  for (const std::string& path : hostile) {
    // printf %s adds no newline, so the file holds exactly the word the shell passed on. The
    // redirection empties it each round, and nothing of the path before remains.
    const std::string command = ExpandSignCommand("printf %s {file} > {out}", path, PathToUtf8(seen));
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes got = ReadFile(seen);
    EXPECT_EQ(std::string(got.begin(), got.end()), path) << command;
  }
  EXPECT_FALSE(fs::exists(canary));
}

bool HaveTool(const char* name) {
  // The shell's command -v exits with 0 when it finds the tool; its output is dropped. The name
  // goes into the command unquoted, so pass only plain tool names.
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A certificate made for the test, and the osslsigncode commands that use it.
class Signing : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture need no
    // check of their own.
    if (std::string(INSTKIT_STUB).empty()) GTEST_SKIP() << "no cross-built stub in this build";
    if (!HaveTool("openssl") || !HaveTool("osslsigncode"))
      GTEST_SKIP() << "openssl or osslsigncode is missing: the signing round trip is not tested "
                      "(scripts/deps.sh installs them)";
    const std::string d = PathToUtf8(dir_.path());
    // The certificate is self-signed, which lets the same cert.pem serve as the trusted root in
    // Verifies. -nodes leaves the key without a passphrase, so openssl does not stop to ask for
    // one. The folder stands between plain single quotes, so its path must contain none. printf
    // writes the password file without a newline at its end.
    const std::string make = "cd '" + d +
                             "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                             "-days 2 -subj /CN=instkit-test >/dev/null 2>&1 && openssl pkcs12 -export "
                             "-out cert.p12 -inkey key.pem -in cert.pem -passout pass:secret && "
                             "printf secret > pass.txt";
    // A fatal failure here ends SetUp and keeps the test body from running with a certificate that
    // was not made.
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    // Stops before -in and -out, so that each test can add the tokens in the form it wants to try.
    signer_ = "osslsigncode sign -pkcs12 '" + d + "/cert.p12' -readpass '" + d + "/pass.txt' -n instkit-test";
  }
  // True when osslsigncode finds a signature in the file that leads back to the test's
  // certificate. Both paths are quoted for the shell, because a test names its setup with
  // characters the shell would act on.
  bool Verifies(const fs::path& file) const {
    const std::string command = "osslsigncode verify -CAfile " +
                                QuoteForShell(PathToUtf8(dir_.path() / "cert.pem")) + " " +
                                QuoteForShell(PathToUtf8(file)) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  // GoogleTest builds a new fixture for each test, so each one gets its own folder, key and
  // certificate.
  TempDir dir_{"signing"};
  std::string signer_;
};

TEST_F(Signing, InPlaceAndInOutSignersBothFit) {
  const Bytes stub = ReadFile(INSTKIT_STUB);
  // The first signer writes a new file to {out}. The second has no {out}: it signs into a file
  // beside {file} and moves that over it, so the result must be read back from {file}.
  const std::string templates[] = {
      signer_ + " -in {file} -out {out} >/dev/null",
      signer_ + " -in {file} -out {file}.signed >/dev/null && mv {file}.signed {file}",
  };
  for (const std::string& t : templates) {
    const Bytes signedImage = SignExecutable(t, stub, "setup.exe");
    EXPECT_TRUE(IsSigned(signedImage)) << t;
    const fs::path file = dir_.path() / "signed.exe";
    // osslsigncode needs a file, while SignExecutable returns bytes. The stream is a temporary,
    // closed at the end of this statement, so the file is complete before Verifies reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(signedImage.data()), std::ssize(signedImage));
    EXPECT_TRUE(Verifies(file)) << t;
  }
  // The stub had no signature before, so the ones found above were added by the commands.
  EXPECT_FALSE(IsSigned(stub));
}

// A signer that fails, or claims success but signs nothing, stops the build.
TEST_F(Signing, ASignerThatFailsOrSignsNothingIsAnError) {
  const Bytes stub = ReadFile(INSTKIT_STUB);
  // The first command exits before it reaches ": {file}", which is there only to supply the token
  // the expansion requires. The second succeeds and leaves the file as it was. The last two
  // succeed too, but the file the result is to be read from is gone or was never made.
  const std::pair<std::string, std::string> cases[] = {
      {"exit 3; : {file}", "status 3"},
      {"true {file}", "without a signature"},
      {"rm {file}", "left no {file}"},
      {"true {file} {out}", "left no {out}"},
  };
  for (const auto& [command, expected] : cases) {
    // The message matters as well as the type, since it tells the user which of the four things
    // went wrong. An exception of another type is not caught here, and GoogleTest reports it as a
    // failure.
    try {
      SignExecutable(command, stub, "setup.exe");
      ADD_FAILURE() << command << " was taken for a signer";
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

// build --sign gives a setup that osslsigncode accepts and that list, verify and extract
// still read; built again with the signed setup as its stub, the old signature is dropped.
TEST_F(Signing, SignedSetupRoundTrip) {
  // The apostrophe, the spaces and the $(x) would break or change a command line that took this
  // path unquoted.
  const fs::path setup = dir_.path() / "my setup's $(x).exe";
  const std::string demo = PathToUtf8(fs::path(INSTKIT_DEMO_DIR) / "demo.toml");
  const RunResult build = Instkit({"build", demo, "-o", PathToUtf8(setup), "--stub", INSTKIT_STUB, "--uninstaller", INSTKIT_STUB, "--sign",
                                   signer_ + " -in {file} -out {out} >/dev/null"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_TRUE(Verifies(setup));
  // Read after signing, so the digest compared with the JSON report below is that of the file as
  // it would be handed out, signature included.
  const Bytes image = ReadFile(setup);
  EXPECT_TRUE(IsSigned(image));

  EXPECT_EQ(Instkit({"verify", PathToUtf8(setup)}).status, 0);
  EXPECT_EQ(Instkit({"list", PathToUtf8(setup)}).status, 0);
  const RunResult extract = Instkit({"extract", PathToUtf8(setup), "-o", PathToUtf8(dir_.path() / "x")});
  EXPECT_EQ(extract.status, 0) << extract.err;
  const RunResult json = Instkit({"verify", "--json", PathToUtf8(setup)});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"sha256\":\"" + Sha256Hex(image) + "\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"signed\":true"), std::string::npos) << json.out;

  const fs::path again = dir_.path() / "again.exe";
  // The signed setup now takes the place of the stub, and no --sign is given: the old signature
  // does not cover the new content, so the output must carry none.
  const RunResult rebuild = Instkit({"build", demo, "-o", PathToUtf8(again), "--stub", PathToUtf8(setup), "--uninstaller", INSTKIT_STUB});
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  // Dropping the signature is told on the error stream although the build succeeds with status 0.
  EXPECT_NE(rebuild.err.find("is signed: its signature is dropped"), std::string::npos) << rebuild.err;
  const Bytes rebuilt = ReadFile(again);
  EXPECT_FALSE(IsSigned(rebuilt));
  // Built without --sign, its uninstaller is not signed: the package is the one an
  // unsigned build of the original stub holds.
  const fs::path plain = dir_.path() / "plain.exe";
  ASSERT_EQ(Instkit({"build", demo, "-o", PathToUtf8(plain), "--stub", INSTKIT_STUB, "--uninstaller", INSTKIT_STUB})
                .status,
            0);
  EXPECT_EQ(FindInstallData(rebuilt), FindInstallData(ReadFile(plain)));
  EXPECT_EQ(Instkit({"verify", PathToUtf8(again)}).status, 0);
}

// With [uninstall], the uninstaller is signed before it goes into the package, after its
// resources are set: the copy extract takes out carries a signature osslsigncode accepts,
// and the size the package records (and EstimatedSize counts) is the signed one.
TEST_F(Signing, TheUninstallerInsideIsSignedToo) {
  testing_files::WriteFile(dir_.path() / "p" / "a.txt", "alpha");
  // The source "a.txt" is found beside the manifest. log_folder "app" is where the uninstaller
  // ends up, and scope "user" decides the execution level checked below.
  testing_files::WriteFile(dir_.path() / "p" / "m.toml",
                           "title = \"Acme\"\nlog_folder = \"app\"\n[[file]]\nsource = \"a.txt\"\n"
                           "[uninstall]\nid = \"Acme\"\nscope = \"user\"\nversion = \"1.0\"\npublisher = \"Acme\"\n");
  const fs::path setup = dir_.path() / "setup.exe";
  const RunResult build =
      Instkit({"build", PathToUtf8(dir_.path() / "p" / "m.toml"), "-o", PathToUtf8(setup), "--stub", INSTKIT_STUB,
               "--uninstaller", INSTKIT_STUB, "--sign", signer_ + " -in {file} -out {out} >/dev/null"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_NE(build.out.find("signed uninstall.exe with the --sign command\n"), std::string::npos) << build.out;
  EXPECT_TRUE(Verifies(setup));
  const RunResult extract = Instkit({"extract", PathToUtf8(setup), "-o", PathToUtf8(dir_.path() / "x")});
  ASSERT_EQ(extract.status, 0) << extract.err;
  const fs::path uninstaller = dir_.path() / "x" / "app" / "uninstall.exe";
  // A change to the resources after signing would alter bytes the signature covers, so a valid
  // signature together with the right execution level shows that the order was kept.
  EXPECT_TRUE(Verifies(uninstaller));
  const Bytes program = ReadFile(uninstaller);
  // A product for one user needs no administrator rights; the demo, installed for the machine,
  // asks for them in the JSON test below.
  EXPECT_EQ(RequestedExecutionLevel(program), "asInvoker");
  const RunResult list = Instkit({"list", PathToUtf8(setup)});
  EXPECT_NE(list.out.find("#1 app\\uninstall.exe  " + std::to_string(program.size()) + " bytes"), std::string::npos)
      << list.out;
  // The 5 bytes of "alpha" plus the signed uninstaller, rounded up to whole kilobytes: with a
  // program of 2048 bytes, (5 + 2048 + 1023) / 1024 gives 3.
  const auto kilobytes = (5 + program.size() + 1023) / 1024;
  EXPECT_NE(list.out.find("\"EstimatedSize\" = number " + std::to_string(kilobytes)), std::string::npos) << list.out;
}
#endif

// list --json and verify --json: one object on out, for a sound setup, a bare package,
// and each kind of failure with the exit code of the plain command.
TEST(JsonReport, ObjectsForSoundAndFailingInputs) {
  // This test does not use the Signing fixture, so it checks for the stub itself; it needs neither
  // openssl nor osslsigncode.
  if (std::string(INSTKIT_STUB).empty()) GTEST_SKIP() << "no cross-built stub in this build";
  TempDir dir("json");
  const std::string demo = PathToUtf8(fs::path(INSTKIT_DEMO_DIR) / "demo.toml");
  const std::string setup = PathToUtf8(dir.path() / "setup.exe");
  const std::string package = PathToUtf8(dir.path() / "demo.pkg");
  // Runs a command with an empty list of stub folders, so a stub can come only from the options
  // given, and returns status, output and error text.
  auto run = [](std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = RunInstkit(args, out, err, {});
    return std::tuple{status, out.str(), err.str()};
  };
  ASSERT_EQ(std::get<0>(run({"build", demo, "-o", setup, "--stub", INSTKIT_STUB, "--uninstaller", INSTKIT_STUB})), 0);
  // A bare package is built without --stub, since no program is put around it; the uninstaller is
  // still needed, as it lies inside the package.
  ASSERT_EQ(std::get<0>(run({"build", demo, "-o", package, "--package-only", "--uninstaller", INSTKIT_STUB})), 0);

  // The demo's files and the uninstaller it ships, as packed (with the demo's icon).
  ASSERT_EQ(std::get<0>(run({"extract", setup, "-o", PathToUtf8(dir.path() / "x")})), 0);
  // 408 bytes is the sum of the demo's other files and has to follow them when they change. The
  // uninstaller's size is taken from the extracted copy, because its resources make it differ from
  // INSTKIT_STUB.
  const auto total = 408 + fs::file_size(dir.path() / "x" / "app" / "uninstall.exe");
  // Both commands must give the same parts for a sound setup. --json follows the file here and
  // precedes it further down, so both orders are covered.
  for (const char* command : {"list", "verify"}) {
    const auto [status, out, err] = run({command, setup, "--json"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
    // Parts of the object rather than the whole of it, so members between them may change. The
    // path goes through JsonQuoted because a Windows path has backslashes that JSON must escape.
    const std::string expected[] = {
        "{\"file\":" + JsonQuoted(setup) +
            ",\"kind\":\"setup\",\"size\":" + std::to_string(fs::file_size(setup)) + ",\"sha256\":\"" +
            Sha256Hex(ReadFile(setup)) + "\",\"ok\":true,",
        R"("header":{"title":"instkit Demo","default_folder":"C:\\Program Files\\instkit Demo","show_user_data":true,)",
        R"("counts":{"folders":6,"files":7,"keys":5,"values":18,"shortcuts":3},"total_size":)" + std::to_string(total) +
            R"(,"uninstall_log":true,"uninstall":{"id":"instkit.Demo","scope":"machine","display_name":"instkit Demo",)" +
            R"("version":"1.0.0","publisher":"instkit Demo Vendor"},)",
        // A product installed in Program Files asks for administrator rights.
        R"("signed":false,"execution_level":"requireAdministrator","silent_install":{"switches":{"silent":"/S",)",
    };
    for (const std::string& part : expected)
      EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    EXPECT_EQ(out.back(), '\n');
    // The first newline is also the last character, so the report is a single line that a script
    // can read in one go.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
  }
  {
    const auto [status, out, err] = run({"verify", "--json", package});
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("\"kind\":\"package\""), std::string::npos) << out;
    EXPECT_EQ(out.find("silent_install"), std::string::npos) << out;  // a package has no switches
    EXPECT_EQ(out.find("execution_level"), std::string::npos) << out;
  }

  // A damaged package, a file that is neither, a missing file and a usage mistake.
  Bytes damaged = ReadFile(package);
  // Half of the package keeps its start but loses the rest, so it fails as a damaged package and
  // not as an unknown file.
  damaged.resize(damaged.size() / 2);
  const std::string cut = PathToUtf8(dir.path() / "cut.pkg");
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(damaged.data()), std::ssize(damaged));
#ifdef _WIN32
  const std::string text = PathToUtf8(dir.path() / "notes 1.txt");  // Windows takes no " in a name
#else
  // The quotation marks in the name must be escaped both in the "file" member and inside the error
  // message.
  const std::string text = PathToUtf8(dir.path() / "notes \"1\".txt");
#endif
  std::ofstream(text) << "hello";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string prefix;  // the object's start
  };
  // Status 1 stands for an input that fails and 2 for a usage mistake, whose object has no "file"
  // member even when a file was named. Several prefixes stop inside the message because its end is
  // not fixed here; for the text file, substr takes off the closing quote that JsonQuoted adds.
  const Case cases[] = {
      {{"verify", "--json", cut}, 1, "{\"file\":" + JsonQuoted(cut) + ",\"ok\":false,\"error\":\""},
      {{"list", "--json", text},
       1,
       "{\"file\":" + JsonQuoted(text) + ",\"ok\":false,\"error\":" +
           JsonQuoted(text + ": neither").substr(0, JsonQuoted(text + ": neither").size() - 1)},
      {{"verify", "--json", text + ".none"},
       1,
       "{\"file\":" + JsonQuoted(text + ".none") + ",\"ok\":false,\"error\":\"cannot read"},
      {{"verify", "--json"}, 2, R"({"ok":false,"error":"verify takes exactly one input file"})"},
      {{"verify", "--json", setup, "--bogus"}, 2, R"({"ok":false,"error":"unknown option --bogus"})"},
  };
  for (const Case& c : cases) {
    const auto [status, out, err] = run(c.args);
    EXPECT_EQ(status, c.status) << c.prefix;
    // rfind with position 0 looks only at the start of the text, so this asks whether the output
    // begins with the prefix.
    EXPECT_EQ(out.rfind(c.prefix, 0), 0u) << out;
    // With --json the error belongs in the object alone; a caller that reads only the output
    // misses nothing.
    EXPECT_EQ(err, "") << err;
  }
  const auto [status, out, err] = run({"verify", "--json", cut});
  // The place of the damage is a member of its own; only its presence is checked, as its value
  // depends on where the package was cut.
  EXPECT_NE(out.find("\"offset\":"), std::string::npos) << out;
}

}  // namespace
}  // namespace instkit::builder
