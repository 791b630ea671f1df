// File streams: open-mode words, sharing between two opens, errors, sizes and large offsets.
#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace platform;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

// One row of the sharing table: the first open's mode, the second open's mode, and whether the
// second open succeeds while the first is still held.
struct SharingCase {
    uint16_t first;
    uint16_t second;
    bool secondOpens;
};

class FileSharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(FileSharing, SecondOpenSeesTheFirstOnesSharing) {
    ScratchDir dir;
    WriteBytes(dir / "f", "data");
    const auto [first, second, secondOpens] = GetParam();
    // held stays open until the end of the test, so the second open always meets it.
    FileStream held(dir.P16("f"), first);
    if (secondOpens) {
        EXPECT_NO_THROW(FileStream(dir.P16("f"), second));
    } else {
        try {
            FileStream(dir.P16("f"), second);
            ADD_FAILURE() << "second open should fail";
        } catch (const FileError& e) {
            // A refused open is recognised by the phrase in its message; FileError alone does not
            // say it was a sharing clash.
            EXPECT_NE(e.Message().find(u"in use by another process"), std::u16string::npos);
        }
        // A refused second open must leave the file alone: it still reads "data", unless the first
        // open was fmCreate, which already emptied it; the masked comparison requires all of
        // fmCreate's bits.
        EXPECT_EQ(ReadBytes(dir / "f"), (first & fmCreate) == fmCreate ? "" : "data");
    }
}

constexpr uint16_t R = fmOpenRead;
// For example, two R|fmShareDenyWrite opens coexist, R|fmShareDenyWrite followed by
// fmOpenReadWrite|fmShareExclusive fails, and an fmCreate held first refuses even
// R|fmShareDenyWrite.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileSharing,
    ::testing::Values(SharingCase{R | fmShareDenyNone, R | fmShareCompat, true},
                      SharingCase{R | fmShareDenyNone, fmCreate, true},
                      SharingCase{R | fmShareDenyWrite, R | fmShareDenyWrite, true},
                      SharingCase{R | fmShareDenyWrite, R | fmShareDenyNone, true},
                      SharingCase{R | fmShareDenyWrite, fmOpenReadWrite | fmShareExclusive, false},
                      SharingCase{R | fmShareCompat, R | fmShareDenyWrite, false},
                      SharingCase{R | fmShareDenyRead, R | fmShareDenyRead, false},
                      SharingCase{fmOpenReadWrite | fmShareExclusive, R | fmShareDenyNone, true},
                      SharingCase{fmCreate, R | fmShareDenyWrite, false}));

TEST(FileStream, CreateOfAFileHeldByAnotherLeavesItsBytesAlone) {
    ScratchDir dir;
    WriteBytes(dir / "f", "precious");
    FileStream held(dir.P16("f"), fmOpenRead | fmShareExclusive);
    // The failed create must not truncate the held file, so "precious" survives.
    EXPECT_THROW(FileStream(dir.P16("f"), fmCreate), FileError);
    EXPECT_EQ(ReadBytes(dir / "f"), "precious");
}

TEST(FileStream, CreateTruncatesAndOpensForReadAndWrite) {
    ScratchDir dir;
    WriteBytes(dir / "f", "old contents");
    {
        FileStream s(dir.P16("f"), fmCreate);
        // fmCreate empties the 12-byte file to size 0, and the same stream can write and then read
        // back after seeking to 0.
        EXPECT_EQ(s.Size(), 0);
        s.WriteBuffer("new", 3);
        s.SetPosition(0);
        char buffer[3];
        s.ReadBuffer(buffer, 3);
        EXPECT_EQ(std::string(buffer, 3), "new");
    }
    // The stream was destroyed at the closing brace, so the file is read only after it is closed.
    EXPECT_EQ(ReadBytes(dir / "f"), "new");
}

TEST(FileStream, AccessBitsDecideWhatTheStreamMayDo) {
    ScratchDir dir;
    WriteBytes(dir / "f", "abc");
    FileStream readOnly(dir.P16("f"), fmOpenRead | fmShareDenyNone);
    // Plain Write throws here too: a wrong access mode is an error, not a short count (compare
    // /dev/full below).
    EXPECT_THROW(readOnly.Write("x", 1), FileError);
    FileStream writeOnly(dir.P16("f"), fmOpenWrite | fmShareDenyNone);
    char c;
    EXPECT_THROW(writeOnly.Read(&c, 1), FileError);
    // Overwrites only the first byte of "abc", giving "Xbc".
    writeOnly.WriteBuffer("X", 1);
    EXPECT_EQ(ReadBytes(dir / "f"), "Xbc") << "opening for writing does not truncate";
}

TEST(FileStream, ErrorsNameTheFileAndTheReason) {
    ScratchDir dir;
    // Opening fails because the folder "no" does not exist, both for creating and for reading; the
    // message quotes the full path and adds the system's text, and SystemError keeps the nonzero
    // error number.
    const std::u16string missing = dir.P16("no/such");
    struct Case {
        uint16_t mode;
        std::u16string expected;
    } cases[] = {
        {fmCreate, u"Cannot create file \"" + missing + u"\". No such file or directory"},
        {fmOpenRead, u"Cannot open file \"" + missing + u"\". No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            FileStream s(missing, c.mode);
            ADD_FAILURE() << "opened a missing file";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Message(), c.expected);
            EXPECT_NE(e.SystemError(), 0);
        }
    }
    EXPECT_THROW(FileStream(dir.Path16(), fmOpenRead), FileError) << "a folder is not a file";
    // A name with U+0000 in the middle must be rejected whole rather than cut to "f" and created.
    EXPECT_THROW(FileStream(dir.P16("f") + std::u16string(1, u'\0') + u"x", fmCreate), FileError);
    EXPECT_FALSE(testing_support::PathExists(dir / "f")) << "a name with U+0000 must not be cut short";
    EXPECT_THROW(FileStream(dir.P16("f"), fmOpenRead | 0x0050), FileError) << "unknown share bits";
}

TEST(FileStream, OpeningAFifoDoesNotWaitForAWriter) {
    ScratchDir dir;
    // A FIFO with no writer, where a plain blocking open for reading would wait.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The open must return even though nothing has the FIFO open for writing, and a read then
    // reports end of data with 0.
    FileStream s(dir.P16("fifo"), fmOpenRead | fmShareDenyNone);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0u);
}

TEST(FileStream, ShortReadOnlyAtTheEnd) {
    ScratchDir dir;
    WriteBytes(dir / "f", "0123456789");
    FileStream s(dir.P16("f"), fmOpenRead | fmShareDenyNone);
    char buffer[100];
    // From position 4, a 100-byte Read gets the 6 bytes left and the next Read gets 0; ReadBuffer
    // needs all 3 bytes, but at position 8 only 2 remain, so it throws StreamError.
    s.SetPosition(4);
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 6u);
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 0u);
    s.SetPosition(8);
    EXPECT_THROW(s.ReadBuffer(buffer, 3), StreamError);
}

TEST(FileStream, SetSizeCutsAndGrowsAndClampsThePosition) {
    ScratchDir dir;
    FileStream s(dir.P16("f"), fmCreate);
    s.WriteBuffer("0123456789", 10);
    // Cutting to 4 pulls the position back from 10 to 4; growing to 6 leaves it at 4 and fills the
    // 2 new bytes with zeros.
    s.SetSize(4);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 4);
    s.SetSize(6);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(ReadBytes(dir / "f"), std::string("0123\0\0", 6));
    EXPECT_THROW(s.SetSize(-1), FileError);
}

TEST(FileStream, OffsetsBeyondFourGigabytes) {
    ScratchDir dir;
    // 5 GiB plus 3 is 5368709123, beyond 32 bits, so seeks and sizes need 64-bit offsets.
    constexpr int64_t far = (int64_t(5) << 30) + 3;
    FileStream s(dir.P16("big"), fmCreate);
    // Seek returns the new position; writing one byte there makes the size far + 1.
    EXPECT_EQ(s.Seek(far, SeekOrigin::Begin), far);
    s.WriteBuffer("Z", 1);
    EXPECT_EQ(s.Size(), far + 1);
    EXPECT_EQ(s.Seek(-1, SeekOrigin::End), far);
    char c = 0;
    s.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'Z');
    // A position before the start is an error rather than being clamped to 0.
    EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), FileError);
}

TEST(FileStream, AFullDeviceGivesAShortCountNotAnException) {
    // /dev/full accepts the open but fails every write for lack of space; Write reports this as 0
    // bytes written, while WriteBuffer, which needs all 3 bytes, throws StreamError.
    FileStream s(u"/dev/full", fmOpenWrite | fmShareDenyNone);
    EXPECT_EQ(s.Write("abc", 3), 0u);
    EXPECT_THROW(s.WriteBuffer("abc", 3), StreamError);
}

}  // namespace
