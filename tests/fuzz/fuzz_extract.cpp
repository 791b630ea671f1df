// Extracting any bytes opened as an archive, and checking where the files landed. The target folder is
// fresh for each input; around it lie sentinel files and folders, and links planted inside it and
// beside it lead out to them. Whatever the archive says, nothing outside the target may change (by
// content, mode, time or link text), and nothing inside may be a special file, or carry a set-id or
// sticky bit or a permission the umask takes away. Links inside are the archive's own to make (a
// link entry leads where it likes); that nothing is ever written through one is what the survey of
// the outside checks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/Corvane.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

// Everything about a name that extraction could change: type, mode, time, size, bytes or link text.
struct Look {
    mode_t Mode = 0;
    int64_t Time = 0;
    std::string Bytes;
    bool operator==(const Look&) const = default;
};

Look LookAt(const fs::path& path) {
    struct stat st {};
    Look look;
    if (lstat(path.c_str(), &st) != 0) return look;
    look.Mode = st.st_mode;
    look.Time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) look.Bytes = fs::read_symlink(path).string();
    if (S_ISREG(st.st_mode)) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        char buffer[4096];
        for (size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) look.Bytes.append(buffer, n);
        if (f) std::fclose(f);
    }
    return look;
}

// Every name below `root` (not following links), but what lies inside `skip`.
std::map<std::string, Look> Survey(const fs::path& root, const fs::path& skip) {
    std::map<std::string, Look> names;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        Look look = LookAt(it->path());
        // The target is made and removed for every input: that much changes the folder around it.
        if (it->path() == skip.parent_path()) look.Time = 0;
        names[it->path().string()] = look;
    }
    names[root.string()] = LookAt(root);
    return names;
}

void Fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_extract: %s\n", why.c_str());
    std::abort();
}

// The work folder: outside/ with the sentinels, box/ beside the target with links out, and
// box/target/ made anew for each input with links planted inside it.
struct Sandbox {
    fs::path work, outside, box, target;
    std::map<std::string, Look> before;
    mode_t umask = 0;

    Sandbox() {
        work = fs::temp_directory_path() / ("selfpack-fuzz-extract-" + std::to_string(getpid()));
        outside = work / "outside";
        box = work / "box";
        target = box / "target";
        fs::remove_all(work);
        fs::create_directories(outside / "inner");
        fs::create_directories(box);
        for (const char* name : {"outside/sentinel.txt", "outside/inner/deep.txt", "box/beside.txt"}) {
            std::FILE* f = std::fopen((work / name).c_str(), "wb");
            std::fputs(name, f);
            std::fclose(f);
        }
        chmod((outside / "inner").c_str(), 0700);
        fs::create_symlink("../outside", box / "out");
        fs::create_symlink(outside / "sentinel.txt", box / "sentinel-link");
        umask = ::umask(022);
        ::umask(umask);
    }

    void Prepare() {
        std::error_code ignored;
        fs::create_directory(target, ignored);
        fs::create_symlink("../../outside", target / "up", ignored);
        fs::create_symlink(outside, target / "abs", ignored);
        fs::create_symlink(outside / "sentinel.txt", target / "file-link", ignored);
        fs::create_symlink("../outside/new.txt", target / "dangling", ignored);
        if (before.empty()) before = Survey(work, target);
    }

    void Check() {
        if (Survey(work, target) != before) Fail("something outside the target changed");
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(target, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            struct stat st {};
            if (lstat(it->path().c_str(), &st) != 0) continue;
            if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                Fail("a special file appeared: " + it->path().string());
            if (!S_ISLNK(st.st_mode) && (st.st_mode & 07000) != 0) Fail("a set-id or sticky bit: " + it->path().string());
            if (!S_ISLNK(st.st_mode) && (st.st_mode & umask & 0777) != 0)
                Fail("a mode the umask takes away: " + it->path().string());
        }
        // Opened up again (extracted folders may be read-only), then removed.
        for (auto it = fs::recursive_directory_iterator(target, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored))
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(target, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::InstallSilentDialogs();
    static Sandbox sandbox;
    sandbox.Prepare();
    platform::StringStream stream = fuzzing::AsStream(data, size);
    {
        TCorvane archiver;
        // Every entry is tried: a failure is passed over, not the end of the batch.
        archiver.SetOnProcessFileFailure([](TCVBaseArchiver*, const std::u16string&, TCVProcessOperation, int32_t,
                                            int32_t, const std::u16string&, TCVAction& action) { action = fxaIgnore; });
        try {
            archiver.OpenArchive(&stream, false);
            archiver.Options().SetOverwriteMode(omAlways);
            archiver.SetBaseDir(platform::Utf8ToUtf16(sandbox.target.string()));
            archiver.ExtractFiles(u"*.*", 0x28BF, u"");
            archiver.CloseArchive();
        } catch (const platform::Exception&) {
        }
    }
    sandbox.Check();
    return 0;
}
