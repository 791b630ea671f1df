// MS-DOS dates and times are local time wherever the ZIP format uses them; the system's own
// conversions (FileTimeToLocalFileTime, FileTimeToDosDateTime) do the arithmetic, with the bias in
// force now, as the desktop programs do.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

namespace {

// 100-nanosecond ticks from 1601 to 1970.
constexpr int64_t unixEpochTicks = 116444736000000000LL;
constexpr int64_t ticksPerSecond = 10000000LL;

}  // namespace

FILETIME win32::FileTimeOf(std::time_t t) {
    const uint64_t ticks = uint64_t(int64_t(t) * ticksPerSecond + unixEpochTicks);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

namespace {

std::time_t TimeOf(const FILETIME& ft) { return win32::UnixTimeOf(ft); }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Whether every field is in its range: an archive's damaged time must not become some other time.
bool IsValidDosTime(uint32_t dosTime) {
    const int year = int(dosTime >> 25) + 1980;
    const int month = int((dosTime >> 21) & 0x0F);
    const int day = int((dosTime >> 16) & 0x1F);
    const int hour = int((dosTime >> 11) & 0x1F);
    const int minute = int((dosTime >> 5) & 0x3F);
    const int second = int(dosTime & 0x1F) * 2;
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) && hour <= 23 &&
           minute <= 59 && second <= 59;
}

}  // namespace

bool win32::FileTimeOfDos(uint32_t dosTime, FILETIME& utc) {
    FILETIME local;
    return IsValidDosTime(dosTime) &&
           DosDateTimeToFileTime(static_cast<WORD>(dosTime >> 16), static_cast<WORD>(dosTime), &local) &&
           LocalFileTimeToFileTime(&local, &utc);
}

uint32_t TimeToDosTime(std::time_t t) {
    if (t < 0) return 0;
    return win32::DosTimeOf(win32::FileTimeOf(t));
}

std::time_t DosTimeToTime(uint32_t dosTime) {
    FILETIME utc;
    return win32::FileTimeOfDos(dosTime, utc) ? TimeOf(utc) : -1;
}

uint32_t NowDosTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return win32::DosTimeOf(now);
}

int32_t FileDosTime(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!win32::UsablePath(path) || !GetFileAttributesExW(win32::P(path), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    const uint32_t dosTime = win32::DosTimeOf(data.ftLastWriteTime);
    return dosTime == 0 ? -1 : static_cast<int32_t>(dosTime);
}

// Only the modification time is set; the others stay as they are.
bool SetFileDosTime(const std::u16string& path, uint32_t dosTime) {
    FILETIME utc;
    if (!win32::UsablePath(path) || !win32::FileTimeOfDos(dosTime, utc)) return false;
    const HANDLE h = CreateFileW(win32::P(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &utc);
    CloseHandle(h);
    return ok;
}

bool FileTime(const std::u16string& path, std::time_t& t) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!win32::UsablePath(path) || !GetFileAttributesExW(win32::P(path), GetFileExInfoStandard, &data)) return false;
    t = TimeOf(data.ftLastWriteTime);
    return true;
}

// Folders too: opening one for its attributes needs the backup-semantics flag.
bool SetFileTime(const std::u16string& path, std::time_t t) {
    if (!win32::UsablePath(path) || t < 0) return false;
    const FILETIME utc = win32::FileTimeOf(t);
    const HANDLE h = CreateFileW(win32::P(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &utc);
    CloseHandle(h);
    return ok;
}

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

}  // namespace platform
