#include "maker/TargetSystem.h"

#include "engine/Corvane.h"

namespace maker {

TTargetSystem NativeTarget() {
#if defined(_WIN32)
    return TTargetSystem::Windows;
#else
    return TTargetSystem::Linux;
#endif
}

std::u16string TargetExtension(TTargetSystem Target) {
    return Target == TTargetSystem::Windows ? u".exe" : u".run";
}

std::u16string TargetName(TTargetSystem Target) { return Target == TTargetSystem::Windows ? u"windows" : u"linux"; }

bool ParseTarget(const std::u16string& Name, TTargetSystem& Target) {
    const std::u16string name = LowerCaseAscii(Name);
    for (const TTargetSystem t : {TTargetSystem::Linux, TTargetSystem::Windows})
        if (name == TargetName(t)) {
            Target = t;
            return true;
        }
    return false;
}

}  // namespace maker
