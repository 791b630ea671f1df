// Names that are ordinary on POSIX but lead elsewhere on Windows, extracted for real: each refused
// with native error 19 under its own name, the harmless ones written, nothing outside the target.
#include "engine/Corvane.h"
#include "engine/util/CVStrFunc.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

void Put16(std::string& out, uint32_t v) { out += char(v & 0xFF), out += char(v >> 8 & 0xFF); }
void Put32(std::string& out, uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

// A ZIP archive of stored entries with the names exactly as given (flag bit 11: UTF-8).
std::string StoredZip(const std::vector<std::string>& names) {
    std::string body, directory;
    for (const std::string& name : names) {
        const std::string data = "data of " + name;
        const uint32_t crc = ~UpdateCrc32(0xFFFFFFFFu, data.data(), data.size());
        const auto offset = static_cast<uint32_t>(body.size());
        const auto header = [&](std::string& out, bool central) {
            Put32(out, central ? 0x02014b50 : 0x04034b50);
            if (central) Put16(out, 20);
            Put16(out, 20), Put16(out, 0x0800), Put16(out, 0), Put16(out, 0), Put16(out, 0x5221);
            Put32(out, crc), Put32(out, uint32_t(data.size())), Put32(out, uint32_t(data.size()));
            Put16(out, uint16_t(name.size())), Put16(out, 0);
            if (central) Put16(out, 0), Put16(out, 0), Put16(out, 0), Put32(out, 0x20), Put32(out, offset);
            out += name;
        };
        header(body, false);
        body += data;
        header(directory, true);
    }
    std::string zip = body + directory;
    Put32(zip, 0x06054b50), Put16(zip, 0), Put16(zip, 0);
    Put16(zip, uint16_t(names.size())), Put16(zip, uint16_t(names.size()));
    Put32(zip, uint32_t(directory.size())), Put32(zip, uint32_t(body.size())), Put16(zip, 0);
    return zip;
}

std::vector<std::u16string> FilesBelow(const std::u16string& folder, const std::u16string& prefix = u"") {
    std::vector<std::u16string> names;
    SearchRec rec;
    for (int rc = FindFirst(folder + u"*", faHidden | faSysFile | faDirectory, rec); rc == 0; rc = FindNext(rec)) {
        if (rec.Attr & faDirectory) {
            for (const auto& inner : FilesBelow(folder + rec.Name + u"\\", prefix + rec.Name + u"/")) names.push_back(inner);
        } else {
            names.push_back(prefix + rec.Name);
        }
    }
    FindClose(rec);
    return names;
}

TEST(Win32Extract, NamesWindowsWouldMisreadAreRefusedOneByOne) {
    std::u16string root = CreateTempFile(TempFolder(), u"wxn");
    ASSERT_TRUE(DeleteFile(root));
    ASSERT_TRUE(CreateFolder(root));
    root += u'\\';
    const std::u16string archive = root + u"names.zip";
    const std::string zip = StoredZip({"ok.txt", "CON", "nul.txt", "sub/COM1.log", "Aux .c", "trail.", "blank ",
                                       "file.txt:stream", "C:drive.txt", "\\\\server\\share\\x.txt", "..\\up.txt",
                                       "sub/fine.txt", "lpt1/inner.txt"});
    {
        FileStream out(archive, fmCreate);
        out.WriteBuffer(zip.data(), zip.size());
    }
    ASSERT_TRUE(CreateFolder(root + u"out"));

    TCorvane arc;
    std::vector<std::u16string> refused;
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

    EXPECT_EQ(refused, (std::vector<std::u16string>{u"CON", u"nul.txt", u"sub\\COM1.log", u"Aux .c", u"trail.", u"blank ",
                                                    u"file.txt:stream", u"C:drive.txt", u"\\\\server\\share\\x.txt",
                                                    u"..\\up.txt", u"lpt1\\inner.txt"}));
    EXPECT_EQ(FilesBelow(root + u"out\\"), (std::vector<std::u16string>{u"ok.txt", u"sub/fine.txt"}));
    EXPECT_EQ(FilesBelow(root), (std::vector<std::u16string>{u"names.zip", u"out/ok.txt", u"out/sub/fine.txt"}));
}

}  // namespace
