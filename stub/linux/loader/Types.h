// The few integer types the loader and its decoder use. The loader is built without any C library,
// so it names them from the compiler's own definitions rather than a system header.
#pragma once

namespace loader {

using u8 = __UINT8_TYPE__;
using u16 = __UINT16_TYPE__;
using u32 = __UINT32_TYPE__;
using u64 = __UINT64_TYPE__;
using usize = __SIZE_TYPE__;

}  // namespace loader
