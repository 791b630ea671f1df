// Folder listing with FindFirstFileW. The names are matched with the engine's own wildcard rules (the
// system's matching would also match the short 8.3 aliases of long names), and the folder is read and
// sorted at FindFirst, as on every system: names compared with A-Z folded, ties in code-unit order.
#include "platform/MaskMatch.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <algorithm>

namespace platform {

namespace {

// The attributes a listing drops unless attr asks for them. The filter is ~attr & skippable: with
// attr = faDirectory, folders are listed but hidden and system entries are not.
constexpr uint32_t skippable = faHidden | faSysFile | faDirectory;

// A whole listing, read and sorted once at FindFirst. next indexes the entry that FindNext hands
// out next. rec.Handle shares it, and FindClose drops it.
struct ListingState {
    std::vector<SearchRec> entries;
    size_t next = 0;
};

// Only ASCII a-z is folded; any other character compares by its code unit.
char16_t FoldUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c; }

// "abc" sorts before "ABD" because C < D once folded. When one name is a folded prefix of the
// other, the shorter comes first. Names equal when folded fall back to raw code units, so "B"
// precedes "b" and the order is total.
bool ListedBefore(const SearchRec& a, const SearchRec& b) {
    const size_t common = std::min(a.Name.size(), b.Name.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t p = FoldUpper(a.Name[i]);
        const char16_t q = FoldUpper(b.Name[i]);
        if (p != q) return p < q;
    }
    if (a.Name.size() != b.Name.size()) return a.Name.size() < b.Name.size();
    return a.Name < b.Name;
}

// Appends the matching entries unsorted and returns 0, or the system's error. A folder ending in
// ':' gets no separator, so "C:" becomes the drive-relative "C:*". The "*" makes the system return
// every name, and the mask is applied here.
int ReadFolder(const std::u16string& folder, std::u16string_view mask, uint32_t attr,
               std::vector<SearchRec>& entries) {
    std::u16string pattern = folder;
    if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/' && pattern.back() != u':')
        pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileExW(win32::P(pattern), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    const uint32_t exclude = ~attr & skippable;
    do {
        const std::u16string name = win32::FromWide(data.cFileName);
        // The "." and ".." entries a folder reports are never listed.
        if (name == u"." || name == u"..") continue;
        if (!detail::MatchesMask(name, mask)) continue;
        const uint32_t attributes = win32::AttributesOf(data.dwFileAttributes);
        if (attributes & exclude) continue;
        SearchRec rec;
        rec.Name = name;
        rec.Attr = attributes;
        // Folders always get size 0, whatever the system reports.
        rec.Size = (attributes & faDirectory) ? 0 : int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
        rec.Time = win32::DosTimeOf(data.ftLastWriteTime);
        rec.ModTime = win32::UnixTimeOf(data.ftLastWriteTime);
        rec.ExcludeAttr = exclude;
        entries.push_back(std::move(rec));
    } while (FindNextFileW(h, &data));
    // The error is read before FindClose can overwrite it. Only ERROR_NO_MORE_FILES means the loop
    // reached the end rather than failed.
    const DWORD error = GetLastError();
    ::FindClose(h);
    return error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
}

// Handle is not copied, so the record keeps its own listing state.
void Fill(SearchRec& rec, const SearchRec& from) {
    rec.Name = from.Name;
    rec.Attr = from.Attr;
    rec.Size = from.Size;
    rec.Time = from.Time;
    rec.ModTime = from.ModTime;
    rec.ExcludeAttr = from.ExcludeAttr;
}

}  // namespace

// Any earlier search on rec is closed first. "C:\data\*.txt" splits into folder "C:\data\" and
// mask "*.txt", and a bare "*.txt" reads ".". A pattern ending in a separator leaves an empty mask
// and is answered as not found.
int FindFirst(const std::u16string& pattern, uint32_t attr, SearchRec& rec) {
    FindClose(rec);
    const size_t cut = pattern.find_last_of(u"\\/:");
    std::u16string folder = cut == std::u16string::npos ? u"." : pattern.substr(0, cut + 1);
    const std::u16string mask = cut == std::u16string::npos ? pattern : pattern.substr(cut + 1);
    if (mask.empty()) return ERROR_FILE_NOT_FOUND;
    if (!win32::UsablePath(pattern)) return ERROR_INVALID_NAME;

    auto state = std::make_shared<ListingState>();
    if (const int error = ReadFolder(folder, mask, attr, state->entries); error != 0) return error;
    // If nothing passes the filters, rec.Handle stays empty, so a later FindNext answers
    // ERROR_INVALID_HANDLE.
    if (state->entries.empty()) return ERROR_FILE_NOT_FOUND;
    std::sort(state->entries.begin(), state->entries.end(), ListedBefore);
    rec.Handle = state;
    return FindNext(rec);
}

int FindNext(SearchRec& rec) {
    auto* state = static_cast<ListingState*>(rec.Handle.get());
    if (!state) return ERROR_INVALID_HANDLE;
    if (state->next >= state->entries.size()) return ERROR_NO_MORE_FILES;
    Fill(rec, state->entries[state->next++]);
    return 0;
}

void FindClose(SearchRec& rec) { rec.Handle.reset(); }

// Links on this system are reparse points that its calls follow; the layer does not tell them apart.
int ExamineFile(const std::u16string& path, bool, SearchRec& rec) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!win32::UsablePath(path)) return ERROR_INVALID_NAME;
    if (!GetFileAttributesExW(win32::W(path), GetFileExInfoStandard, &data)) return static_cast<int>(GetLastError());
    // Trailing separators go, but one character is kept. "C:\data\" yields "data". "C:\" trims to
    // "C:", where the cut is at the end, so the name stays "C:".
    std::u16string name = path;
    while (name.size() > 1 && (name.back() == u'\\' || name.back() == u'/')) name.pop_back();
    const size_t cut = name.find_last_of(u"\\/:");
    if (cut != std::u16string::npos && cut + 1 < name.size()) name.erase(0, cut + 1);
    rec.Name = name;
    rec.Attr = win32::AttributesOf(data.dwFileAttributes);
    rec.Size = (rec.Attr & faDirectory) ? 0 : int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    rec.Time = win32::DosTimeOf(data.ftLastWriteTime);
    rec.ModTime = win32::UnixTimeOf(data.ftLastWriteTime);
    // A single examined entry carries no attribute filter.
    rec.ExcludeAttr = 0;
    return 0;
}

// This always fails and leaves ERROR_NOT_A_REPARSE_POINT as the last error.
bool ReadLink(const std::u16string&, std::string&) {
    SetLastError(ERROR_NOT_A_REPARSE_POINT);
    return false;
}

// Returns 0 when the folder can be listed, the system's error when it is missing, and
// ERROR_DIRECTORY for a file. Listing is only probed: the first entry is opened, then closed.
int FolderListError(const std::u16string& folder) {
    if (!win32::UsablePath(folder)) return ERROR_INVALID_NAME;
    const DWORD attributes = GetFileAttributesW(win32::P(folder));
    if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    std::u16string pattern = folder;
    if (pattern.empty() || (pattern.back() != u'\\' && pattern.back() != u'/')) pattern += u'\\';
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(win32::P(pattern + u"*"), &data);
    if (h == INVALID_HANDLE_VALUE) {
        // A drive's root may hold nothing at all, not even "." and "..": empty is no error.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
    }
    ::FindClose(h);
    return 0;
}

}  // namespace platform
