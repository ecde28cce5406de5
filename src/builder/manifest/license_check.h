#pragma once
// Licence files as the builder stores them: checked against what the setup can show,
// and given a byte-order mark when they are UTF-8 without one.
//
// The setup reads a licence by its byte-order mark (UTF-16LE, UTF-16BE, UTF-8) and
// takes a text without one in the Windows code page (package/license_text.h). A UTF-8
// file saved without the mark would show garbled; the builder stores it with the mark.

#include <cstdint>
#include <string>
#include <vector>

namespace instkit::builder {

struct LicenseBlock {
  std::vector<std::uint8_t> bytes;  // what the package stores
  bool markAdded = false;           // UTF-8 with letters beyond ASCII, stored with EF BB BF in front
  std::string problem;              // empty, or why the setup cannot show it as text
};

// Checks the bytes of a licence file. A problem is: UTF-32 (with a mark, or FF FE / FE FF
// followed by what only UTF-32 holds), a gzip file, text marked UTF-8 that is not, an odd
// number of bytes after a UTF-16 mark, or a text that, read the way the setup reads it,
// holds control characters other than tab, line and page breaks (UTF-16 without a
// mark, any binary file). A text of ASCII alone is left as it is: it reads the same in
// every code page.
LicenseBlock PrepareLicense(std::vector<std::uint8_t> bytes);

}  // namespace instkit::builder
