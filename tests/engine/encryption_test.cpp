// Password-protected entries: what the engine writes opens with 7-Zip, libarchive and Info-ZIP; what
// they write opens with the engine; a wrong password writes nothing, and damage to encrypted data is
// caught by its authentication code.
#include "tests/engine/add_test_support.h"

#include <filesystem>
#include <map>
#include <random>

#include "support/ArchiveFixtures.h"
#include "support/EngineErrors.h"

using namespace add_tests;
namespace fs = std::filesystem;
using testing_support::NativeErrorOf;
using testing_support::Noise;
using testing_support::ReadBytes;

namespace {

constexpr const char* Password = "open sesame 42";

int Tool(const std::string& command, std::string* output = nullptr) { return Sh("LC_ALL=C.UTF-8 " + command, output); }

std::string Text(size_t n) {
    std::string text;
    for (size_t i = 0; text.size() < n; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    text.resize(n);
    return text;
}

// Small and large, compressible and not, empty, nested, a name that is not ASCII; the large file
// spans two input blocks.
void MakeTree(const std::string& root) {
    WriteBytes(root + "/text.txt", Text(70000));
    WriteBytes(root + "/noise.bin", Noise(200000, 7));
    WriteBytes(root + "/empty.txt", "");
    WriteBytes(root + "/tiny.txt", "x");
    WriteBytes(root + "/nested/deeper/n.txt", "deep\n");
    WriteBytes(root + "/한글.txt", "Korean name\n");
    WriteBytes(root + "/big.dat", Text(2 * 1024 * 1024 + 4321));
}

std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadBytes(entry.path().string());
    return files;
}

void MakeEncrypted(const std::string& archive, const std::string& tree, TCVCryptoAlgorithm method,
                   uint8_t mode = 9, const std::string& password = Password) {
    TCorvane arc;
    arc.SetFileName(U16(archive));
    arc.OpenArchive(cvOpenCreate);
    arc.SetBaseDir(U16(tree));
    arc.SetCompressionMode(mode);
    arc.SetPassword(password);
    arc.SetEncryptionMethod(method);
    arc.AddFiles(u"*.*", 0x28BF, u"");
    arc.CloseArchive();
}

// The traditional check value lets one wrong password in 256 through: an archive made again until
// none of `wrong` passes for `entry`, so that a test of wrong passwords does not fail by chance.
template <typename Make>
void MakeRejecting(const std::string& archive, const std::u16string& entry, const std::vector<std::string>& wrong,
                   Make make) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        make();
        TCorvane arc;
        arc.SetFileName(U16(archive));
        arc.OpenArchive(cvOpenReadOnly);
        bool passes = false;
        for (const std::string& w : wrong) passes = passes || arc.IsFilePasswordValid(entry, w);
        if (!passes) return;
    }
    FAIL() << "wrong passwords keep passing the check of " << archive;
}

// Extracts every entry of `archive` below `target` with the given password and scripted answers to the
// password question.
void ExtractAll(const std::string& archive, const std::string& target, const std::string& password) {
    TCorvane arc;
    arc.SetFileName(U16(archive));
    arc.OpenArchive(cvOpenReadOnly);
    arc.SetBaseDir(U16(target));
    arc.SetPassword(password);
    arc.ExtractFiles(u"*.*", 0x28BF, u"");
    arc.CloseArchive();
}

std::string Python(const std::string& script, const std::string& archive) {
    ScratchDir dir;
    WriteBytes(dir / "check.py", script);
    std::string output;
    EXPECT_EQ(Tool("python3 " + Quote(dir / "check.py") + " " + Quote(archive), &output), 0) << output;
    return output;
}

}  // namespace

TEST(EncryptionWrite, AesEntriesOpenWithSevenZipAndLibarchiveByteForByte) {
    ScratchDir s;
    MakeTree(s / "tree");
    MakeEncrypted(s / "aes.zip", s / "tree", caAES_256);

    // Method 99 and the AES field (AE-2, 256-bit keys, the real method) on every file; version 5.1; no
    // CRC in the headers; the sizes count salt, verifier and authentication code. Folders stay plain.
    Python(R"(
import sys, zipfile, struct
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    if i.is_dir():
        assert i.flag_bits & 1 == 0, i.filename
        continue
    assert i.flag_bits & 1 and i.compress_type == 99, (i.filename, i.flag_bits, i.compress_type)
    assert i.extract_version == 51 and i.create_version == 51, (i.filename, i.extract_version)
    assert i.CRC == 0, (i.filename, i.CRC)
    extra, fields = i.extra, {}
    while len(extra) >= 4:
        tag, size = struct.unpack('<HH', extra[:4]); fields[tag] = extra[4:4 + size]; extra = extra[4 + size:]
    version, vendor, strength, method = struct.unpack('<H2sBH', fields[0x9901])
    assert (version, vendor, strength) == (2, b'AE', 3), (i.filename, version, vendor, strength)
    assert method == (0 if i.file_size == 0 else 8), (i.filename, method)
    overhead = 16 + 2 + 10
    assert i.compress_size >= overhead and (i.file_size > 0 or i.compress_size == overhead), (i.filename, i.compress_size)
)",
           s / "aes.zip");

    std::string output;
    EXPECT_EQ(Tool("7z t -p" + Quote(Password) + " " + Quote(s / "aes.zip"), &output), 0) << output;
    EXPECT_NE(Tool("7z t -pwrong " + Quote(s / "aes.zip"), &output), 0) << output;
    ASSERT_EQ(Tool("7z x -y -p" + Quote(Password) + " -o" + Quote(s / "7z") + " " + Quote(s / "aes.zip"), &output), 0) << output;
    fs::create_directories(s / "bsdtar");
    ASSERT_EQ(Tool("bsdtar -x --passphrase " + Quote(Password) + " -f " + Quote(s / "aes.zip") + " -C " + Quote(s / "bsdtar"),
                   &output),
              0)
        << output;
    const auto want = Files(s / "tree");
    EXPECT_TRUE(Files(s / "7z") == want);
    EXPECT_TRUE(Files(s / "bsdtar") == want);
}

TEST(EncryptionWrite, TraditionalEntriesOpenWithUnzipAndSevenZip) {
    ScratchDir s;
    MakeTree(s / "tree");
    for (const uint8_t mode : {uint8_t(9), uint8_t(0)}) {
        SCOPED_TRACE(int(mode));
        const std::string archive = s / ("zc" + std::to_string(mode) + ".zip");
        const std::string out = s / ("out" + std::to_string(mode));
        MakeEncrypted(archive, s / "tree", caPkzipClassic, mode);
        fs::create_directories(out);
        std::string output;
        ASSERT_EQ(Tool("unzip -q -P " + Quote(Password) + " " + Quote(archive) + " -d " + Quote(out + "/unzip"), &output), 0)
            << output;
        ASSERT_EQ(Tool("7z x -y -p" + Quote(Password) + " -o" + Quote(out + "/7z") + " " + Quote(archive), &output), 0) << output;
        EXPECT_TRUE(Files(out + "/unzip") == Files(s / "tree"));
        EXPECT_TRUE(Files(out + "/7z") == Files(s / "tree"));
    }
}

// The other tools' archives: 7-Zip's AES of each key size and its traditional entries, Info-ZIP's
// traditional ones (sizes after the data, checked against the time), stored and deflated.
TEST(EncryptionRead, OtherToolsEncryptedArchivesComeOutWhole) {
    ScratchDir s;
    MakeTree(s / "tree");
    const std::string src = Quote(s / "tree");
    struct Case {
        const char* name;
        std::string command;   // run in the tree, writing ARCHIVE
    };
    const std::string p = Quote(Password);
    const Case cases[] = {
        {"7z-aes256", "7z a -tzip -mem=AES256 -p" + p + " ARCHIVE ."},
        {"7z-aes128", "7z a -tzip -mem=AES128 -mx=0 -p" + p + " ARCHIVE ."},
        {"7z-zipcrypto", "7z a -tzip -mem=ZipCrypto -p" + p + " ARCHIVE ."},
        {"zip-e", "zip -q -r -P " + p + " ARCHIVE ."},
        {"zip-e-stored", "zip -q -0 -r -P " + p + " ARCHIVE ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = s / (std::string(c.name) + ".zip");
        std::string command = c.command;
        command.replace(command.find("ARCHIVE"), 7, Quote(archive));
        std::string output;
        ASSERT_EQ(Tool("cd " + src + " && " + command, &output), 0) << output;
        ScriptedAnswers answers({});
        ExtractAll(archive, s / c.name, Password);
        EXPECT_TRUE(answers.Shown().empty());
        EXPECT_TRUE(answers.Script().PasswordCaptions.empty());
        EXPECT_TRUE(Files(s / c.name) == Files(s / "tree"));
    }
}

// No password, then wrong ones: the question comes back for the same entry until it is answered right
// (the next entries open with that one, unasked) or cancelled (the entry is skipped, nothing written).
TEST(EncryptionRead, WrongPasswordsAskAgainAndCancelWritesNothing) {
    ScratchDir s;
    WriteBytes(s / "tree/a.txt", "first");
    WriteBytes(s / "tree/b.txt", "second");
    for (const TCVCryptoAlgorithm method : {caAES_256, caPkzipClassic}) {
        SCOPED_TRACE(int(method));
        const std::string archive = s / ("m" + std::to_string(int(method)) + ".zip");
        for (const char16_t* entry : {u"a.txt", u"b.txt"})
            MakeRejecting(archive, entry, {"wrong", "also wrong", "not it either"},
                          [&] { MakeEncrypted(archive, s / "tree", method); });
        {
            const std::string out = s / ("right" + std::to_string(int(method)));
            ScriptedAnswers answers({});
            answers.Script().Passwords = {u"wrong", U16(Password)};
            ExtractAll(archive, out, "");
            EXPECT_EQ(answers.Script().PasswordCaptions, (std::vector<std::u16string>{u"Password for \"a.txt\"", u"Password for \"a.txt\""}));
            EXPECT_EQ(ReadBytes(out + "/a.txt"), "first");
            EXPECT_EQ(ReadBytes(out + "/b.txt"), "second");
        }
        {
            const std::string out = s / ("cancel" + std::to_string(int(method)));
            ScriptedAnswers answers({});
            answers.Script().Passwords = {u"wrong", u"also wrong"};
            ExtractAll(archive, out, "not it either");
            // Each entry: two wrong answers for the first, then cancelled; the second asked once, cancelled.
            EXPECT_EQ(answers.Script().PasswordCaptions.size(), 4u);
            EXPECT_FALSE(fs::exists(out + "/a.txt"));
            EXPECT_FALSE(fs::exists(out + "/b.txt"));
            EXPECT_TRUE(answers.Shown().empty());
        }
    }
}

// With no password given, the entry's password is asked for, even where the traditional check would
// let no password through (one archive in 256): it is not tried as one.
TEST(EncryptionRead, NoPasswordIsAskedForNotTried) {
    ScratchDir s;
    WriteBytes(s / "tree/a.txt", "first");
    const std::string archive = s / "empty-passes.zip";
    bool passes = false;
    for (int attempt = 0; attempt < 4000 && !passes; ++attempt) {
        MakeEncrypted(archive, s / "tree", caPkzipClassic, 0);
        TCorvane arc;
        arc.SetFileName(U16(archive));
        arc.OpenArchive(cvOpenReadOnly);
        passes = arc.IsFilePasswordValid(u"a.txt", "");
    }
    ASSERT_TRUE(passes) << "no archive whose check lets the empty password through";
    ScriptedAnswers answers({});
    answers.Script().Passwords = {U16(Password)};
    ExtractAll(archive, s / "out", "");
    EXPECT_EQ(answers.Script().PasswordCaptions, (std::vector<std::u16string>{u"Password for \"a.txt\""}));
    EXPECT_EQ(ReadBytes(s / "out/a.txt"), "first");
}

// A byte changed in the encrypted data, or in the code behind it: the entry is damaged (native 8), as
// the authentication code says, although the password's check value still passes.
TEST(EncryptionRead, DamagedEncryptedDataIsCaughtByItsAuthenticationCode) {
    ScratchDir s;
    const std::string data = Text(50000);
    WriteBytes(s / "tree/doc.txt", data);
    for (const bool stored : {false, true}) {
        MakeEncrypted(s / "good.zip", s / "tree", caAES_256, stored ? 0 : 9);
        const std::string good = ReadBytes(s / "good.zip");
        // Behind the local header, its name and extra fields: salt and verifier, then the data.
        const size_t dataStart = 30 + size_t(uint8_t(good[26]) | uint8_t(good[27]) << 8) +
                                 size_t(uint8_t(good[28]) | uint8_t(good[29]) << 8) + 18;
        ASSERT_EQ(good.substr(30, 7), "doc.txt");
        const size_t codeEnd = good.find("PK\x01\x02");
        for (const size_t at : {dataStart + 100, codeEnd - 1}) {
            SCOPED_TRACE(std::to_string(stored) + " at " + std::to_string(at));
            std::string bad = good;
            bad[at] ^= 0x20;
            WriteBytes(s / "bad.zip", bad);
            TCorvane arc;
            arc.SetFileName(s.P16("bad.zip"));
            arc.OpenArchive(cvOpenReadOnly);
            arc.SetPassword(Password);
            EXPECT_TRUE(arc.IsFilePasswordValid(u"doc.txt", Password));
            platform::MemoryStream out;
            EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToStream(u"doc.txt", &out); }), 8);
            arc.SetBaseDir(s.P16("out"));
            ScriptedAnswers answers({platform::Button::Ignore});
            arc.ExtractFiles(u"*.*", 0x28BF, u"");
            EXPECT_FALSE(fs::exists(s / "out/doc.txt"));
        }
        TCorvane arc;
        arc.SetFileName(s.P16("good.zip"));
        arc.OpenArchive(cvOpenReadOnly);
        arc.SetPassword(Password);
        std::string text;
        arc.ExtractToString(u"doc.txt", text);
        EXPECT_TRUE(text == data);
    }
}

TEST(EncryptionCheck, IsFilePasswordValidAnswersFromTheCheckValue) {
    ScratchDir s;
    WriteBytes(s / "tree/secret.txt", "secret");
    const std::vector<std::string> wrong = {"open sesame 43"};
    MakeRejecting(s / "aes.zip", u"secret.txt", wrong, [&] { MakeEncrypted(s / "aes.zip", s / "tree", caAES_256); });
    MakeRejecting(s / "zc.zip", u"secret.txt", wrong, [&] { MakeEncrypted(s / "zc.zip", s / "tree", caPkzipClassic); });
    MakeRejecting(s / "infozip.zip", u"secret.txt", wrong, [&] {
        fs::remove(s / "infozip.zip");
        std::string output;
        ASSERT_EQ(Tool("cd " + Quote(s / "tree") + " && zip -q -P " + Quote(Password) + " " + Quote(s / "infozip.zip") +
                           " secret.txt",
                       &output),
                  0)
            << output;
    });
    testing_support::WriteWithZipfile(s / "plain.zip", {{"secret.txt", "secret"}});
    for (const char* name : {"aes.zip", "zc.zip", "infozip.zip", "plain.zip"}) {
        SCOPED_TRACE(name);
        TCorvane arc;
        arc.SetFileName(s.P16(name));
        arc.OpenArchive(cvOpenReadOnly);
        const bool plain = std::string(name) == "plain.zip";
        EXPECT_TRUE(arc.IsFilePasswordValid(u"secret.txt", Password));
        EXPECT_EQ(arc.IsFilePasswordValid(u"secret.txt", "open sesame 43"), plain);
        EXPECT_EQ(NativeErrorOf([&] { arc.IsFilePasswordValid(u"missing.txt", Password); }), 42);
    }
}
