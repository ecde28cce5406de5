/*
 * Looks up raw resource bytes in place, without copying, in a module that may come from the opener
 * below, whose returned owner must then outlive the span.
 */
#include "platform/win32/resources.h"

#include "base/wide.h"

namespace instkit::platform::win32 {

std::optional<std::span<const std::uint8_t>> FindRcData(HMODULE module, const wchar_t* name) {
  // RT_RCDATA itself expands to a narrow-string pointer unless UNICODE is defined, which this wide
  // call would not accept.
  HRSRC info = FindResourceW(module, name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!info) return std::nullopt;
  const DWORD size = SizeofResource(module, info);
  if (size == 0) return std::span<const std::uint8_t>();
  // Resources are mapped with the module: nothing to free (LoadResource/LockResource
  // only return the address).
  HGLOBAL loaded = LoadResource(module, info);
  if (!loaded) return std::nullopt;
  const void* data = LockResource(loaded);
  if (!data) return std::nullopt;
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
}

UniqueModule OpenResourceModule(const std::u16string& path) {
  // A null handle from a failed load becomes an empty owner.
  return UniqueModule(LoadLibraryExW(WidePtr(path), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

}  // namespace instkit::platform::win32
