/*
 * Asks the platform whether this process is elevated, picks from that who starts the program,
 * makes a single start attempt and turns the resulting error number into one optional log line and
 * a boolean.
 */
#include "program/finish_start.h"

#include "base/text.h"

namespace instkit {

bool StartFinishProgram(platform::Platform& os, const std::u16string& file, const std::u16string& arguments,
                        LogSink* log, const ErrorText& errorText) {
  const bool elevated = os.RunsElevated();
  const platform::StartAs as = elevated ? platform::StartAs::DesktopUser : platform::StartAs::Caller;
  const auto slash = file.find_last_of(u'\\');
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : file.substr(0, slash + 1);
  const long error = os.StartProgram(file, arguments, folder, as);
  if (log != nullptr) {
    const std::string name = "\"" + Utf16ToUtf8(file) + "\"";
    if (error == platform::kErrorSuccess) {
      log->Write("started " + name + (elevated ? " through the desktop's shell" : ""));
    } else if (error == platform::kErrorNotFound && elevated) {
      // Only with elevation does "not found" mean the shell; a plain start reports the number
      // below.
      log->Write("not started " + name + ": no desktop shell to start it with the user's own rights");
    } else {
      std::string why = "error " + std::to_string(error);
      if (errorText) {
        const std::string text = errorText(static_cast<std::uint32_t>(error));
        if (!text.empty()) why += ", " + text;
      }
      log->Write("not started " + name + " (" + why + ")");
    }
  }
  return error == platform::kErrorSuccess;
}

}  // namespace instkit
