#include "builder/pe/pe_resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/little_endian.h"
#include "test_files.h"

namespace instkit::builder {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Payload(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

Resource InstallData(Bytes data) {
  return Resource{MakeId(kRtRcData), MakeName(u"InstallData"), 0, 0, std::move(data)};
}

class PeResources : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()).empty()) GTEST_SKIP() << "no cross-built stub in this build";
    stub_ = testing_files::ReadFile(GetParam());
  }
  Bytes stub_;
};

// A stub passed through with nothing changed comes out byte-identical, and so does a
// result of the writer passed through again.
TEST_P(PeResources, UnchangedResourcesGiveIdenticalBytes) {
  EXPECT_EQ(WriteResources(stub_, ReadResources(stub_)), stub_);
  ResourceList list = ReadResources(stub_);
  list.push_back(InstallData(Payload(3000, 1)));
  const Bytes once = WriteResources(stub_, list);
  EXPECT_EQ(WriteResources(once, ReadResources(once)), once);
  EXPECT_EQ(WriteResources(once, list), once);
}

// Adding a resource keeps every other resource and every byte after the headers; the
// headers describe the new section and carry the right checksum.
TEST_P(PeResources, AddingKeepsEverythingElseAndFixesHeaders) {
  const PeLayout before = ParsePe(stub_);
  ResourceList list = ReadResources(stub_);
  const ResourceList original = list;
  list.push_back(InstallData(Payload(70000, 3)));
  const Bytes out = WriteResources(stub_, list);

  const PeLayout after = ParsePe(out);
  ASSERT_EQ(after.sections.size(), before.sections.size() + 1);
  for (std::size_t i = 0; i < before.sections.size(); ++i) {
    EXPECT_EQ(after.sections[i].virtualAddress, before.sections[i].virtualAddress);
    EXPECT_EQ(after.sections[i].rawPointer, before.sections[i].rawPointer);
    EXPECT_EQ(after.sections[i].rawSize, before.sections[i].rawSize);
  }
  const PeSection& added = after.sections.back();
  EXPECT_EQ(added.name, ".rsrc");
  EXPECT_EQ(added.virtualAddress % after.sectionAlignment, 0u);
  EXPECT_GE(added.virtualAddress, before.sizeOfImage);
  EXPECT_EQ(added.rawPointer % after.fileAlignment, 0u);
  EXPECT_EQ(after.resourceRva, added.virtualAddress);
  EXPECT_EQ(after.resourceSize, added.virtualSize);
  EXPECT_EQ(after.sizeOfImage % after.sectionAlignment, 0u);
  EXPECT_GE(after.sizeOfImage, added.virtualAddress + added.virtualSize);
  EXPECT_EQ(after.checksum, PeChecksum(out));

  // The new section's bytes follow the other sections' bytes, which are all where they
  // were, on the next page of the file (zeros between); a symbol table that followed
  // them moved behind the new section, unchanged.
  std::uint32_t sectionsEnd = 0;
  for (const PeSection& s : before.sections) sectionsEnd = std::max(sectionsEnd, s.rawPointer + s.rawSize);
  EXPECT_EQ(added.rawPointer, (sectionsEnd + 4095) / 4096 * 4096);
  EXPECT_TRUE(std::equal(stub_.begin() + before.sizeOfHeaders, stub_.begin() + sectionsEnd,
                         out.begin() + before.sizeOfHeaders));
  EXPECT_TRUE(
      std::all_of(out.begin() + sectionsEnd, out.begin() + added.rawPointer, [](auto b) { return b == 0; }));
  const std::size_t tail = stub_.size() - sectionsEnd;
  ASSERT_EQ(out.size(), added.rawPointer + added.rawSize + tail);
  EXPECT_TRUE(
      std::equal(stub_.begin() + sectionsEnd, stub_.end(), out.begin() + added.rawPointer + added.rawSize));
  if (tail > 0) {
    EXPECT_EQ(before.symbolTableOffset, sectionsEnd);
    EXPECT_EQ(after.symbolTableOffset, added.rawPointer + added.rawSize);
  }
  // The resource section left behind gives up its name.
  for (std::size_t i = 0; i < before.sections.size(); ++i) {
    EXPECT_EQ(after.sections[i].name,
              before.sections[i].name == ".rsrc" ? ".oldrsrc" : before.sections[i].name);
  }

  ResourceList expected = original;
  expected.push_back(InstallData(Payload(70000, 3)));
  ResourceList read = ReadResources(out);
  EXPECT_EQ(read.size(), expected.size());
  for (const Resource& r : expected) {
    const Resource* got = FindResource(read, r.type, r.name);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->data, r.data);
    EXPECT_EQ(got->language, r.language);
    EXPECT_EQ(got->codePage, r.codePage);
  }
}

// Replacing the resource again rewrites the section the writer added (it is last)
// instead of adding one more; a smaller package makes a smaller file.
TEST_P(PeResources, ReplacingRewritesTheLastSection) {
  ResourceList list = ReadResources(stub_);
  SetResource(list, MakeId(kRtRcData), MakeName(u"INSTALLDATA"), 0, Payload(50000, 5));
  const Bytes first = WriteResources(stub_, list);
  SetResource(list, MakeId(kRtRcData), MakeName(u"installdata"), 0, Payload(100, 9));
  const Bytes second = WriteResources(first, list);
  EXPECT_EQ(ParsePe(second).sections.size(), ParsePe(first).sections.size());
  EXPECT_LT(second.size(), first.size());
  const ResourceList read = ReadResources(second);
  ASSERT_NE(FindResource(read, MakeId(kRtRcData), MakeName(u"InstallData")), nullptr);
  EXPECT_EQ(FindResource(read, MakeId(kRtRcData), MakeName(u"InstallData"))->data, Payload(100, 9));
  EXPECT_EQ(read.size(), list.size());
  EXPECT_EQ(ParsePe(second).checksum, PeChecksum(second));
}

INSTANTIATE_TEST_SUITE_P(Stubs, PeResources, ::testing::Values(INSTKIT_STUB, INSTKIT_STUB_PLAIN),
                         [](const auto& info) { return info.index == 0 ? "WithResources" : "Plain"; });

TEST(PeResourcesStub, ReadsWhatTheResourceCompilerWrote) {
  if (std::string(INSTKIT_STUB).empty()) GTEST_SKIP() << "no cross-built stub in this build";
  const ResourceList list = ReadResources(testing_files::ReadFile(INSTKIT_STUB));
  const Resource* group = FindResource(list, MakeId(kRtGroupIcon), MakeName(u"mainicon"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->data.size(), 6u + 14u * 2);                    // the test icon holds two images
  EXPECT_NE(FindResource(list, MakeId(24), MakeId(1)), nullptr);  // the manifest
  EXPECT_NE(FindResource(list, MakeId(16), MakeId(1)), nullptr);  // the version block
  EXPECT_NE(FindResource(list, MakeId(kRtIcon), MakeId(1)), nullptr);
  EXPECT_NE(FindResource(list, MakeId(kRtIcon), MakeId(2)), nullptr);
}

// Hand-made icon file: n images of the given sizes.
Bytes MakeIco(const std::vector<std::size_t>& sizes) {
  Bytes ico = {0, 0, 1, 0, static_cast<std::uint8_t>(sizes.size()), 0};
  std::size_t offset = 6 + 16 * sizes.size();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Bytes entry = {static_cast<std::uint8_t>(16 * (i + 1)),
                   static_cast<std::uint8_t>(16 * (i + 1)),
                   0,
                   0,
                   1,
                   0,
                   32,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0};
    SetU32(entry, 8, static_cast<std::uint32_t>(sizes[i]));
    SetU32(entry, 12, static_cast<std::uint32_t>(offset));
    ico.insert(ico.end(), entry.begin(), entry.end());
    offset += sizes[i];
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const Bytes image = Payload(sizes[i], static_cast<std::uint8_t>(i + 40));
    ico.insert(ico.end(), image.begin(), image.end());
  }
  return ico;
}

TEST(IconGroup, ReplacesTheGroupAndOnlyItsOwnImages) {
  ResourceList list;
  // An old MAINICON with images 1 and 2, and another group that shares image 2.
  SetIconGroup(list, MakeName(u"MAINICON"), MakeIco({40, 50}));
  SetIconGroup(list, MakeName(u"OTHER"), MakeIco({60}));
  for (Resource& r : list) r.language = r.name == MakeName(u"OTHER") ? 0 : 0x409;
  auto& other =
      *std::find_if(list.begin(), list.end(), [](const Resource& r) { return r.name == MakeName(u"OTHER"); });
  other.data[6 + 12] = 2;  // OTHER now lists image 2 instead of its own image 3

  const Bytes ico = MakeIco({100, 200, 300});
  SetIconGroup(list, MakeName(u"MainIcon"), ico);

  const Resource* group = FindResource(list, MakeId(kRtGroupIcon), MakeName(u"MAINICON"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->language, 0x409);  // the language of the group it replaced
  ASSERT_EQ(group->data.size(), 6u + 14u * 3);
  EXPECT_EQ(group->data[4], 3);
  std::vector<std::uint16_t> ids;
  for (int i = 0; i < 3; ++i) {
    const std::size_t e = 6 + 14 * i;
    // Directory entry copied from the icon file (width, height ... size), then the number.
    EXPECT_TRUE(std::equal(group->data.begin() + e, group->data.begin() + e + 12, ico.begin() + 6 + 16 * i));
    ids.push_back(static_cast<std::uint16_t>(group->data[e + 12] | (group->data[e + 13] << 8)));
  }
  // Image 1 was MAINICON's alone and is gone; 2 is kept for OTHER; 3 is unused by
  // any group now but was not MAINICON's, so it stays. New images take 1, 4, 5.
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 4, 5}));
  ASSERT_NE(FindResource(list, MakeId(kRtIcon), MakeId(2)), nullptr);
  EXPECT_EQ(FindResource(list, MakeId(kRtIcon), MakeId(2))->data, Payload(50, 41));
  EXPECT_EQ(FindResource(list, MakeId(kRtIcon), MakeId(1))->data, Payload(100, 40));
  EXPECT_EQ(FindResource(list, MakeId(kRtIcon), MakeId(5))->data, Payload(300, 42));
  EXPECT_EQ(
      std::count_if(list.begin(), list.end(), [](const Resource& r) { return r.type == MakeId(kRtIcon); }),
      5);
}

TEST(IconGroup, RefusesWhatIsNotAnIcon) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"cursor type", {0, 0, 2, 0, 1, 0}},
      {"no image", {0, 0, 1, 0, 0, 0}},
      {"directory cut short", {0, 0, 1, 0, 2, 0, 16, 16, 0, 0}},
      {"image outside the file",
       [] {
         Bytes b = MakeIco({10});
         b.resize(b.size() - 1);
         return b;
       }()},
  };
  for (const auto& [what, ico] : cases) {
    ResourceList list;
    EXPECT_THROW(SetIconGroup(list, MakeName(u"MAINICON"), ico), PeError) << what;
    EXPECT_TRUE(list.empty()) << what;
  }
}

// A signer appends its certificate table to the file and names it in the security
// directory. Reading is not disturbed by it; writing drops it, since it would no longer
// match, and gives what the unsigned image gives.
TEST_P(PeResources, SignedImageIsReadAndLosesItsSignatureWhenWritten) {
  const PeLayout layout = ParsePe(stub_);
  const std::size_t security = layout.optionalOffset + pe::DirectoryAt(pe::kDirSecurity);
  Bytes signedImage = stub_;
  signedImage.resize(AlignUp(signedImage.size(), 8), 0);
  const auto tableAt = static_cast<std::uint32_t>(signedImage.size());
  const Bytes table = Payload(40, 9);
  signedImage.insert(signedImage.end(), table.begin(), table.end());
  SetU32(signedImage, security + pe::kDirectoryAddress, tableAt);
  SetU32(signedImage, security + pe::kDirectorySize, static_cast<std::uint32_t>(table.size()));

  EXPECT_EQ(ReadResources(signedImage), ReadResources(stub_));
  Bytes unsignedImage = stub_;
  unsignedImage.resize(tableAt, 0);
  SetU32(unsignedImage, layout.optionalOffset + pe::kOptCheckSum, PeChecksum(unsignedImage));
  EXPECT_EQ(DropSignature(signedImage), unsignedImage);
  EXPECT_EQ(DropSignature(unsignedImage), unsignedImage);

  const ResourceList list = {InstallData(Payload(5000, 2))};
  const Bytes written = WriteResources(signedImage, list);
  EXPECT_EQ(written, WriteResources(unsignedImage, list));
  EXPECT_EQ(ParsePe(written).certificateSize, 0u);
  // Nothing changed: the signed image stays as it is, signature and all.
  EXPECT_EQ(WriteResources(signedImage, ReadResources(signedImage)), signedImage);

  // Bytes after the table would be lost by cutting it off: refused.
  Bytes followed = signedImage;
  followed.push_back(1);
  EXPECT_THROW(DropSignature(followed), PeError);
}

// Files the writer must refuse, each with a message, rather than damage.
TEST(PeResourcesRefusal, NamesWhatItDoesNotUnderstand) {
  if (std::string(INSTKIT_STUB_PLAIN).empty()) GTEST_SKIP() << "no cross-built stub in this build";
  const Bytes stub = testing_files::ReadFile(INSTKIT_STUB_PLAIN);
  const std::uint32_t peAt = GetU32(stub, pe::kNewHeaderPointer);
  const std::size_t coff = peAt + pe::kSignatureSize;
  const std::size_t optional = coff + pe::kCoffHeaderSize;
  const std::size_t security = optional + pe::DirectoryAt(pe::kDirSecurity);
  const std::size_t firstSection = optional + GetU16(stub, coff + pe::kCoffOptionalHeaderSize);
  struct Case {
    const char* expected;  // part of the message
    std::function<void(Bytes&)> spoil;
  };
  const std::vector<Case> cases = {
      {"no MZ header", [](Bytes& b) { b[0] = 'X'; }},
      {"no PE signature", [&](Bytes& b) { b[peAt] = 'X'; }},
      {"not an x64", [&](Bytes& b) { SetU16(b, coff + pe::kCoffMachine, 0x014C); }},
      {"not a PE32+", [&](Bytes& b) { SetU16(b, optional + pe::kOptMagic, 0x10B); }},
      {"cut short", [](Bytes& b) { b.resize(0x100); }},
      {"certificate table is not at the end",
       [&](Bytes& b) {
         SetU32(b, security + pe::kDirectoryAddress, 0x1000), SetU32(b, security + pe::kDirectorySize, 16);
       }},
      {"outside every section",
       [&](Bytes& b) { SetU32(b, optional + pe::DirectoryAt(pe::kDirResource), 0x7FFFF000); }},
      // Sizes that would make the copy gigabytes long (found by fuzzing).
      {"cut short inside the headers",
       [&](Bytes& b) { SetU32(b, optional + pe::kOptSizeOfHeaders, 0x70000000); }},
      {"unusual section or file alignment",
       [&](Bytes& b) {
         SetU32(b, optional + pe::kOptFileAlignment, 0x80000000),
             SetU32(b, optional + pe::kOptSectionAlignment, 0x80000000);
       }},
      // A new section placed after it would overlap its last page (found by fuzzing).
      {"not a multiple of the section alignment",
       [&](Bytes& b) {
         const std::size_t at = firstSection + pe::kSectionVirtualAddress;
         SetU32(b, at, GetU32(b, at) + 0x4D);
       }},
  };
  ResourceList list = {InstallData(Payload(10, 0))};
  for (const auto& c : cases) {
    Bytes spoilt = stub;
    c.spoil(spoilt);
    try {
      WriteResources(spoilt, list);
      ADD_FAILURE() << "accepted a file that is " << c.expected;
    } catch (const PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

// The new section goes after the headers and after every section. An image whose
// section table holds only empty entries (address 0, no size; found by fuzzing) once
// got its directory at address 0, where no reader looks for one.
TEST(PeResources, NewSectionFollowsTheHeadersAndEverySection) {
  if (std::string(INSTKIT_STUB_PLAIN).empty()) GTEST_SKIP() << "no cross-built stub in this build";
  Bytes stub = testing_files::ReadFile(INSTKIT_STUB_PLAIN);
  const PeLayout layout = ParsePe(stub);
  for (std::uint32_t i = 0; i < layout.sections.size(); ++i) {
    const std::size_t at = layout.SectionHeaderAt(i);
    for (const std::uint32_t field :
         {pe::kSectionVirtualSize, pe::kSectionVirtualAddress, pe::kSectionRawSize}) {
      SetU32(stub, at + field, 0);
    }
  }
  const ResourceList list = {InstallData(Payload(5000, 9))};
  const Bytes out = WriteResources(stub, list);
  EXPECT_EQ(ReadResources(out), list);
  EXPECT_GE(ParsePe(out).sections.back().virtualAddress, layout.sizeOfHeaders);
}

// A resource directory whose subdirectory points back at the root must not send the
// reader round in circles.
TEST(PeResourcesRefusal, DirectoryLoop) {
  if (std::string(INSTKIT_STUB_PLAIN).empty()) GTEST_SKIP() << "no cross-built stub in this build";
  Bytes image = WriteResources(testing_files::ReadFile(INSTKIT_STUB_PLAIN), {InstallData(Payload(10, 0))});
  const PeLayout layout = ParsePe(image);
  const std::size_t root = layout.sections.back().rawPointer;
  // Root entry 0 (type RCDATA) -> its name directory; make the type directory's
  // first entry point back at the root.
  constexpr std::size_t kFirstTarget = pe::kResDirHeaderSize + pe::kResEntryTarget;
  const std::uint32_t typeDir = GetU32(image, root + kFirstTarget) & ~pe::kResSubdirectoryBit;
  SetU32(image, root + typeDir + kFirstTarget, pe::kResSubdirectoryBit);
  try {
    ReadResources(image);
    ADD_FAILURE() << "a looping directory was read";
  } catch (const PeError& e) {
    EXPECT_NE(std::string(e.what()).find("itself"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace instkit::builder
