// The maker's road on a generated folder: files, folders and symbolic links with names of any bytes
// (not UTF-8, differing only in case, long) and contents from the input are made on disk, packed as
// the maker packs them, and the archive is opened again and tested; every file must come back with
// its name and its bytes, every link with its text, and nothing else may be there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Corvane.h"
#include "engine/format/CVDirArray.h"
#include "engine/format/CVDirManager.h"
#include "maker/BuildCommand.h"
#include "maker/MakerArchiver.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path& WorkFolder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("selfpack-fuzz-pack-" + std::to_string(getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// Reads the input a piece at a time; past its end everything is 0.
struct TInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Bytes(size_t n) {
        n = std::min(n, size - std::min(at, size));
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
};

// What an entry of the generated folder must come back as: a file's bytes or a link's text.
struct TExpected {
    bool Link = false;
    std::string Bytes;
};

// A name the file system takes and the packer stores: no separators, no NUL, not "." or "..", and no
// backslash (which the packer refuses, as a separator to other readers).
std::string NameFrom(TInput& in) {
    std::string name = in.Bytes(1 + in.Byte() % 24);
    for (char& c : name)
        if (c == '/' || c == '\0' || c == '\\') c = '_';
    if (name.empty() || name == "." || name == "..") name = "n";
    return name;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_pack: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::InstallSilentDialogs();
    const fs::path root = WorkFolder() / "Folder";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);

    // Up to 48 steps: a file, a folder to go into, a way back up, or a link.
    TInput in{data, size};
    std::map<std::string, TExpected> expected;   // by stored name
    std::vector<std::string> path;               // folders entered, below root
    std::vector<int> folders{open(root.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int step = 0; step < 48 && in.More(); ++step) {
        const uint8_t op = in.Byte() % 4;
        const std::string name = NameFrom(in);
        std::string prefix;
        for (const std::string& part : path) prefix += part + "/";
        const std::string stored = prefix + name;
        const int at = folders.back();
        struct stat st {};
        const bool taken = fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (op == 0 && !taken) {
            const std::string bytes = in.Bytes(in.Byte() * 16u + in.Byte());
            const int fd = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) continue;
            const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            close(fd);
            if (written) expected[stored] = {false, bytes};
        } else if (op == 1 && path.size() < 12 && (!taken || S_ISDIR(st.st_mode))) {
            if (!taken && mkdirat(at, name.c_str(), 0755) != 0) continue;
            const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (fd < 0) continue;
            expected[stored + "/"] = {};
            folders.push_back(fd);
            path.push_back(name);
        } else if (op == 2 && path.size() > 0) {
            close(folders.back());
            folders.pop_back();
            path.pop_back();
        } else if (op == 3 && !taken) {
            std::string text = in.Bytes(1 + in.Byte() % 40);
            for (char& c : text)
                if (c == '\0') c = '.';
            if (symlinkat(text.c_str(), at, name.c_str()) == 0) expected[stored] = {true, text};
        }
    }
    for (const int fd : folders) close(fd);

    // Packed as the maker packs a folder, into memory.
    platform::MemoryStream archive;
    {
        maker::TMakerArchiver packer;
        packer.SetZip64Mode(zmAuto);
        maker::ZipCreate(packer, archive, u"", platform::Utf8ToUtf16(root.string()));
        Check(!packer.AbortAnswered() && packer.IgnoredCount() == 0, "a file was left out");
    }

    // Opened again and tested: every entry sound, every name and every byte as on disk.
    TCorvane reader;
    int failures = 0;
    reader.SetOnProcessFileFailure([&](TCVBaseArchiver*, const std::u16string&, TCVProcessOperation, int32_t, int32_t,
                                       const std::u16string&, TCVAction& action) {
        ++failures;
        action = fxaIgnore;
    });
    reader.OpenArchive(&archive, false);
    reader.TestFiles(u"*.*", 0x28BF, u"");
    Check(failures == 0, "an entry fails its test");
    Check(reader.EntryCount() == static_cast<int32_t>(expected.size()), "entries missing or added");
    TCVDirArray& dir = reader.DMHandle()->CDir;
    for (int32_t i = 0; i < dir.Count(); ++i) {
        const TDirItem& item = dir.GetItemPtr(i);
        const auto found = expected.find(platform::Utf16ToUtf8(item.Name));
        Check(found != expected.end(), "an entry under a name that is not on disk");
        const bool link = (item.CentralDir.externalAttr >> 16 & 0170000) == 0120000;
        Check(link == found->second.Link, "a link stored as something else, or the other way round");
        if (item.Name.back() == u'/') continue;
        platform::StringStream bytes;
        reader.ExtractItem(i, bytes, 0, 0);
        Check(bytes.DataString() == found->second.Bytes, "an entry's bytes differ from the file's");
    }
    reader.CloseArchive();
    fs::remove_all(root, ignored);
    return 0;
}
