// File streams over Windows handles. The share bits of the open-mode word are the system's own
// sharing modes: another open that they deny fails with a sharing violation.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <algorithm>

namespace platform {

namespace {

// The sharing a share word grants others; false for an unknown word. Compatibility mode has no
// counterpart in the wide-character calls. What it granted was further opens by the same program,
// which the engine relies on (its compressing workers read a file the writer holds open), while
// nobody changes the file underneath: others may read, nobody may write.
bool ShareFor(uint16_t share, DWORD& sharing) {
    switch (share) {
        case fmShareExclusive: sharing = 0; return true;
        case fmShareCompat:
        case fmShareDenyWrite: sharing = FILE_SHARE_READ; return true;
        case fmShareDenyRead: sharing = FILE_SHARE_WRITE; return true;
        case fmShareDenyNone: sharing = FILE_SHARE_READ | FILE_SHARE_WRITE; return true;
        default: return false;
    }
}

// Reads and writes move at most this much per call; the calls take a 32-bit count.
constexpr size_t maxChunk = size_t(1) << 30;

}  // namespace

// Links are followed here whatever followLinks says: the layer does not tell them from files.
FileStream::FileStream(const std::u16string& fileName, uint16_t mode, bool) : fileName_(fileName) {
    const bool create = (mode & fmCreate) == fmCreate;
    const char16_t* action = create ? u"Cannot create file" : u"Cannot open file";
    const uint16_t access = mode & 0x0003;
    DWORD sharing = 0;
    if (!win32::UsablePath(fileName) || !ShareFor(mode & 0x00F0, sharing) || (!create && access == 3))
        throw win32::MakeFileError(action, fileName, ERROR_INVALID_PARAMETER);

    DWORD desired = GENERIC_READ | GENERIC_WRITE;
    if (!create) desired = access == fmOpenRead ? GENERIC_READ : access == fmOpenWrite ? GENERIC_WRITE : desired;
    // Opened, then cut: CREATE_ALWAYS would refuse a hidden or system file of the same name. The
    // sharing is settled by the open, so nothing another program holds is cut.
    const HANDLE h = CreateFileW(win32::P(fileName), desired, sharing, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw win32::MakeFileError(action, fileName, GetLastError());
    if (create && GetFileType(h) == FILE_TYPE_DISK && !SetEndOfFile(h)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        throw win32::MakeFileError(action, fileName, error);
    }
    handle_ = h;
}

FileStream::FileStream(Adopt, std::u16string fileName, Handle handle)
    : fileName_(std::move(fileName)), handle_(handle) {}

namespace {

// A new file under a fresh name made of `stem` and a unique tail, opened with `access` and `sharing`;
// its name goes to `name`. Throws FileError.
HANDLE CreateFresh(const std::u16string& folder, const std::u16string& prefix, DWORD access, DWORD sharing,
                   std::u16string& name) {
    std::u16string stem = folder;
    if (!stem.empty() && stem.back() != u'\\' && stem.back() != u'/') stem += u'\\';
    stem += prefix;
    if (!win32::UsablePath(stem)) throw win32::MakeFileError(u"Cannot create file", stem, ERROR_INVALID_PARAMETER);
    // Not GetTempFileNameW: it keeps three characters of the prefix and counts through at most
    // 65,535 names. A new file gets the folder's inherited security, as any file made by name.
    static uint64_t counter = 0;
    const uint64_t seed = static_cast<uint64_t>(GetCurrentProcessId()) << 32 ^ GetTickCount64();
    static const char16_t digits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
        // Letters of one case: the file system does not tell "a" from "A".
        uint64_t tail = (seed + ++counter) * 0x9E3779B97F4A7C15ull;
        name = stem;
        for (int i = 0; i < 8; ++i, tail /= 36) name += digits[tail % 36];
        const HANDLE h = CreateFileW(win32::P(name), access, sharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        error = GetLastError();
    }
    throw win32::MakeFileError(u"Cannot create file", stem, error);
}

// Whether the system deletes the file when its last handle is closed. A process that ends, however
// it ends, has its handles closed by the system: a file marked so cannot outlive a killed process.
// (FILE_FLAG_DELETE_ON_CLOSE could not be taken back before Windows 10; this mark can, on every
// system since Vista.)
bool MarkForDeletion(HANDLE h, bool deleteIt) {
    // Its one member is named DeleteFile, which the system headers turn into another name.
    FILE_DISPOSITION_INFO info{static_cast<BOOLEAN>(deleteIt ? TRUE : FALSE)};
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

}  // namespace

std::unique_ptr<FileStream> FileStream::CreateUnique(const std::u16string& folder, const std::u16string& prefix) {
    std::u16string name;
    const HANDLE h = CreateFresh(folder, prefix, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, name);
    return std::unique_ptr<FileStream>(new FileStream(Adopt{}, name, h));
}

// The file is renamed by its name while it is open: it shares deletion (renaming) with itself.
std::unique_ptr<FileStream> FileStream::CreateUnnamed(const std::u16string& folder) {
    std::u16string name;
    HANDLE h = INVALID_HANDLE_VALUE;
    try {
        h = CreateFresh(folder.empty() ? u"." : folder, u".part-", GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_DELETE, name);
    } catch (const Exception&) {
        return nullptr;
    }
    if (!MarkForDeletion(h, true)) {
        CloseHandle(h);
        DeleteFileW(win32::P(name));
        return nullptr;
    }
    std::unique_ptr<FileStream> file(new FileStream(Adopt{}, std::u16string(), h));
    file->partName_ = name;
    return file;
}

bool FileStream::Publish(const std::u16string& target) {
    if (!fileName_.empty() || partName_.empty() || !win32::UsablePath(target)) return false;
    // Kept from here on: a kill between this and the rename leaves the whole file under its hidden
    // name, never a part of one under the target's.
    if (!MarkForDeletion(Handle(handle_), false)) return false;
    bool named = MoveFileExW(win32::P(partName_), win32::P(target), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!named) {
        // A read-only file is not replaced by a rename: it loses the bit first, and has it back if the
        // rename still fails.
        const DWORD present = GetFileAttributesW(win32::P(target));
        if (present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_READONLY) &&
            !(present & FILE_ATTRIBUTE_DIRECTORY) && SetFileAttributesW(win32::P(target), present & ~FILE_ATTRIBUTE_READONLY)) {
            named = MoveFileExW(win32::P(partName_), win32::P(target), MOVEFILE_REPLACE_EXISTING) != 0;
            if (!named) SetFileAttributesW(win32::P(target), present);
        }
    }
    if (!named) {
        MarkForDeletion(Handle(handle_), true);
        return false;
    }
    fileName_ = target;
    partName_.clear();
    return true;
}

bool FileStream::SetTime(std::time_t t) {
    if (t < 0) return false;
    const FILETIME utc = win32::FileTimeOf(t);
    return ::SetFileTime(Handle(handle_), nullptr, nullptr, &utc) != 0;
}

bool FileStream::SetDosTime(uint32_t dosTime) {
    FILETIME utc;
    return win32::FileTimeOfDos(dosTime, utc) && ::SetFileTime(Handle(handle_), nullptr, nullptr, &utc) != 0;
}

// Times of zero leave the file's times as they are.
bool FileStream::SetAttributes(uint32_t attributes) {
    FILE_BASIC_INFO info{};
    info.FileAttributes = win32::SettableAttributes(attributes);
    return SetFileInformationByHandle(Handle(handle_), FileBasicInfo, &info, sizeof info) != 0;
}

FileStream::~FileStream() {
    if (handle_) CloseHandle(Handle(handle_));
}

// Fills the whole request unless the end comes first, so a short count always means the end.
size_t FileStream::Read(void* buffer, size_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min(count - done, maxChunk));
        if (!ReadFile(Handle(handle_), bytes + done, chunk, &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
            throw win32::MakeFileError(u"Cannot read file", fileName_, error);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

// A full device is not an exception: the short count lets the engine ask what to do about it.
size_t FileStream::Write(const void* buffer, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min(count - done, maxChunk));
        if (!WriteFile(Handle(handle_), bytes + done, chunk, &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) break;
            throw win32::MakeFileError(u"Cannot write file", fileName_, error);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
    const DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(Handle(handle_), distance, &position, method))
        throw win32::MakeFileError(u"Cannot seek in file", fileName_, GetLastError());
    return position.QuadPart;
}

void FileStream::SetSize(int64_t size) {
    if (size < 0) throw win32::MakeFileError(u"Cannot set the size of file", fileName_, ERROR_INVALID_PARAMETER);
    const int64_t position = Position();
    Seek(size, SeekOrigin::Begin);
    if (!SetEndOfFile(Handle(handle_))) {
        const DWORD error = GetLastError();
        Seek(position, SeekOrigin::Begin);
        throw win32::MakeFileError(u"Cannot set the size of file", fileName_, error);
    }
    Seek(std::min(position, size), SeekOrigin::Begin);
}

int64_t FileStream::Size() {
    // A pipe or device has no size of its own; ask the position machinery as any stream would.
    if (GetFileType(Handle(handle_)) != FILE_TYPE_DISK) return Stream::Size();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(Handle(handle_), &size)) throw win32::MakeFileError(u"Cannot read file", fileName_, GetLastError());
    return size.QuadPart;
}

bool FileStream::MakeExecutable() { return true; }

uint64_t FileStream::ChangeStamp() {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(Handle(handle_), &info)) return 0;
    uint64_t stamp = 0xcbf29ce484222325ull;
    for (const uint64_t part : {uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow,
                                uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime})
        stamp = (stamp ^ part) * 0x100000001b3ull;
    return stamp == 0 ? 1 : stamp;
}

void FileStream::Flush() {
    if (FlushFileBuffers(Handle(handle_))) return;
    const DWORD error = GetLastError();
    // Pipes and consoles cannot be flushed; there is nothing of theirs to lose.
    if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) return;
    throw win32::MakeFileError(u"Cannot flush file", fileName_, error);
}

}  // namespace platform
