#include "maker/InstallerComment.h"

#include <vector>

#include "engine/Corvane.h"
#include "platform/Platform.h"
#include "stub/InstallerSettings.h"

namespace maker {

namespace {

constexpr size_t MaxComment = 0xFFFF;
constexpr char Bom[] = "\xEF\xBB\xBF";

std::u16string U16(const std::string& text) { return platform::Utf8ToUtf16(text); }

// A word as SplitCommand reads it back: as it is when it holds no blank or quote, else in double
// quotes, with any double quote inside in single quotes.
std::string Quoted(const std::string& Word) {
    if (!Word.empty() && Word.find_first_of(" \t'\"") == std::string::npos) return Word;
    std::string out = "\"";
    for (const char c : Word) out += c == '"' ? std::string("\"'\"'\"") : std::string(1, c);
    return out + "\"";
}

// The program word as the stub takes it, or the problem with it. A word with a separator, or one
// naming a file in the folder, is that file: stored as "./" and its path from the folder with "/"
// between its parts. A bare name found nowhere there is a command of the recipient's system.
std::u16string StoredProgram(std::string& Word, const std::u16string& Folder, bool ForWindows) {
    const std::u16string word = U16(Word);
    std::u16string relative = word;
    for (char16_t& c : relative)
        if (c == u'\\' && ForWindows) c = u'/';
    while (relative.compare(0, 2, u"./") == 0) relative.erase(0, 2);
    const bool bare = word.find_first_of(ForWindows ? u"/\\" : u"/") == std::u16string::npos;
    std::u16string path = IncludePathDelimiter(Folder) + relative;
    if (NativePathStyle == psWindows)
        for (char16_t& c : path)
            if (c == u'/') c = u'\\';
    if (bare && !platform::FileExists(path)) return {};
    const std::u16string where = u"--run: the program \"" + word + u"\" ";
    const bool climbs = relative.empty() || relative.front() == u'/' || (relative.size() > 1 && relative[1] == u':') ||
                        (u"/" + relative + u"/").find(u"/../") != std::u16string::npos;
    if (climbs) return where + u"must be a path inside the folder, from there";
    if (!platform::FileExists(path)) return where + u"is not a file in \"" + Folder + u"\"";
    const uint32_t mode = static_cast<uint32_t>(platform::ReadAttributes(path)) >> 16;
    if (!ForWindows && mode != 0 && (mode & 0111) == 0)
        return where + u"may not be executed (chmod +x, or name its interpreter: --run 'sh " + word + u"')";
    Word = "./" + platform::Utf16ToUtf8(relative);
    return {};
}

// The licence text, or its problem: a text file of UTF-8 without control characters but tabs, line
// ends and form feeds (a byte-order mark in front is dropped).
std::u16string ReadLicence(const std::u16string& File, std::string& Text) {
    const std::u16string where = u"--license: \"" + File + u"\" ";
    try {
        platform::FileStream in(File, platform::fmOpenRead | platform::fmShareDenyWrite);
        if (in.Size() > int64_t(MaxComment)) return where + u"is too long: a licence of at most 64 KB fits";
        Text.resize(size_t(in.Size()));
        in.ReadBuffer(Text.data(), Text.size());
    } catch (const platform::Exception& e) {
        return u"--license: " + e.Message();
    }
    if (Text.compare(0, 3, Bom) == 0) Text.erase(0, 3);
    if (Text.empty()) return where + u"is empty";
    for (const char16_t c : U16(Text))
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f') || c == 0x7F || (c >= 0xDC80 && c <= 0xDCFF))
            return where + u"is not plain UTF-8 text";
    return {};
}

}  // namespace

std::string InstallerComment(const TMakerOptions& Options, const std::u16string& Folder, const std::u16string& Extension,
                             std::u16string& Problem) {
    Problem.clear();
    stub::TInstallerSettings settings;
    settings.Run = Options.Run;
    settings.Temp = Options.Temp;
    settings.Title = Options.Title;
    if (!settings.Run.empty()) {
        // Stored in a form of its own: the program as the stub takes it, every word quoted the one way.
        std::vector<std::string> words;
        std::string error;
        if (!stub::SplitCommand(settings.Run, words, error)) Problem = u"--run: " + U16(error);
        else Problem = StoredProgram(words.front(), Folder, Extension == u".exe");
        settings.Run.clear();
        for (const std::string& word : words) settings.Run += (settings.Run.empty() ? "" : " ") + Quoted(word);
    }
    if (Problem.empty() && !Options.LicenceFile.empty()) Problem = ReadLicence(Options.LicenceFile, settings.Licence);
    if (!Problem.empty()) return {};
    std::string comment = stub::SettingsComment(settings);
    if (comment.size() > MaxComment) {
        Problem = u"the settings and the licence are too long together: at most 65535 bytes fit in the archive comment";
        comment.clear();
    }
    return comment;
}

}  // namespace maker
