// The C++ library's default terminate handler prints the type of an uncaught exception, and with it
// brings a name demangler and a formatted-printing library into the program: a fifth of the stub.
// The stub catches everything it can throw, so an uncaught exception only ever ends the program.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler();

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
