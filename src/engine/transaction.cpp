#include "engine/transaction.h"

#include "base/failure.h"
#include "base/name_rules.h"
#include "base/text.h"
#include "engine/removal.h"

namespace instkit::engine {
namespace {

using platform::KeyHandle;

// Tries of free names for a file kept aside before giving up.
constexpr std::uint32_t kAsideTries = 1000;

std::string Quoted(const std::u16string& s) { return "\"" + Utf16ToUtf8(s) + "\""; }

std::u16string FolderOf(const std::u16string& path) {
  const auto last = path.find_last_of(u"\\/");
  return last == std::u16string::npos ? std::u16string() : path.substr(0, last + 1);
}

}  // namespace

std::u16string Transaction::Join(const std::u16string& parentPath, const std::u16string& name) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] == u'\\') --end;
  if (parentPath.empty()) return name.substr(0, end);
  if (end == 0) return parentPath;
  return parentPath + u"\\" + name.substr(0, end);
}

bool Transaction::BeforeFolders(const std::u16string& path) {
  if (os_.FolderExists(path)) return true;
  FoldersMade(MissingLevels(path));
  return false;
}

std::vector<std::u16string> Transaction::MissingFolders(const std::u16string& path) {
  if (os_.FolderExists(path)) return {};
  return MissingLevels(path);
}

std::vector<std::u16string> Transaction::MissingLevels(const std::u16string& path) {
  std::vector<std::u16string> levels = FolderLevels(path);
  // The deepest level that exists; every level below it is made by this run. A test
  // that fails looks like a missing folder, and removing an empty folder that was there
  // would change the machine, so a level counts as missing only when nothing at all is
  // found there either.
  // A file is looked for by the level's name without its closing backslash, which the
  // system reads as "a folder" and answers "nothing there" for a file.
  auto missingLevel = [&](const std::u16string& level) {
    const std::u16string name = level.substr(0, level.size() - 1);
    return !os_.FolderExists(level) && os_.GetAttributes(name) == platform::kInvalidFileAttributes;
  };
  std::size_t missing = levels.size();
  while (missing > 0 && missingLevel(levels[missing - 1])) --missing;
  levels.erase(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(missing));
  return levels;
}

void Transaction::FoldersMade(const std::vector<std::u16string>& levels) {
  for (const std::u16string& level : levels) {
    steps_.emplace_back(Step::Folder, level);
    madeFolders_.insert(FoldCase(level));
  }
}

long Transaction::MoveAside(const std::u16string& path, std::u16string& aside) {
  const std::u16string folder = FolderOf(path);
  long moved = platform::kErrorAlreadyExists;
  for (std::uint32_t tries = 0; tries < kAsideTries; ++tries) {
    aside = folder + u"~instkit" + Utf8ToUtf16(std::to_string(nextAside_++)) + u".tmp";
    moved = os_.RenameFile(path, aside);
    if (moved != platform::kErrorAlreadyExists && moved != platform::kErrorFileExists) return moved;
  }
  return moved;
}

bool Transaction::BeforeFile(const std::u16string& path) {
  // A folder this run made held nothing: the first file of a name there has nothing to
  // put aside, and needs no look.
  if (madeFolders_.contains(FoldCase(FolderOf(path))) && newFiles_.insert(FoldCase(path)).second) {
    steps_.emplace_back(Step::File, path);
    return true;
  }
  const std::uint32_t attributes = os_.GetAttributes(path);
  if (attributes != platform::kInvalidFileAttributes &&
      (attributes & (platform::kFileAttributeDirectory | platform::kFileAttributeReadOnly)) != 0) {
    return true;
  }
  std::u16string aside;
  const long moved = MoveAside(path, aside);
  if (moved == platform::kErrorSuccess) {
    steps_.emplace_back(Step::File, path, std::move(aside));
    return true;
  }
  if (moved == platform::kErrorFileNotFound || moved == platform::kErrorPathNotFound) {
    steps_.emplace_back(Step::File, path);
    return true;
  }
  return false;
}

long Transaction::SetAside(const std::u16string& path) {
  std::u16string aside;
  const long moved = MoveAside(path, aside);
  if (moved == platform::kErrorSuccess) steps_.emplace_back(Step::Aside, path, std::move(aside));
  return moved;
}

void Transaction::BeforeKey(KeyHandle root, const std::u16string& parentPath, KeyHandle parent,
                            const std::u16string& name) {
  const std::vector<std::u16string> levels = NameLevels(name);
  if (levels.empty()) return;  // the parent itself, or a name no key can have
  // Whether a level exists: a key that cannot be tested is a failure of the run.
  auto exists = [&](const std::u16string& level) {
    KeyHandle key = 0;
    const long opened = os_.OpenKey(parent, level, platform::kKeyQueryValue, key);
    if (opened == platform::kErrorSuccess) {
      os_.CloseKey(key);
      return true;
    }
    if (opened == platform::kErrorFileNotFound) return false;
    throw Failure("registry key cannot be created (error " + std::to_string(opened) + ")");
  };
  if (exists(levels.back())) return;
  std::size_t missing = levels.size() - 1;
  while (missing > 0 && !exists(levels[missing - 1])) --missing;
  for (std::size_t i = missing; i < levels.size(); ++i) {
    Step step(Step::Key, Join(parentPath, levels[i]));
    step.root = root;
    steps_.push_back(std::move(step));
  }
}

bool Transaction::BeforeValue(KeyHandle root, const std::u16string& keyPath, KeyHandle key,
                              const std::u16string& name) {
  Step step(Step::Value, keyPath);
  step.root = root;
  step.name = name;
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  const long found = os_.QueryValue(key, name, &type, nullptr, &size);
  if (found == platform::kErrorSuccess) {
    OldValue old{type, std::vector<std::uint8_t>(size)};
    // A value that changes between the two queries counts as unreadable.
    if (os_.QueryValue(key, name, &old.type, old.data.data(), &size) != platform::kErrorSuccess ||
        size != old.data.size()) {
      return false;
    }
    step.old = std::move(old);
  } else if (found != platform::kErrorFileNotFound) {
    return false;
  }
  steps_.push_back(std::move(step));
  return true;
}

void Transaction::BeginItem() { itemStart_ = steps_.size(); }

void Transaction::Made(const CreatedItem& item) {
  items_.push_back({item, itemStart_, steps_.size()});
  itemStart_ = steps_.size();
}

LinkAnchor Transaction::AnchorOf(const std::u16string& path) const {
  LinkAnchor anchor;
  // A level the run made wins over a fixed folder of the same path: it may be a link.
  const auto consider = [&](const std::u16string& folder, bool counts) {
    if (!FolderContains(folder, path)) return;
    if (anchor.folder.empty() || folder.size() < anchor.folder.size() ||
        (folder.size() == anchor.folder.size() && counts)) {
      anchor = {folder, counts};
    }
  };
  for (std::size_t i = 0; i < fixed_.size(); ++i) consider(fixed_[i], i == kInstallFolder);
  for (const std::u16string& root : placeRoots_) consider(root, false);
  for (const Step& step : steps_) {
    if (step.kind == Step::Folder) consider(step.path, true);
  }
  return anchor;
}

Outcome Transaction::UndoFolder(const Step& step, const Report& report) {
  if (FindLinkOnWay(os_, AnchorOf(step.path), step.path) == LinkOnWay::Through) {
    report("folder " + Quoted(step.path) + " is reached through a link and stays");
    return {Kept::ThroughLink};
  }
  // A level that holds something not ours stays, as it must; a link in its place goes as
  // a link.
  if (os_.RemoveFolder(step.path) || !os_.FolderExists(step.path)) return {};
  report("folder " + Quoted(step.path) + " is not empty or cannot be removed");
  return {Kept::NotEmpty};
}

Outcome Transaction::UndoFile(const Step& step, const Report& report) {
  if (FindLinkOnWay(os_, AnchorOf(step.path), step.path) == LinkOnWay::Through) {
    report("file " + Quoted(step.path) + " is reached through a link and stays" +
           (step.aside.empty() ? "" : "; its earlier file stays as " + Quoted(step.aside)));
    return {Kept::ThroughLink};
  }
  const Outcome removed = RemoveFileAt(os_, step.path);
  if (removed.kept == Kept::InUse || removed.kept == Kept::ReadOnly)
    report("cannot delete " + Quoted(step.path));
  if (step.aside.empty()) return removed;
  if (const long moved = os_.RenameFile(step.aside, step.path); moved != platform::kErrorSuccess) {
    report("cannot rename " + Quoted(step.aside) + " back to " + Quoted(step.path) + " (error " +
           std::to_string(moved) + ")");
    return removed;
  }
  return removed.Removed() ? Outcome{Kept::Restored} : removed;
}

Outcome Transaction::UndoKey(const Step& step, const Report& report) {
  long error = 0;
  const LevelRemoval removal = DeleteKeyIfEmpty(os_, step.root, step.path, &error);
  if (removal == LevelRemoval::Removed || removal == LevelRemoval::Missing) return {};
  report("key " + Quoted(step.path) + " is not empty or cannot be deleted");
  return removal == LevelRemoval::Holds ? Outcome{Kept::Holds} : Outcome{Kept::Error, error};
}

Outcome Transaction::UndoValue(const Step& step, const Report& report) {
  const std::string what = "value " + Quoted(step.name) + " of key " + Quoted(step.path);
  KeyHandle key = step.root;
  if (!step.path.empty()) {
    const long opened = os_.OpenKey(step.root, step.path, platform::kKeySetValue, key);
    if (opened != platform::kErrorSuccess) {
      // A key that is gone took the run's value with it; an old value needs its key.
      if (step.old || opened != platform::kErrorFileNotFound) {
        report("cannot open the key of " + what + " (error " + std::to_string(opened) + ")");
      }
      return opened == platform::kErrorFileNotFound ? Outcome{} : Outcome{Kept::KeyNotOpened, opened};
    }
  }
  long result = platform::kErrorSuccess;
  if (step.old) {
    result = os_.SetValue(key, step.name, step.old->type, step.old->data.data(),
                          static_cast<std::uint32_t>(step.old->data.size()));
  } else {
    result = os_.DeleteValue(key, step.name);
    if (result == platform::kErrorFileNotFound) result = platform::kErrorSuccess;  // never written
  }
  if (key != step.root) os_.CloseKey(key);
  if (result != platform::kErrorSuccess) {
    report(std::string(step.old ? "cannot restore " : "cannot delete ") + what + " (error " +
           std::to_string(result) + ")");
    return {Kept::Error, result};
  }
  return step.old ? Outcome{Kept::Restored} : Outcome{};
}

Outcome Transaction::UndoAside(const Step& step, const Report& report) {
  // The file never left its folder, and nothing was written in its place.
  if (const long moved = os_.RenameFile(step.aside, step.path); moved != platform::kErrorSuccess) {
    report("cannot rename " + Quoted(step.aside) + " back to " + Quoted(step.path) + " (error " +
           std::to_string(moved) + ")");
    return {Kept::Error, moved};
  }
  return {Kept::Restored};
}

Outcome Transaction::UndoStep(const Step& step, const Report& report) {
  switch (step.kind) {
    case Step::Folder:
      return UndoFolder(step, report);
    case Step::File:
      return UndoFile(step, report);
    case Step::Key:
      return UndoKey(step, report);
    case Step::Value:
      return UndoValue(step, report);
    case Step::Aside:
      return UndoAside(step, report);
  }
  return {};
}

void Transaction::Rollback(const TFolders& fixed, const Report& report, const Undone& undone) {
  try {
    fixed_.clear();
    placeRoots_.clear();
    for (std::size_t i = 0; i < fixed.size() && i < kFixedFolderCount; ++i) fixed_.push_back(fixed[i].Name);
    // Known places are roots the machine names, as the first two are.
    for (std::size_t i = kFixedFolderCount; i < fixed.size(); ++i) {
      if (fixed[i].Absolute) placeRoots_.push_back(fixed[i].Name);
    }
    std::size_t s = steps_.size();
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      while (s > it->end) UndoStep(steps_[--s], report);
      Outcome own{Kept::WasThere};
      while (s > it->first) {
        --s;
        const Outcome outcome = UndoStep(steps_[s], report);
        if (s + 1 == it->end) own = outcome;
      }
      undone({it->item, own});
    }
    while (s > 0) UndoStep(steps_[--s], report);
  } catch (...) {
  }
  steps_.clear();
  items_.clear();
  fixed_.clear();
  itemStart_ = 0;
}

void Transaction::Commit(const Report& report, const Waiting& waiting) {
  try {
    for (const Step& step : steps_) {
      if ((step.kind != Step::File && step.kind != Step::Aside) || step.aside.empty()) continue;
      if (os_.RemoveFile(step.aside)) continue;
      if (os_.DeleteAtReboot(step.aside)) {
        waiting(step.path, step.aside);
        continue;
      }
      report("cannot delete " + Quoted(step.aside) + " or schedule its deletion");
    }
  } catch (...) {
  }
  steps_.clear();
  items_.clear();
  itemStart_ = 0;
}

}  // namespace instkit::engine
