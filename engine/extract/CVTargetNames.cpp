#include "engine/extract/CVTargetNames.h"

namespace {

// Trailing dots and blanks vanish from names on the desktop system, so there ".. " is "..".
std::u16string AsFileSystemSeesIt(std::u16string name) {
    if (NativePathStyle == psWindows)
        while (!name.empty() && (name.back() == u'.' || name.back() == u' ') && name != u"..") name.pop_back();
    return name;
}

}  // namespace

bool LeadsOutside(const std::u16string& name) {
    if (name.empty()) return false;
    if (name[0] == u'/' || name[0] == u'\\') return true;
    // On the desktop system a colon anywhere names a drive or a stream of another file. Elsewhere it
    // is an ordinary character ("c:d.txt" is a file name like any other) and leads nowhere.
    if (NativePathStyle == psWindows && name.find(u':') != std::u16string::npos) return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"/\\", start);
        if (end == std::u16string::npos) end = name.size();
        const std::u16string part = name.substr(start, end - start);
        if (AsFileSystemSeesIt(part) == u"..") return true;
        // There a device name opens the device, and a name the system would cut writes another file.
        if (NativePathStyle == psWindows && IsUnsafeWindowsName(part)) return true;
        start = end + 1;
    }
    return false;
}

std::u16string TargetKey(const std::u16string& StoredName, TCVPathStyle Style) {
    const char16_t* separators = Style == psWindows ? u"/\\" : u"/";
    std::u16string key;
    for (size_t start = 0; start <= StoredName.size();) {
        size_t end = StoredName.find_first_of(separators, start);
        if (end == std::u16string::npos) end = StoredName.size();
        const std::u16string part = StoredName.substr(start, end - start);
        if (!part.empty() && part != u".") key += (key.empty() ? u"" : u"/") + part;
        start = end + 1;
    }
    return Style == psWindows ? platform::LowerCaseLocale(key) : key;
}
