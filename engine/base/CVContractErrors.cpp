/*
 * Throws the C++ library's own logic errors, with What as their message.
 */
#include "engine/base/CVContractErrors.h"

#include <stdexcept>

void ThrowLengthError(const char* What) { throw std::length_error(What); }
void ThrowLogicError(const char* What) { throw std::logic_error(What); }
void ThrowOutOfRange(const char* What) { throw std::out_of_range(What); }
