// A stand-in for the wizard in tests: finds its own "InstallData" resource the way the
// wizard does (FindResourceW, LoadResource, LockResource, SizeofResource on its own
// module), inflates it with zlib and writes the inflated package to the file named by
// its first argument. Exit status: 0 done, 2 no argument, 3 resource missing,
// 4 inflate failed, 5 the output could not be written.

#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HRSRC found = FindResourceW(nullptr, L"InstallData", MAKEINTRESOURCEW(10));
  if (found == nullptr) return 3;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const auto* bytes = static_cast<const Bytef*>(LockResource(loaded));
  const DWORD size = SizeofResource(nullptr, found);
  if (bytes == nullptr) return 3;

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 4;
  z.next_in = const_cast<Bytef*>(bytes);
  z.avail_in = size;
  std::vector<unsigned char> package;
  unsigned char buffer[1024];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc < 0 || (rc == Z_BUF_ERROR && z.avail_in == 0) || rc == Z_NEED_DICT) {
      inflateEnd(&z);
      return 4;
    }
    package.insert(package.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  inflateEnd(&z);

  FILE* out = _wfopen(argv[1], L"wb");
  if (out == nullptr) return 5;
  const bool written = fwrite(package.data(), 1, package.size(), out) == package.size();
  return (fclose(out) == 0 && written) ? 0 : 5;
}
