// Calls that break a function's contract (a size a record cannot state, an index past the end, a
// block whose parts disagree) are faults of the calling code, not of an archive: they are raised as
// the C++ library's own logic errors. They are thrown by functions of their own unit, so that a
// program that must stay small (the stub) can define them itself, throwing a plainer exception: the
// library's logic error classes bring its whole string code along with them.
#pragma once

[[noreturn]] void ThrowLengthError(const char* What);   // std::length_error
[[noreturn]] void ThrowLogicError(const char* What);    // std::logic_error
[[noreturn]] void ThrowOutOfRange(const char* What);    // std::out_of_range
