#include "platform/Platform.h"
#include "platform/StreamSupport.h"

#include <algorithm>

namespace platform {

size_t NullStream::Read(void*, size_t) { return 0; }

// Counting what was written lets a caller measure output (a compressed size, say) without storing it.
size_t NullStream::Write(const void*, size_t count) {
    int64_t end = 0;
    // A count past what a position holds (only a 64-bit size_t has one) counts as a full device.
    if ((static_cast<uint64_t>(count) >> 63) != 0 || __builtin_add_overflow(position_, static_cast<int64_t>(count), &end))
        return 0;
    position_ = end;
    size_ = std::max(size_, position_);
    return count;
}

int64_t NullStream::Seek(int64_t offset, SeekOrigin origin) {
    position_ = detail::ResolveSeek(position_, size_, offset, origin);
    return position_;
}

void NullStream::SetSize(int64_t size) {
    detail::CheckNewSize(size);
    size_ = size;
    position_ = std::min(position_, size_);
}

}  // namespace platform
