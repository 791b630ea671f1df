/*
 * Maps each target system to its command-line name and executable extension, picks the maker's own
 * system when it is compiled, and parses names back into targets. ParseTarget checks its aliases
 * first, then the names TargetName gives for every entry of AllTargets, so the two must agree.
 */
#include "maker/TargetSystem.h"

#include "engine/Corvane.h"

namespace maker {

// The 64-bit Windows test comes first because _WIN32 is also defined there; building for any other
// system fails to compile.
TTargetSystem NativeTarget() {
#if defined(_WIN64)
    return TTargetSystem::WindowsX86_64;
#elif defined(_WIN32)
    return TTargetSystem::WindowsX86;
#elif defined(__aarch64__)
    return TTargetSystem::LinuxArm64;
#elif defined(__x86_64__)
    return TTargetSystem::LinuxX86_64;
#else
#error "no stub is made for this system"
#endif
}

bool IsWindowsTarget(TTargetSystem Target) {
    return Target == TTargetSystem::WindowsX86_64 || Target == TTargetSystem::WindowsX86;
}

std::u16string TargetExtension(TTargetSystem Target) { return IsWindowsTarget(Target) ? u".exe" : u".run"; }

std::u16string TargetName(TTargetSystem Target) {
    switch (Target) {
        case TTargetSystem::LinuxX86_64: return u"linux-x86_64";
        case TTargetSystem::LinuxArm64: return u"linux-arm64";
        case TTargetSystem::WindowsX86_64: return u"windows-x86_64";
        case TTargetSystem::WindowsX86: return u"windows-x86";
    }
    return {};
}

bool ParseTarget(const std::u16string& Name, TTargetSystem& Target) {
    // Lower-cased first, so "Windows-X86" finds "windows-x86".
    const std::u16string name = LowerCaseAscii(Name);
    struct Alias {
        const char16_t* Name;
        TTargetSystem Target;
    };
    static constexpr Alias aliases[] = {{u"linux", TTargetSystem::LinuxX86_64},
                                        {u"windows", TTargetSystem::WindowsX86_64},
                                        {u"linux-aarch64", TTargetSystem::LinuxArm64}};
    for (const Alias& alias : aliases)
        if (name == alias.Name) {
            Target = alias.Target;
            return true;
        }
    // A target added to AllTargets is parsed as soon as TargetName names it.
    for (const TTargetSystem t : AllTargets)
        if (name == TargetName(t)) {
            Target = t;
            return true;
        }
    return false;
}

bool TargetReadsEncryption(TTargetSystem Target) { return Target != TTargetSystem::WindowsX86; }

}  // namespace maker
