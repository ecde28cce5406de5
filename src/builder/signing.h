#pragma once
// Signing with the publisher's own tool: instkit writes the executable to a private
// temporary folder, runs the publisher's command on it and takes the signed file back.
//
// The command is a template in which {file} stands for the executable to sign. An
// in-place signer names only {file}:
//     signtool sign /f cert.pfx /p secret {file}
// A signer that writes a new file names {out} as well; instkit then takes the signed
// executable from {out}:
//     osslsigncode sign -pkcs12 cert.p12 -readpass pass.txt -in {file} -out {out}
// (an in/out signer may also finish in place itself: ... -out {file}.signed && mv {file}.signed {file}).
// Each {file} and {out} becomes one quoted word, so a path with blanks or shell
// characters cannot change the command; around them the command is the publisher's
// and runs through the shell (/bin/sh -c on Linux, cmd /c on Windows).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::builder {

// One quoted word of the shell that runs sign commands: single quotes on Linux (a
// quote inside becomes '\''); double quotes on Windows, where a path holding " or %
// (which cmd would expand even inside quotes) is refused with Failure.
std::string QuoteForShell(std::string_view utf8);

// The command with every {file} and {out} replaced by the quoted paths (UTF-8).
// Throws Failure when the template does not name {file}.
std::string ExpandSignCommand(std::string_view commandTemplate, std::string_view file, std::string_view out);

// Signs image with the command and returns the signed executable. fileName is the
// name the signer sees (such as "setup.exe"). Throws Failure when the command cannot
// be expanded or run, ends with a status other than 0, or leaves a file that is not
// a signed executable (no certificate table), naming the command; the temporary
// folder is removed on every path.
std::vector<std::uint8_t> SignExecutable(std::string_view commandTemplate,
                                         std::span<const std::uint8_t> image, std::string_view fileName);

// True when image is a PE executable whose certificate table (its signature) holds
// something. False for anything else, unreadable headers included.
bool IsSigned(std::span<const std::uint8_t> image);

}  // namespace instkit::builder
