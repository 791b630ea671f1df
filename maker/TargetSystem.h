// The systems the maker can make executables for: each has its own stub program and its own
// executable extension.
#pragma once

#include <string>

namespace maker {

enum class TTargetSystem { Linux, Windows };

// The system the maker itself runs on: the default target.
TTargetSystem NativeTarget();
// ".run" or ".exe".
std::u16string TargetExtension(TTargetSystem Target);
// "linux" or "windows", as the command line names them.
std::u16string TargetName(TTargetSystem Target);
// The target a command-line name ("linux", "windows", any case) stands for; false for anything else.
bool ParseTarget(const std::u16string& Name, TTargetSystem& Target);

}  // namespace maker
