// Helpers shared by the Windows implementation of the layer; not part of the layer's interface.
#pragma once

#include "platform/Platform.h"

#include <ctime>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The system headers name their wide-character entry points with these; the layer has functions of
// the same names.
#undef CopyFile
#undef ReplaceFile
#undef DeleteFile
#undef MessageBox
#undef CharToOem
#undef OemToChar

namespace platform::win32 {

// The layer's text and the system's wide characters are both UTF-16.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");
inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline std::u16string FromWide(const wchar_t* s, size_t n) { return {reinterpret_cast<const char16_t*>(s), n}; }
inline std::u16string FromWide(const wchar_t* s) { return FromWide(s, wcslen(s)); }

// False for a name holding U+0000: the system would cut the name there and act on another file.
bool UsablePath(const std::u16string& path);

// A path as the system's file calls take it. One too long for the classic limit of 260 characters
// goes in its extended form ("\\?\C:\..." or "\\?\UNC\server\share\..."), made from its full
// path, where no such limit applies; a shorter one goes as it is, read the system's usual way.
class SystemPath {
public:
    explicit SystemPath(const std::u16string& path);
    operator const wchar_t*() const { return W(path_); }

private:
    std::u16string path_;
};
inline SystemPath P(const std::u16string& path) { return SystemPath(path); }

// The system's text for an error code, without the line break it ends with.
std::u16string SystemReason(DWORD error);

// A FileError whose message is the action, the name in double quotes, and the system's reason:
// Cannot open file "C:\x\y". The system cannot find the file specified.
FileError MakeFileError(const char16_t* action, const std::u16string& name, DWORD error);

// The attribute bits the layer reports, from the system's own.
uint32_t AttributesOf(DWORD attributes);
// The bits of the layer's attributes that a program may set, as the system takes them: read-only,
// hidden, system, archive and not-indexed (a Unix mode in the high 16 bits means nothing here).
DWORD SettableAttributes(uint32_t attributes);

// A file time (UTC) as a local MS-DOS date and time; 0 when it falls outside 1980..2107.
uint32_t DosTimeOf(const FILETIME& utc);
// A calendar time as a file time (UTC); an MS-DOS date and time (local) as one, false for impossible
// fields.
FILETIME FileTimeOf(std::time_t t);
bool FileTimeOfDos(uint32_t dosTime, FILETIME& utc);
// A file time (UTC) in seconds since 1970.
std::time_t UnixTimeOf(const FILETIME& utc);

// Message boxes and the small dialogs for questions a message box cannot ask. With reportOnConsole,
// boxes that only inform (a single OK button) are written to standard error instead, for a program
// started from a console.
std::unique_ptr<Dialogs> MakeWindowDialogs(bool reportOnConsole);

// Milliseconds since the program's dialogs last had a question answered: 0 while one is open, the
// largest value when none was ever asked. A window that only shows how work advances waits for a
// quiet moment, so that it never takes the focus from someone typing an answer.
uint64_t SinceLastQuestion();

}  // namespace platform::win32
