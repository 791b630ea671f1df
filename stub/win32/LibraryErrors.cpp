// The stub's own definitions of the functions that raise logic errors, the C++ library's and the
// engine's. The library's would raise std::length_error and its kind, whose messages are held in a
// string type of their own: with them a third of the library's string code came into the stub. These
// throw a plain exception that only carries the thrower's text; the stub catches every exception as
// a std::exception and shows that text. None of them is reached unless something is already broken
// (memory ran out, a caller broke a contract).
#include <bits/functexcept.h>
#include <exception>
#include <new>

#include "engine/base/CVContractErrors.h"

namespace {

class TContractError : public std::exception {
public:
    explicit TContractError(const char* What) noexcept : FWhat(What) {}
    const char* what() const noexcept override { return FWhat; }

private:
    const char* FWhat;
};

}  // namespace

void ThrowLengthError(const char* What) { throw TContractError(What); }
void ThrowLogicError(const char* What) { throw TContractError(What); }
void ThrowOutOfRange(const char* What) { throw TContractError(What); }

namespace std {

// A container that cannot grow has run out of memory, as far as the stub can tell.
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_alloc(); }
void __throw_length_error(const char* What) { throw TContractError(What); }
void __throw_logic_error(const char* What) { throw TContractError(What); }
void __throw_out_of_range(const char* What) { throw TContractError(What); }
// The text is the format itself: the formatter would bring its own code.
void __throw_out_of_range_fmt(const char* Format, ...) { throw TContractError(Format); }
void __throw_invalid_argument(const char* What) { throw TContractError(What); }
void __throw_bad_function_call() { throw TContractError("bad function call"); }

}  // namespace std
