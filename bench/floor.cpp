// The floor of a silent install (Windows, run under Wine by bench/compare.sh):
//   bench_floor.exe ARCHIVE FOLDER
// Reads ARCHIVE whole into memory and writes every file it holds under FOLDER: each folder
// created once, the first time a path names it, then CreateFileW, WriteFile, CloseHandle.
// Nothing is decompressed, checked, logged or set aside: what any installer must do at
// least to put the same files on the disk. Prints the milliseconds of the writing alone;
// the benchmark times the whole process, like the setups it sets this against.
//
// ARCHIVE (bench/compare.sh writes it) is uncompressed, little-endian: for each file, the
// length of its path in UTF-16 code units (4 bytes), the path (relative, backslashes,
// UTF-16), the size of its contents (8 bytes), the contents.
// Exit codes: 0 written, 1 a write failed, 2 an unusable command line or archive.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::uint64_t GetLittleEndian(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool ReadWhole(const std::wstring& path, std::vector<std::uint8_t>& out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != 0;
  if (ok) out.resize(static_cast<std::size_t>(size.QuadPart));
  for (std::size_t done = 0; ok && done < out.size();) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    ok = ReadFile(file, out.data() + done, want, &got, nullptr) && got > 0;
    done += got;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: bench_floor ARCHIVE FOLDER\n");
    return 2;
  }
  std::vector<std::uint8_t> archive;
  if (!ReadWhole(argv[1], archive)) {
    fwprintf(stderr, L"bench_floor: cannot read %ls\n", argv[1]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  std::wstring root = argv[2];
  if (!root.empty() && root.back() == L'\\') root.pop_back();
  CreateDirectoryW(root.c_str(), nullptr);
  std::unordered_set<std::wstring> created;
  std::size_t files = 0;
  for (std::size_t at = 0; at < archive.size();) {
    if (archive.size() - at < 4) return 2;
    std::size_t units = GetLittleEndian(&archive[at], 4);
    at += 4;
    if ((archive.size() - at) / 2 < units || archive.size() - at - units * 2 < 8) return 2;
    std::wstring relative(units, L'\0');
    std::memcpy(relative.data(), &archive[at], units * 2);
    at += units * 2;
    std::uint64_t size = GetLittleEndian(&archive[at], 8);
    at += 8;
    if (archive.size() - at < size) return 2;

    for (std::size_t slash = relative.find(L'\\'); slash != std::wstring::npos;
         slash = relative.find(L'\\', slash + 1)) {
      std::wstring folder = root + L'\\' + relative.substr(0, slash);
      if (created.insert(folder).second) CreateDirectoryW(folder.c_str(), nullptr);
    }
    std::wstring path = root + L'\\' + relative;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      fwprintf(stderr, L"bench_floor: cannot create %ls (error %lu)\n", path.c_str(), GetLastError());
      return 1;
    }
    for (std::uint64_t done = 0; done < size;) {
      DWORD wrote = 0;
      DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, 1u << 30));
      if (!WriteFile(file, &archive[at + done], want, &wrote, nullptr) || wrote == 0) {
        fwprintf(stderr, L"bench_floor: cannot write %ls (error %lu)\n", path.c_str(), GetLastError());
        CloseHandle(file);
        return 1;
      }
      done += wrote;
    }
    CloseHandle(file);
    at += size;
    ++files;
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  wprintf(L"floor: %zu files written in %.0f ms\n", files, ms);
  return 0;
}
