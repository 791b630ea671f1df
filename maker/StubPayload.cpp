#include "maker/StubPayload.h"

// Emitted by the build from the stubs it has (see maker/CMakeLists.txt): the count, then the bytes.
extern "C" {
#if defined(SELFPACK_CARRIES_LINUX_X86_64)
extern const uint8_t selfpack_stub_linux_x86_64[];
#endif
#if defined(SELFPACK_CARRIES_LINUX_ARM64)
extern const uint8_t selfpack_stub_linux_arm64[];
#endif
#if defined(SELFPACK_CARRIES_WINDOWS_X86_64)
extern const uint8_t selfpack_stub_windows_x86_64[];
#endif
#if defined(SELFPACK_CARRIES_WINDOWS_X86)
extern const uint8_t selfpack_stub_windows_x86[];
#endif
}

namespace maker {

namespace {

std::span<const uint8_t> Counted(const uint8_t* p) {
    // The count is little-endian whatever the machine.
    const uint32_t count = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return {p + 4, count};
}

}  // namespace

std::span<const uint8_t> StubPayload(TTargetSystem Target) {
    switch (Target) {
#if defined(SELFPACK_CARRIES_LINUX_X86_64)
        case TTargetSystem::LinuxX86_64: return Counted(selfpack_stub_linux_x86_64);
#endif
#if defined(SELFPACK_CARRIES_LINUX_ARM64)
        case TTargetSystem::LinuxArm64: return Counted(selfpack_stub_linux_arm64);
#endif
#if defined(SELFPACK_CARRIES_WINDOWS_X86_64)
        case TTargetSystem::WindowsX86_64: return Counted(selfpack_stub_windows_x86_64);
#endif
#if defined(SELFPACK_CARRIES_WINDOWS_X86)
        case TTargetSystem::WindowsX86: return Counted(selfpack_stub_windows_x86);
#endif
        default: return {};
    }
}

// The maker's own system's stub file keeps the plain name; another system's carries that system's
// name, so that makers writing stubs for different systems at once never share a file.
TStubFile MakerStub(TTargetSystem Target) {
    const std::u16string system = Target == NativeTarget() ? u"" : TargetName(Target);
    return {StubFileName(TargetExtension(Target), system), StubPayload(Target)};
}

}  // namespace maker
