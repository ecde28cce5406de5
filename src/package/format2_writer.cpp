/*
 * Builds a complete format 2 package in memory. WritePackage2 first settles which stored object
 * each file uses, then writes the header block and the tables as typed sections and compresses
 * each block on its own. The file data follows: the source writes each object once, in object
 * order, into a Chunker, which cuts the stream into fixed-size chunks and compresses several at a
 * time. The head comes last, because it holds the sizes and CRCs of all the blocks and its own
 * length depends on the chunk count. A broken limit or rule throws Failure, and nothing is
 * returned.
 */
#include "package/format2_writer.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "base/failure.h"
#include "base/little_endian.h"
#include "base/text.h"
#include "package/block_codec.h"
#include "package/block_encoder.h"
#include "package/format2_layout.h"
#include "package/registry_items.h"
#include "package/package_writer.h"
#include "package/parallel_deflate.h"
#include "package/x86_filter.h"
#include "package/shell_items_format.h"
#include "package/shortcut_names.h"
#include "records/counted_string.h"
#include "records/tables.h"

namespace instkit::package {
namespace {
using format2::SectionType;

// The limit counts UTF-16 units, not characters, so a character outside the basic plane uses two
// of them. 65,535 units pass and 65,536 throw; what only names the field in the message.
void WriteString(const std::u16string& s, OutputStream& out, const char* what) {
  if (s.size() > 0xFFFF) {
    throw Failure(std::string(what) + " is longer than 65,535 UTF-16 units: " + std::to_string(s.size()));
  }
  WriteStreamString(s, out);
}

// The stored field has 32 bits, yet the count is held to 65,535: entries name folders and keys by
// 16-bit numbers.
void WriteCount(std::size_t count, OutputStream& out, const char* what) {
  if (count > 0xFFFF) throw Failure(std::string("Too many ") + what + " for one package: " + std::to_string(count));
  WriteU32(out, static_cast<std::uint32_t>(count));
}

// Appends one section: its type, version and length, then the payload.
void AppendSection(SectionType type, const std::vector<std::uint8_t>& payload, OutputStream& out) {
  // The length field has 32 bits; without this check the cast below would cut a larger size and
  // the reader would lose its place.
  if (payload.size() > 0xFFFFFFFFu) throw Failure("A section of the package is larger than 4 GiB");
  WriteU16(out, static_cast<std::uint16_t>(type));
  WriteU16(out, format2::kSectionVersion);
  WriteU32(out, static_cast<std::uint32_t>(payload.size()));
  WriteBytes(out, payload);
}

// Fills a buffer of its own first, because the length stands before the payload and is known only
// when the payload is complete.
template <typename Fill>
void Section(SectionType type, OutputStream& out, const Fill& fill) {
  MemoryWriter payload;
  fill(payload);
  AppendSection(type, payload.Bytes(), out);
}

// Sections go out in rising order of their type number, here and in TablesBlock; a new section has
// to keep that order. Header is always present, Scope only when it differs from the default.
std::vector<std::uint8_t> HeaderBlock(const PackageHeader& header, const PackageScope& scope) {
  MemoryWriter out;
  Section(SectionType::Header, out, [&](OutputStream& s) {
    WriteString(header.title, s, "Title");
    WriteI64(s, static_cast<std::int64_t>(header.icon.size()));
    WriteBytes(s, header.icon);
    // Each slot's welcome text is followed at once by its own licence. The licence is raw bytes
    // after a 64-bit length, so the limit of WriteString does not apply to it.
    for (int slot = 0; slot < 2; ++slot) {
      WriteString(header.welcome[slot], s, "Welcome text");
      WriteI64(s, static_cast<std::int64_t>(header.license[slot].size()));
      WriteBytes(s, header.license[slot]);
    }
    WriteU8(s, header.showUserData);
    WriteString(header.defaultFolder, s, "DefaultFolder");
    WriteI64(s, header.totalSize);
  });
  // A machine-wide package without side by side, the scope of every package before scopes,
  // leaves the section out.
  if (scope != PackageScope{}) {
    Section(SectionType::Scope, out, [&](OutputStream& s) {
      WriteU8(s, static_cast<std::uint8_t>(scope.kind));
      WriteU8(s, static_cast<std::uint8_t>(scope.defaultScope));
      WriteU8(s, scope.sideBySide ? 1 : 0);
    });
  }
  // Languages and LanguageTexts are written both or neither, so a package without languages ends
  // here.
  if (header.languages.empty()) return out.Take();
  if (header.languages.size() > 0xFFFF) throw Failure("Too many languages for one package");
  Section(SectionType::Languages, out, [&](OutputStream& s) {
    // The key names are written once, ahead of the languages. A language's texts then carry
    // neither key nor count: text i belongs to name i, and a list of another length would shift
    // everything after it.
    WriteU16(s, static_cast<std::uint16_t>(lang::kTextKeyCount));
    for (const lang::KeyInfo& info : lang::Keys()) WriteString(Utf8ToUtf16(info.name), s, "A text key");
    WriteU16(s, static_cast<std::uint16_t>(header.languages.size()));
    for (const PackageLanguage& language : header.languages) {
      const lang::Catalog& catalog = language.catalog;
      if (const auto fault = lang::CatalogFault(catalog)) throw Failure(*fault);
      WriteString(Utf8ToUtf16(catalog.code), s, "A language code");
      WriteString(catalog.nativeName, s, "A language's name");
      WriteU8(s, catalog.rightToLeft ? 1 : 0);
      WriteU16(s, catalog.languageId);
      for (const std::u16string& text : catalog.texts) WriteString(text, s, "A language's text");
    }
  });
  Section(SectionType::LanguageTexts, out, [&](OutputStream& s) {
    // No language code is repeated here. An entry belongs to the language at the same place in the
    // Languages section, so both loops must walk the same list in the same order.
    WriteU16(s, static_cast<std::uint16_t>(header.languages.size()));
    for (const PackageLanguage& language : header.languages) {
      WriteString(language.welcome, s, "Welcome text");
      WriteI64(s, static_cast<std::int64_t>(language.license.size()));
      WriteBytes(s, language.license);
    }
  });
  return out.Take();
}

// fileObject must hold one entry per file, as ObjectsOf leaves it. The sections from Folders to
// Shortcuts are written even with a count of 0; the later ones only when there is something to
// say.
std::vector<std::uint8_t> TablesBlock(const PackageBody& body, const std::vector<std::uint64_t>& objectSizes,
                                      const std::vector<std::uint32_t>& fileObject) {
  MemoryWriter out;
  Section(SectionType::Folders, out, [&](OutputStream& s) {
    WriteCount(body.folders.size(), s, "folders");
    for (const PackageFolder& f : body.folders) {
      WriteString(f.name, s, "Folder name");
      WriteU16(s, f.parent);
    }
  });
  Section(SectionType::Objects, out, [&](OutputStream& s) {
    WriteCount(objectSizes.size(), s, "stored objects");
    // Only sizes are stored, since objects lie one after the other: sizes 10, 20 and 5 put them at
    // data offsets 0, 10 and 30.
    for (const std::uint64_t size : objectSizes) WriteI64(s, static_cast<std::int64_t>(size));
  });
  Section(SectionType::Files, out, [&](OutputStream& s) {
    WriteCount(body.files.size(), s, "files");
    for (std::size_t j = 0; j < body.files.size(); ++j) {
      const PackageFile& f = body.files[j];
      WriteString(f.name, s, "File name");
      WriteU16(s, f.folder);
      WriteI64(s, f.size);
      WriteU32(s, fileObject[j]);
    }
  });
  Section(SectionType::Keys, out, [&](OutputStream& s) {
    WriteCount(body.keys.size(), s, "registry keys");
    for (const PackageKey& k : body.keys) {
      WriteString(k.name, s, "Key name");
      WriteU16(s, k.parent);
      WriteU8(s, k.removeOnUndo);
    }
  });
  Section(SectionType::Values, out, [&](OutputStream& s) {
    WriteCount(body.values.size(), s, "registry values");
    for (const PackageValue& v : body.values) {
      WriteString(v.name, s, "Value name");
      WriteU16(s, v.key);
      WriteU8(s, v.kind);
      // Nothing states the payload's length, so the kind written just before is the reader's only
      // way to know what follows. A kind without payload adds no bytes.
      switch (PayloadOf(v.kind)) {
        case ValuePayload::Text:
          WriteString(v.textData, s, "Value text");
          break;
        case ValuePayload::Number:
          WriteU32(s, v.numberData);
          break;
        case ValuePayload::TextPair:
          WriteString(v.textData, s, "Value text");
          WriteString(v.textAfter, s, "Value text");
          break;
        case ValuePayload::None:
          break;
      }
    }
  });
  Section(SectionType::Shortcuts, out, [&](OutputStream& s) {
    WriteCount(body.shortcuts.size(), s, "shortcuts");
    for (const PackageShortcut& sc : body.shortcuts) {
      for (const ShortcutVariant& v : sc.variant) {
        WriteString(v.name, s, "Shortcut name");
        WriteU8(s, v.targetIsFile);
        WriteU16(s, v.target);
      }
      WriteU16(s, sc.folder);
    }
  });
  if (body.logFolder) {
    // The section's presence is itself the flag; its payload is just the 16-bit folder number.
    Section(SectionType::LogFolder, out, [&](OutputStream& s) { WriteU16(s, *body.logFolder); });
  }
  const auto places = std::count_if(body.folders.begin(), body.folders.end(),
                                    [](const PackageFolder& f) { return f.place != 0; });
  if (places > 0) {
    Section(SectionType::Places, out, [&](OutputStream& s) {
      // The cast cannot cut the number: places is at most the folder count, which WriteCount has
      // already held to 65,535.
      WriteU16(s, static_cast<std::uint16_t>(places));
      for (std::size_t k = 0; k < body.folders.size(); ++k) {
        if (body.folders[k].place == 0) continue;
        // The fixed folders take the first numbers, so the package's own folder 0 is written as
        // kFixedFolderCount.
        WriteU16(s, static_cast<std::uint16_t>(k + kFixedFolderCount));
        WriteU8(s, body.folders[k].place);
      }
    });
  }
  // Each kind of registry_items.h only when the package has such items.
  const RegistryItems& items = body.items;
  // Writes the count and then the entries in list order through write(entry, s); an empty list
  // leaves no section at all, not one with a count of 0.
  const auto optional = [&](SectionType type, const auto& entries, const char* what, const auto& write) {
    if (entries.empty()) return;
    Section(type, out, [&](OutputStream& s) {
      WriteCount(entries.size(), s, what);
      for (const auto& entry : entries) write(entry, s);
    });
  };
  optional(SectionType::TypedValues, items.values, "typed values", WriteTypedValue);
  optional(SectionType::PathEntries, items.paths, "Path entries", WritePathEntry);
  optional(SectionType::FileTypes, items.fileTypes, "file types", WriteFileType);
  optional(SectionType::UrlProtocols, items.urlProtocols, "URL protocols", WriteUrlProtocol);
  // Written only when needed, so that a package of format 1's items keeps its bytes.
  const bool details = std::any_of(body.shortcuts.begin(), body.shortcuts.end(),
                                   [](const PackageShortcut& sc) { return !sc.details.IsPlain(); });
  if (details) {
    Section(SectionType::ShortcutDetails, out, [&](OutputStream& s) {
      // Once one shortcut has details, all get a record, plain ones too: records carry no shortcut
      // number and are matched by position.
      WriteCount(body.shortcuts.size(), s, "shortcuts");
      for (const PackageShortcut& sc : body.shortcuts) WriteShortcutDetails(sc.details, s);
    });
  }
  if (body.finish) {
    Section(SectionType::Finish, out, [&](OutputStream& s) { WriteFinishRun(*body.finish, s); });
  }
  const auto views = std::count_if(body.keys.begin(), body.keys.end(),
                                   [](const PackageKey& k) { return k.view32 != 0; });
  if (views > 0) {
    Section(SectionType::KeyViews, out, [&](OutputStream& s) {
      WriteCount(static_cast<std::size_t>(views), s, "key views");
      for (std::size_t k = 0; k < body.keys.size(); ++k) {
        // Unlike the shortcut details, this lists only the keys concerned, by number, with the
        // root keys counted first. If keys 1 and 3 of four are marked, the count is 2 and the
        // entries are 1 and 3, each plus kRootKeyCount.
        if (body.keys[k].view32 != 0) WriteU16(s, static_cast<std::uint16_t>(k + kRootKeyCount));
      }
    });
  }
  if (HasShortcutNames(body.shortcuts)) {
    Section(SectionType::ShortcutNames, out, [&](OutputStream& s) { WriteShortcutNames(body.shortcuts, s); });
  }
  return out.Take();
}

// Each file's object by the rules of WritePackage2; returns the objects' sizes.
std::vector<std::uint64_t> ObjectsOf(const PackageBody& body, std::vector<std::uint32_t>& fileObject) {
  std::vector<std::uint64_t> sizes;
  // Without a list no data is shared: each file with data gets its own object, and fileObject is
  // filled in for the caller. File sizes 5, 0, 7 give objects 0, kNoObject, 1.
  if (fileObject.empty()) {
    for (const PackageFile& f : body.files) {
      fileObject.push_back(f.size > 0 ? static_cast<std::uint32_t>(sizes.size()) : kNoObject);
      if (f.size > 0) sizes.push_back(static_cast<std::uint64_t>(f.size));
    }
    return sizes;
  }
  if (fileObject.size() != body.files.size()) {
    throw Failure("The object list names " + std::to_string(fileObject.size()) + " files, the package has " +
                  std::to_string(body.files.size()));
  }
  // New object numbers must appear as 0, 1, 2 and so on, which makes object order the order of
  // first use; WritePackage2's data loop relies on it. Sizes 5, 0, 5, 7 with objects 0, kNoObject,
  // 0, 1 pass and give object sizes 5 and 7.
  for (std::size_t j = 0; j < body.files.size(); ++j) {
    const PackageFile& f = body.files[j];
    const std::uint32_t o = fileObject[j];
    const std::string file = "File " + std::to_string(j);
    if (f.size <= 0) {
      if (o != kNoObject) throw Failure(file + " has no data but an object");
    } else if (o == sizes.size()) {
      sizes.push_back(static_cast<std::uint64_t>(f.size));
    } else if (o > sizes.size()) {
      // A file that has data but is given kNoObject ends here too, as 0xFFFFFFFF is above the next
      // free number.
      throw Failure(file + " uses object " + std::to_string(o) + " before object " + std::to_string(sizes.size()));
    } else if (sizes[o] != static_cast<std::uint64_t>(f.size)) {
      // Only sizes are compared. The bytes of a sharing file are never requested, so the caller
      // answers for the contents being equal.
      throw Failure(file + " shares object " + std::to_string(o) + " but its size differs");
    }
  }
  return sizes;
}

struct Compressed {
  // bytes and storedCrc describe what goes into the package, size and crc the data before
  // compression and, for a chunk, before the filter.
  std::vector<std::uint8_t> bytes;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t storedCrc = 0;
};

Compressed CompressBlock(const BlockEncoder& encoder, std::span<const std::uint8_t> input) {
  Compressed c;
  c.bytes = encoder.Encode(input);
  if (c.bytes.size() > 0xFFFFFFFFu) throw Failure("A compressed block is larger than 4 GiB");
  // The cast loses nothing: the header block and tables are held to 64 MiB and a chunk to 256 MiB
  // before they get here.
  c.size = static_cast<std::uint32_t>(input.size());
  c.crc = Crc32(input);
  c.storedCrc = Crc32(c.bytes);
  return c;
}

// A chunk: its CRC is of the data as given, its compressed bytes of the data filtered
// (in place: the chunk's buffer is not used again).
Compressed CompressChunk(const BlockEncoder& encoder, DataFilter filter, std::vector<std::uint8_t>& data) {
  // Must be taken before the filter, which overwrites data.
  const std::uint32_t crc = Crc32(data);
  if (filter == DataFilter::X86) X86FilterEncode(data);
  Compressed c = CompressBlock(encoder, data);
  // CompressBlock took its CRC over the filtered bytes, but the reader checks after undoing the
  // filter, so the earlier value replaces it.
  c.crc = crc;
  return c;
}

// Takes the data as the sources write it, cuts it into chunks and compresses them,
// `threads` at a time; the chunks come out in order whatever the number of threads.
class Chunker final : public OutputStream {
 public:
  // A thread count of 0 becomes 1; otherwise Cut would never find waiting_ at the limit and all
  // chunks would pile up until Finish. The encoder is kept by reference and must outlive the
  // Chunker.
  Chunker(const BlockEncoder& encoder, DataFilter filter, std::uint32_t chunkSize, unsigned threads)
      : encoder_(encoder), filter_(filter), chunkSize_(chunkSize), threads_(std::max(1u, threads)) {}

  // Chunk borders ignore where writes and files end. With a chunk size of 4, writes of 3 and 6
  // bytes cut two full chunks and leave 1 byte in current_ for Finish.
  void Write(const std::uint8_t* src, std::size_t n) override {
    while (n > 0) {
      const std::size_t take = std::min<std::size_t>(n, chunkSize_ - current_.size());
      current_.insert(current_.end(), src, src + take);
      src += take;
      n -= take;
      if (current_.size() == chunkSize_) Cut();
    }
  }

  // Cuts the short last chunk and compresses what still waits; with no data at all the list is
  // empty. It moves the results out, so call it once, after the last Write.
  std::vector<Compressed> Finish() {
    if (!current_.empty()) Cut();
    CompressWaiting();
    return std::move(done_);
  }

 private:
  void Cut() {
    waiting_.push_back(std::move(current_));
    // A moved-from vector has no promised content, so it is reset before the next chunk fills it.
    current_ = {};
    // Limits the uncompressed data held to about one chunk per thread; Write blocks while the
    // batch is compressed.
    if (waiting_.size() == threads_) CompressWaiting();
  }

  void CompressWaiting() {
    // Sized up front so that each worker fills only its own slot, without a lock, and the chunk
    // order does not depend on which worker ends first.
    std::vector<Compressed> out(waiting_.size());
    if (waiting_.size() == 1) {
      out[0] = CompressChunk(encoder_, filter_, waiting_[0]);
    } else {
      std::vector<std::exception_ptr> errors(waiting_.size());
      std::vector<std::thread> workers;
      for (std::size_t i = 0; i < waiting_.size(); ++i) {
        workers.emplace_back([&, i] {
          try {
            // All workers share one encoder, so its Encode must allow calls from several threads
            // at once.
            out[i] = CompressChunk(encoder_, filter_, waiting_[i]);
          } catch (...) {
            // An exception leaving a thread's function would end the process, so it is carried
            // back to the calling thread.
            errors[i] = std::current_exception();
          }
        });
      }
      // All workers are joined before an error is rethrown, since they still refer to the locals
      // here. If several failed, the earliest chunk's error is the one thrown.
      for (std::thread& t : workers) t.join();
      for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
      }
    }
    for (Compressed& c : out) done_.push_back(std::move(c));
    waiting_.clear();
  }

  const BlockEncoder& encoder_;
  DataFilter filter_;
  std::uint32_t chunkSize_;
  std::size_t threads_;
  std::vector<std::uint8_t> current_;
  // Full chunks not yet compressed, in data order; fewer than threads_ between calls.
  std::vector<std::vector<std::uint8_t>> waiting_;
  std::vector<Compressed> done_;
};

// Record 0 is the header block, 1 the tables, 2 + k chunk k; chunk 0's record thus starts at 32 +
// 2 * 16 = 64. A record has no offset: a block's place follows from the stored sizes before it.
void PutBlock(std::vector<std::uint8_t>& head, std::size_t record, const Compressed& c) {
  const std::size_t at = format2::kHeadFixedSize + record * format2::kBlockRecordSize;
  SetU32(head.data() + at, static_cast<std::uint32_t>(c.bytes.size()));
  SetU32(head.data() + at + 4, c.size);
  SetU32(head.data() + at + 8, c.storedCrc);
  SetU32(head.data() + at + 12, c.crc);
}

}  // namespace

std::vector<std::uint8_t> WritePackage2(const PackageHeader& header, const PackageBody& body,
                                        std::span<const std::uint32_t> fileObjectIn, const FileDataSource& source,
                                        const Format2Options& options) {
  // A size of 0 would also keep Chunker::Write looping forever, as it would take 0 bytes each
  // time.
  if (options.chunkSize < kMinChunkSize || options.chunkSize > kMaxChunkSize) {
    throw Failure("The chunk size must be 1 byte to 256 MiB");
  }
  const BlockEncoder encoder(options.codec, options.level, options.chunkSize);
  std::vector<std::uint32_t> fileObject(fileObjectIn.begin(), fileObjectIn.end());
  const std::vector<std::uint64_t> objectSizes = ObjectsOf(body, fileObject);

  const std::vector<std::uint8_t> headerBytes = HeaderBlock(header, options.scope);
  const std::vector<std::uint8_t> tablesBytes = TablesBlock(body, objectSizes, fileObject);
  // The limit applies to the uncompressed bytes, and is checked before any file data is requested.
  for (const auto& [bytes, what] : {std::pair{&headerBytes, "header block"}, std::pair{&tablesBytes, "tables"}}) {
    if (bytes->size() > kMaxBlockSize) {
      throw Failure(std::string("The package's ") + what + " of " + std::to_string(bytes->size()) +
                    " bytes exceed 64 MiB");
    }
  }
  const Compressed headerBlock = CompressBlock(encoder, headerBytes);
  const Compressed tablesBlock = CompressBlock(encoder, tablesBytes);

  const unsigned threads = options.threads == 0 ? CompressionThreads() : options.threads;
  Chunker chunker(encoder, options.filter, options.chunkSize, threads);
  std::uint64_t dataSize = 0;
  std::uint32_t nextObject = 0;
  for (std::size_t j = 0; j < body.files.size(); ++j) {
    // With objects 0, kNoObject, 0, 1 only files 0 and 3 are read: each matches nextObject at its
    // turn, the other two do not.
    if (fileObject[j] != nextObject) continue;  // no data, or stored with an earlier file
    ++nextObject;
    const PackageFile& file = body.files[j];
    if (!source) throw Failure("File " + std::to_string(j) + " has data but no source was given");
    // The tables already hold file.size, and later objects are found by adding up sizes, so the
    // source must deliver exactly that many bytes; one more would shift every object after it.
    ExactWriter data(chunker, static_cast<std::uint64_t>(file.size), j);
    source(j, file, data);
    data.Close();
    dataSize += static_cast<std::uint64_t>(file.size);
  }
  const std::vector<Compressed> chunks = chunker.Finish();
  if (chunks.size() > 0xFFFFFFFFu) throw Failure("The package has more chunks than its head can count");

  // Three chunks, for example, need 32 + 5 * 16 + 4 = 116 bytes.
  std::vector<std::uint8_t> out(format2::HeadSize(chunks.size()));
  std::copy(kFormat2Magic.begin(), kFormat2Magic.end(), out.begin());
  SetU16(out.data() + 8, kFormat2Version);
  // The codec takes the low four bits and the filter the high four: Lzma (2) with X86 (1) gives
  // 0x12.
  out[10] = static_cast<std::uint8_t>(static_cast<unsigned>(options.codec) | static_cast<unsigned>(options.filter) << 4);
  // There is room for five bytes, 11 to 15; the chunk size starts at 16.
  std::copy(encoder.Props().begin(), encoder.Props().end(), out.begin() + 11);
  SetU32(out.data() + 16, options.chunkSize);
  SetU32(out.data() + 20, static_cast<std::uint32_t>(chunks.size()));
  SetU64(out.data() + 24, dataSize);
  PutBlock(out, 0, headerBlock);
  PutBlock(out, 1, tablesBlock);
  for (std::size_t k = 0; k < chunks.size(); ++k) PutBlock(out, 2 + k, chunks[k]);
  const std::size_t crcAt = out.size() - format2::kHeadCrcSize;
  // Covers all of the head before it, so it has to be set after the last field and record.
  SetU32(out.data() + crcAt, Crc32(std::span(out).first(crcAt)));

  std::size_t total = out.size() + headerBlock.bytes.size() + tablesBlock.bytes.size();
  for (const Compressed& c : chunks) total += c.bytes.size();
  out.reserve(total);
  // The blocks must follow in the order of their records, because the reader finds each one by its
  // place in that order.
  out.insert(out.end(), headerBlock.bytes.begin(), headerBlock.bytes.end());
  out.insert(out.end(), tablesBlock.bytes.begin(), tablesBlock.bytes.end());
  for (const Compressed& c : chunks) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
  return out;
}

}  // namespace instkit::package
