// The terminate handler of the shipped programs.
//
// libstdc++'s own handler names the type of an exception that escaped, and to spell that
// name it links the C++ demangler: some 45 KB of every program, for a message that a
// Windows program without a console prints nowhere. This definition stands in for the
// library's (the linker takes it and never opens the library's object), so std::terminate
// still ends the program at once, through abort, as it did, and the demangler stays out.

#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
