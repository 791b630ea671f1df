#include "platform/Platform.h"

namespace platform {

// The programs show their progress on the terminal here; the stub has no window on this system.
std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::u16string&, const std::u16string&, uint32_t) {
    return nullptr;
}

}  // namespace platform
