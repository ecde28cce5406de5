/*
 * Edits a program's resource list in place: the execution level first, then version resource 1,
 * which is read, overlaid with the product's texts and numbers, and written back.
 */
#include "builder/pe/product_stamp.h"

#include "builder/pe/version_resource.h"

namespace instkit::builder {

void StampProduct(ResourceList& resources, const ProductInfo& product, ExecutionLevel level,
                  ProgramRole role) {
  // Runs before a pointer into the list is taken, since an edit of the list may invalidate `old`.
  SetExecutionLevel(resources, level);

  const Resource* old = FindResource(resources, MakeId(kRtVersion), MakeId(1));
  VersionInfo info;
  std::uint16_t language = 0;
  if (old != nullptr) {
    try {
      info = ReadVersionInfo(old->data);
    } catch (const PeError& e) {
      throw PeError(std::string("its version resource cannot be read: ") + e.what());
    }
    // SetResource drops every language of the version resource, so the new one takes over the
    // language of the one read.
    language = old->language;
  }
  const bool setup = role == ProgramRole::kSetup;
  info.Set(u"ProductName", product.name);
  info.Set(u"FileDescription", product.title + (setup ? u" Setup" : u" Uninstall"));
  info.Set(u"InternalName", setup ? u"setup" : u"uninstall");
  info.Set(u"OriginalFilename", setup ? u"setup.exe" : u"uninstall.exe");
  if (product.publisher) {
    info.Set(u"CompanyName", *product.publisher);
  } else {
    info.Erase(u"CompanyName");
  }
  info.Erase(u"LegalCopyright");
  if (product.version) {
    info.fileVersion = info.productVersion = VersionNumbers(*product.version);
    info.Set(u"ProductVersion", *product.version);
    info.Set(u"FileVersion", *product.version);
  } else {
    // A program made without a version resource still shows numbers that agree.
    if (info.Find(u"ProductVersion") == nullptr)
      info.Set(u"ProductVersion", VersionText(info.productVersion));
    if (info.Find(u"FileVersion") == nullptr) info.Set(u"FileVersion", VersionText(info.fileVersion));
  }
  SetResource(resources, MakeId(kRtVersion), MakeId(1), language, WriteVersionInfo(info));
}

}  // namespace instkit::builder
