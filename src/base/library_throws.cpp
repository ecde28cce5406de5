// The C++ library's throws, as the shipped programs raise them.
//
// Every container and string of the library reports misuse (a length past max_size, an
// index past the end) through these functions, and libstdc++'s own definitions build
// std::length_error, std::system_error and their kin, whose messages are reference-counted strings: some
// 45 KB of a second string implementation in every program. These definitions stand in
// for the library's (the linker takes them and never opens the library's object): the
// message-carrying ones throw a Failure with the same message, which every catch of
// std::exception still takes; the others throw the library's own types as before.

#include <new>
#include <string>
#include <typeinfo>

#include "base/failure.h"

namespace std {

void __throw_bad_exception() { throw std::bad_exception(); }
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_logic_error(const char* what) { throw instkit::Failure(what); }
void __throw_domain_error(const char* what) { throw instkit::Failure(what); }
void __throw_invalid_argument(const char* what) { throw instkit::Failure(what); }
void __throw_length_error(const char* what) { throw instkit::Failure(what); }
void __throw_out_of_range(const char* what) { throw instkit::Failure(what); }
// The format's arguments (the index and the size) are left out of the message.
void __throw_out_of_range_fmt(const char* format, ...) { throw instkit::Failure(format); }
void __throw_runtime_error(const char* what) { throw instkit::Failure(what); }
void __throw_range_error(const char* what) { throw instkit::Failure(what); }
void __throw_overflow_error(const char* what) { throw instkit::Failure(what); }
void __throw_underflow_error(const char* what) { throw instkit::Failure(what); }
// A thread, mutex or condition variable the system refused (std::system_error before).
void __throw_system_error(int code) { throw instkit::Failure("system error " + std::to_string(code)); }

}  // namespace std
