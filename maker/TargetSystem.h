// The systems the maker can make executables for: each has its own stub program, its own name on the
// command line and its own executable extension.
#pragma once

#include <string>

namespace maker {

enum class TTargetSystem { LinuxX86_64, LinuxArm64, WindowsX86_64, WindowsX86 };

// Every target, in the order --help lists them.
inline constexpr TTargetSystem AllTargets[] = {TTargetSystem::LinuxX86_64, TTargetSystem::LinuxArm64,
                                                TTargetSystem::WindowsX86_64, TTargetSystem::WindowsX86};

// The system the maker itself runs on: the default target.
TTargetSystem NativeTarget();
bool IsWindowsTarget(TTargetSystem Target);
// Whether the target's stub unpacks password-protected entries (the 32-bit Windows stub has no room
// for it yet).
bool TargetReadsEncryption(TTargetSystem Target);
// ".run" or ".exe".
std::u16string TargetExtension(TTargetSystem Target);
// As the command line names them: "linux-x86_64", "linux-arm64", "windows-x86_64", "windows-x86".
std::u16string TargetName(TTargetSystem Target);
// The target a command-line name stands for, in any case: a name TargetName gives, "linux" and
// "windows" for the 64-bit x86 ones, or "linux-aarch64" (what 64-bit ARM Linux calls its processor).
// False for anything else.
bool ParseTarget(const std::u16string& Name, TTargetSystem& Target);

}  // namespace maker
