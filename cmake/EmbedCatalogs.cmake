# cmake -DCATALOG_DIR=... -DOUTPUT=... -P EmbedCatalogs.cmake
#
# Writes a C++ file that holds every languages/*.toml as bytes, for the builder's
# ShippedCatalogs() (builder/manifest/catalog_file.h). Run at build time, so an edited
# catalog is compiled in again; the builder checks each one as it reads it.
file(GLOB catalogs ${CATALOG_DIR}/*.toml)
list(SORT catalogs)
set(arrays "")
set(rows "")
set(index 0)
foreach(catalog IN LISTS catalogs)
  get_filename_component(code ${catalog} NAME_WE)
  file(READ ${catalog} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kCatalog${index}[] = {${bytes}};\n")
  string(APPEND rows "      {\"${code}\", Text(kCatalog${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from languages/*.toml by cmake/EmbedCatalogs.cmake; do not edit.
#include <string_view>

#include \"builder/manifest/catalog_file.h\"

namespace instkit::builder {
namespace {

${arrays}
std::string_view Text(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

std::span<const ShippedCatalog> ShippedCatalogs() {
  static const ShippedCatalog kShipped[] = {
${rows}  };
  return kShipped;
}

}  // namespace instkit::builder
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
