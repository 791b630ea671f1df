// Names that are ordinary on POSIX but lead elsewhere on Windows, extracted for real: each refused
// with native error 19 under its own name, the harmless ones written, nothing outside the target.
#include "engine/Corvane.h"
#include "engine/util/CVStrFunc.h"
#include "platform/Platform.h"
#include "support/RawArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

// A ZIP archive of stored entries with the names exactly as given (flag bit 11: UTF-8).
std::string StoredZip(const std::vector<std::string>& names) {
    testing_support::RawArchive archive;
    for (const std::string& name : names) {
        testing_support::RawEntry& e = archive.Entries.emplace_back(name, "data of " + name);
        e.Flags = 0x0800;
        e.DosTime = 0;
        e.DosDate = 0x5221;
    }
    return testing_support::BuildArchive(archive);
}

// Lists the files below folder recursively, named relative to it with '/' between parts. Folders
// are not listed themselves, and the expected vectors rely on the order FindFirst returns.
std::vector<std::u16string> FilesBelow(const std::u16string& folder, const std::u16string& prefix = u"") {
    std::vector<std::u16string> names;
    SearchRec rec;
    for (int rc = FindFirst(folder + u"*", faHidden | faSysFile | faDirectory, rec); rc == 0; rc = FindNext(rec)) {
        if (rec.Attr & faDirectory) {
            // FindFirst gets the folder plus the mask, so the recursive call passes the subfolder
            // with a trailing backslash.
            for (const auto& inner : FilesBelow(folder + rec.Name + u"\\", prefix + rec.Name + u"/")) names.push_back(inner);
        } else {
            names.push_back(prefix + rec.Name);
        }
    }
    FindClose(rec);
    return names;
}

TEST(Win32Extract, NamesWindowsWouldMisreadAreRefusedOneByOne) {
    // Deleting the fresh temporary file and making a folder under its name gives the test an empty
    // root of its own.
    std::u16string root = CreateTempFile(TempFolder(), u"wxn");
    ASSERT_TRUE(DeleteFile(root));
    ASSERT_TRUE(CreateFolder(root));
    root += u'\\';
    const std::u16string archive = root + u"names.zip";
    const std::string zip = StoredZip({"ok.txt", "CON", "nul.txt", "sub/COM1.log", "Aux .c", "trail.", "blank ",
                                       "file.txt:stream", "C:drive.txt", "\\\\server\\share\\x.txt", "..\\up.txt",
                                       "sub/fine.txt", "lpt1/inner.txt", "COM\xC2\xB9.txt", "LPT\xC2\xB3"});
    {
        // The block scope closes the stream, so the archive is complete before the archiver opens
        // it.
        FileStream out(archive, fmCreate);
        out.WriteBuffer(zip.data(), zip.size());
    }
    ASSERT_TRUE(CreateFolder(root + u"out"));

    TCorvane arc;
    std::vector<std::u16string> refused;
    // Every refusal must carry native error 19. fxaIgnore lets extraction go on to the next entry,
    // so one run collects all of them.
    arc.SetOnProcessFileFailure([&](TCVBaseArchiver*, const std::u16string& FileName, TCVProcessOperation, int32_t NativeError,
                                    int32_t, const std::u16string&, TCVAction& Action) {
        EXPECT_EQ(NativeError, 19) << Utf16ToUtf8(FileName);
        refused.push_back(FileName);
        Action = fxaIgnore;
    });
    arc.SetFileName(archive);
    arc.SetBaseDir(root + u"out");
    arc.OpenArchive(cvOpenReadOnly);
    arc.ExtractFiles(u"*.*", 0x28BF, u"");
    arc.CloseArchive();

    // Refusals arrive in archive order under their stored names, with '/' shown as '\\'. ok.txt
    // and sub/fine.txt are missing because they were written.
    EXPECT_EQ(refused, (std::vector<std::u16string>{u"CON", u"nul.txt", u"sub\\COM1.log", u"Aux .c", u"trail.", u"blank ",
                                                    u"file.txt:stream", u"C:drive.txt", u"\\\\server\\share\\x.txt",
                                                    u"..\\up.txt", u"lpt1\\inner.txt", u"COM\u00B9.txt", u"LPT\u00B3"}));
    EXPECT_EQ(FilesBelow(root + u"out\\"), (std::vector<std::u16string>{u"ok.txt", u"sub/fine.txt"}));
    EXPECT_EQ(FilesBelow(root), (std::vector<std::u16string>{u"names.zip", u"out/ok.txt", u"out/sub/fine.txt"}));
}

}  // namespace
