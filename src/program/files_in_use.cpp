/*
 * Finds the running programs that hold files a run will replace or remove, closes them on request
 * and starts them again afterwards. FilesTheSetupReplaces or FilesTheLogLists gathers the paths
 * that exist, Settle takes such a list to a Restart Manager session and asks the question, and
 * RestartClosed comes last, after the run. The session lives in the object Settle returns, because
 * closing and restarting go through the same one. A failed look drops the session and leaves an
 * object without holders, which RestartClosed accepts.
 */
#include "program/files_in_use.h"

#include <map>
#include <set>
#include <utility>

#include "base/failure.h"
#include "base/name_rules.h"
#include "base/text.h"
#include "engine/shell_folders.h"
#include "records/tables.h"

namespace instkit {

namespace {

using platform::FileHolder;

// Collects the paths of files that are there now, each once.
class FileList {
 public:
  // The excepted path is entered as already seen, so Add passes over it without a check of its
  // own. The platform is kept by reference and must outlive the list.
  FileList(platform::Platform& os, std::u16string_view except) : os_(os) {
    if (!except.empty()) seen_.insert(FoldCase(except));
  }

  void Add(const std::u16string& path) {
    const std::uint32_t attributes = os_.GetAttributes(path);
    if (attributes == platform::kInvalidFileAttributes || (attributes & platform::kFileAttributeDirectory) != 0)
      return;
    // Only the folded form is compared; the path itself is kept in the spelling first met, and the
    // list follows the order of the calls.
    if (seen_.insert(FoldCase(path)).second) files_.push_back(path);
  }

  // Every file the log lists, by the machine's fixed folders and the log's own table.
  void AddLogged(const UninstallLog& log) {
    // The install folder can be empty here, because only the programs and desktop entries are read
    // from this table; LogFolders builds the one the files are placed by.
    TFolders fixed;
    engine::InitFolders(os_, fixed, u"");
    // LogFolders is inside the try as well: a failure there adds nothing, while one at a later
    // file keeps the paths added before it.
    try {
      const TFolders folders = LogFolders(log, fixed[kProgramsFolder].Name, fixed[kDesktopFolder].Name);
      for (const LogEntry& file : log.files) Add(FolderPath(file.index, folders) + file.name);
    } catch (const Failure&) {
      // A damaged table: what it names further on cannot be placed.
    }
  }

  // Moves the paths out, so it has to be the last call on the list.
  std::vector<std::u16string> Take() { return std::move(files_); }

 private:
  platform::Platform& os_;
  std::set<std::u16string> seen_;
  std::vector<std::u16string> files_;
};

void Write(LogSink* log, const std::string& text) {
  if (log) log->Write(text);
}

std::string Error(long error) { return "error " + std::to_string(error); }

// The process id alone decides, so two processes of one program count as two holders.
bool SameProcess(const FileHolder& a, const FileHolder& b) { return a.processId == b.processId; }

}  // namespace

std::vector<std::u16string> FilesTheSetupReplaces(platform::Platform& os, const package::PackageBody& body,
                                                  const std::u16string& installFolder,
                                                  const engine::InstalledProduct* earlier) {
  FileList list(os, {});
  TFolders folders;
  engine::InitFolders(os, folders, installFolder);
  // The package's folders are appended behind the fixed ones in their own order, because
  // file.folder below is a position in the joined table.
  for (const package::PackageFolder& folder : body.folders) folders.push_back({folder.name, folder.parent});
  // A folder that is not there holds no file to replace: one look per folder, not one per
  // file, so a first installation asks nothing of its thousands of files.
  std::map<std::uint16_t, bool> folderThere;
  try {
    for (const package::PackageFile& file : body.files) {
      const std::u16string folder = FolderPath(file.folder, folders);
      // first is true only when the folder number is new to the map: files in folders 5, 5 and 6
      // cost two FolderExists calls, not three.
      const auto [known, first] = folderThere.try_emplace(file.folder, false);
      if (first) known->second = os.FolderExists(folder);
      if (known->second) list.Add(folder + file.name);
    }
  } catch (const Failure&) {
    // A damaged table: the package check refuses such a package before this is asked.
  }
  // This shares the list with the package's files, so a path both of them name is not listed
  // twice.
  if (earlier && earlier->log) list.AddLogged(*earlier->log);
  return list.Take();
}

std::vector<std::u16string> FilesTheLogLists(platform::Platform& os, const UninstallLog& log,
                                             std::u16string_view except) {
  FileList list(os, except);
  list.AddLogged(log);
  return list.Take();
}

FilesInUse FilesInUse::Settle(platform::Platform& os, const std::vector<std::u16string>& files,
                              const CloseQuestion& question, LogSink* log) {
  FilesInUse result;
  if (files.empty()) return result;
  const std::string count = std::to_string(files.size()) + (files.size() == 1 ? " file" : " files");
  const long started = os.StartRestartSession(result.session_);
  // A success code without a session object is handled as a failure too, so the calls below can
  // rely on session_.
  if (started != platform::kErrorSuccess || !result.session_) {
    Write(log, "files in use not looked for: the Restart Manager is not available (" + Error(started) + ")");
    result.session_.reset();
    return result;
  }
  std::vector<FileHolder> listed;
  long failed = result.session_->RegisterFiles(files);
  // Names the step an error belongs to. It changes only once registering has succeeded, so the log
  // line below tells which of the two calls failed.
  const char* call = "RmRegisterResources";
  if (failed == platform::kErrorSuccess) {
    failed = result.session_->ListHolders(listed);
    call = "RmGetList";
  }
  if (failed != platform::kErrorSuccess) {
    Write(log, std::string("files in use not looked for: the Restart Manager failed (") + call + ", " +
                   Error(failed) + ")");
    result.session_.reset();
    return result;
  }
  result.available_ = true;
  for (const FileHolder& holder : listed) {
    // A program listed but no longer running needs no closing and must not appear in the question.
    if (!holder.running) continue;
    bool seen = false;
    for (const FileHolder& known : result.holders_) seen = seen || SameProcess(known, holder);
    if (!seen) result.holders_.push_back(holder);
  }
  if (result.holders_.empty()) {
    Write(log, "files in use: none of " + count + " is held by a program");
    return result;
  }
  for (const FileHolder& holder : result.holders_)
    Write(log, "files in use: " + HolderText(holder) + " holds some of " + count);
  // An empty question counts as a no. Either way the session stays open in the result, until
  // RestartClosed or the end of the object.
  if (question && question(result.holders_)) {
    result.Close(log);
  } else {
    for (const FileHolder& holder : result.holders_) Write(log, "left running: " + HolderText(holder));
  }
  return result;
}

// Settle calls this with the session open and holders_ filled. It sorts out which holders really
// ended and puts those into closed_, the list RestartClosed works from.
void FilesInUse::Close(LogSink* log) {
  const long shut = session_->CloseHolders();
  // Who still runs: RmGetList names the programs stopped with their new status, or no
  // longer names them; when it cannot be asked, RmShutdown's answer stands for all.
  std::vector<FileHolder> after;
  const bool listed = session_->ListHolders(after) == platform::kErrorSuccess;
  for (const FileHolder& holder : holders_) {
    bool running = !listed && shut != platform::kErrorSuccess;
    if (listed) {
      // With a fresh list a holder still runs only if its process is in it and marked running. If
      // CloseHolders fails but the list shows 4242 running and no longer names 5151, 4242 is
      // logged as not closed and 5151 still counts as closed.
      for (const FileHolder& now : after) running = running || (SameProcess(now, holder) && now.running);
    }
    if (running) {
      Write(log, "not closed: " + HolderText(holder) + " is still running");
    } else {
      Write(log, "closed " + HolderText(holder));
      closed_.push_back(holder);
    }
  }
}

void FilesInUse::RestartClosed(LogSink* log) {
  // Without a session there is nothing to do: no files were given, the look failed, or this has
  // already run once.
  if (!session_) return;
  if (!closed_.empty()) {
    bool anyRestartable = false;
    for (const FileHolder& holder : closed_) anyRestartable = anyRestartable || holder.restartable;
    // One call restarts the whole group, so its single result is logged for every restartable
    // holder. When none is restartable the call is skipped, and the success value is not reported
    // because each holder takes the first branch below.
    const long restarted = anyRestartable ? session_->RestartClosed() : platform::kErrorSuccess;
    for (const FileHolder& holder : closed_) {
      if (!holder.restartable) {
        Write(log, "not restarted: " + HolderText(holder) + " did not ask to be (start it again yourself)");
      } else if (restarted != platform::kErrorSuccess) {
        Write(log, "not restarted: " + HolderText(holder) + " (" + Error(restarted) + ")");
      } else {
        Write(log, "restarted " + HolderText(holder));
      }
    }
  }
  // Let go even when nothing was closed, and only now, because the restart above needs the
  // session.
  session_.reset();
}

std::string HolderText(const FileHolder& holder) {
  const std::string process = "(process " + std::to_string(holder.processId) + ")";
  if (holder.name.empty()) return process;
  return "\"" + Utf16ToUtf8(holder.name) + "\" " + process;
}

std::u16string CloseProgramsQuestion(std::uint8_t langIndex, InUseAsker asker,
                                     const std::vector<FileHolder>& holders, const std::u16string& title) {
  const bool russian = langIndex == 0;
  constexpr std::size_t kShown = 10;
  // Two processes of one program are one name to the user.
  std::vector<std::u16string> names;
  std::set<std::u16string> seen;
  for (const FileHolder& holder : holders) {
    std::u16string name = holder.name;
    if (name.empty())
      name = (russian ? u"процесс " : u"process ") + Utf8ToUtf16(std::to_string(holder.processId));
    // Names that differ only in case become one line, while nameless processes stay apart by the
    // id in their text.
    if (seen.insert(FoldCase(name)).second) names.push_back(std::move(name));
  }
  // Each entry ends with its own line break, so the line break that opens the text after the list
  // leaves an empty line between them.
  std::u16string list;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) list += u"    " + names[i] + u"\n";
  // With 13 distinct names the loop above stops after ten and this line reports 3 more.
  if (names.size() > kShown) {
    const std::u16string more = Utf8ToUtf16(std::to_string(names.size() - kShown));
    list += russian ? u"    и ещё " + more + u"\n" : u"    and " + more + u" more\n";
  }
  if (asker == InUseAsker::Setup) {
    if (russian) {
      return u"Следующие программы используют файлы, которые программа установки должна заменить:\n\n" + list +
             u"\nЗакрыть их сейчас? Те из них, что это допускают, будут снова запущены по окончании "
             u"установки.\n\nЕсли выбрать «Нет», они продолжат работать с прежними файлами, а в конце может "
             u"потребоваться перезагрузка компьютера.";
    }
    return u"The following programs are using files that the setup must replace:\n\n" + list +
           u"\nClose them now? Those that allow it will be started again when the installation ends.\n\n"
           u"If you choose No, they keep running with the earlier files, and you may need to restart the "
           u"computer at the end.";
  }
  // Only the uninstaller gets this far, since both setup texts have returned. Its texts name the
  // product and state another result of No: the files in use are deleted at the restart.
  if (russian) {
    return u"Следующие программы используют файлы программы «" + title + u"», которые нужно удалить:\n\n" +
           list +
           u"\nЗакрыть их сейчас? Те из них, что это допускают, будут снова запущены по окончании "
           u"удаления.\n\nЕсли выбрать «Нет», используемые файлы будут удалены при перезагрузке компьютера.";
  }
  return u"The following programs are using files of \"" + title + u"\" that must be removed:\n\n" + list +
         u"\nClose them now? Those that allow it will be started again when the removal ends.\n\n"
         u"If you choose No, the files in use will be deleted when the computer restarts.";
}

}  // namespace instkit
