// Folders held open for writing below them: descending never through a link (with openat2 and, where
// the kernel refuses it, component by component), what a name is, whose folder it is, and files
// without a name that get one only when whole.
#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace platform;
using testing_support::PathExists;
using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

namespace {

std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, bool followLink = true) {
    DescendFailure failure;
    return FolderHandle::Open(Utf8ToUtf16(path), followLink, failure);
}

// Runs `body` in a child whose system calls `number` fail with `error` (a seccomp filter); "" when the
// body returned true, "skip" when no filter can be installed here.
std::string WithCallRefused(long number, int error, const std::function<bool()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        sock_filter refuse[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(refuse)), refuse};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(77);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child ended abnormally";
    return WEXITSTATUS(status) == 77 ? "skip" : WEXITSTATUS(status) == 0 ? "" : "failed";
}

// A tree with a link to a folder outside it, a link inside it, and a file where a folder could be.
struct Tree {
    ScratchDir dir;
    Tree() {
        std::filesystem::create_directories(dir / "root/real/deep");
        std::filesystem::create_directories(dir / "outside");
        symlink("../../outside", (dir / "root/real/out").c_str());
        symlink("real", (dir / "root/alias").c_str());
        WriteBytes(dir / "root/file", "f");
    }
};

// What Descend does, checked in the process itself (openat2 at work) and in a child whose kernel
// refuses openat2 (the walk one component at a time).
bool DescendsWithoutFollowingLinks(const Tree& t) {
    const auto root = OpenFolder(t.dir / "root");
    if (!root) return false;
    DescendFailure failure;
    // Existing folders are opened and nothing is reported as made.
    std::vector<FolderId> made;
    auto deep = root->Descend(u"real/deep", false, &made, failure);
    bool ok = deep && made.empty() && deep->Path() == Utf8ToUtf16(t.dir / "root/real/deep/");
    // A link anywhere on the way stops it, names the component, and makes nothing beyond it.
    for (const char16_t* through : {u"alias/deep", u"real/out/x", u"real/out"}) {
        ok = ok && !root->Descend(through, true, &made, failure) && failure.Link && made.empty();
    }
    ok = ok && failure.Part == u"real/out" && !PathExists(t.dir / "outside/x");
    // A file in the way is no folder; "." and empty parts are passed over.
    ok = ok && !root->Descend(u"file/x", true, &made, failure) && !failure.Link && failure.Error == ENOTDIR &&
         failure.Part == u"file";
    auto same = root->Descend(u"./real//deep/.", false, nullptr, failure);
    FolderId a, b;
    ok = ok && same && deep && same->Identity(a) && deep->Identity(b) && a == b;
    // Missing folders are made, and reported, only when asked for.
    ok = ok && !root->Descend(u"new/er", false, &made, failure) && failure.Error == ENOENT;
    auto made2 = root->Descend(u"new/er", true, &made, failure);
    ok = ok && made2 && made.size() == 2 && made2->Identity(a) && a == made.back();
    return ok;
}

TEST(Folders, DescendNeverFollowsALinkWithOrWithoutOpenat2) {
    {
        Tree t;
        EXPECT_TRUE(DescendsWithoutFollowingLinks(t));
    }
    Tree t;
    const std::string outcome = WithCallRefused(SYS_openat2, ENOSYS, [&] { return DescendsWithoutFollowingLinks(t); });
    if (outcome == "skip") GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(outcome, "");
}

TEST(Folders, OpenFollowsALinkOnlyWhenAskedAndLookSeesNamesAsThemselves) {
    Tree t;
    DescendFailure failure;
    EXPECT_FALSE(FolderHandle::Open(Utf8ToUtf16(t.dir / "root/alias"), false, failure));
    EXPECT_TRUE(failure.Link);
    EXPECT_TRUE(FolderHandle::Open(Utf8ToUtf16(t.dir / "root/alias"), true, failure));
    EXPECT_FALSE(FolderHandle::Open(Utf8ToUtf16(t.dir / "root/missing"), false, failure));
    EXPECT_FALSE(failure.Link);
    EXPECT_EQ(failure.Error, ENOENT);

    const auto root = OpenFolder(t.dir / "root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Look(u"alias").Kind, NodeKind::Link);
    EXPECT_EQ(root->Look(u"real").Kind, NodeKind::Folder);
    EXPECT_EQ(root->Look(u"missing").Kind, NodeKind::None);
    const NodeInfo file = root->Look(u"file");
    EXPECT_EQ(file.Kind, NodeKind::File);
    EXPECT_EQ(file.Size, 1);
    EXPECT_EQ(file.Links, 1u);
    ASSERT_EQ(link((t.dir / "root/file").c_str(), (t.dir / "second-name").c_str()), 0);
    EXPECT_EQ(root->Look(u"file").Links, 2u);
    EXPECT_TRUE(root->Fits(std::u16string(255, u'n') + u"/" + std::u16string(255, u'n')));
    EXPECT_FALSE(root->Fits(u"a/" + std::u16string(256, u'n')));
    EXPECT_FALSE(root->Fits(std::u16string(128, u'\u00e9')));   // 256 bytes in UTF-8
}

TEST(Folders, TrustSaysWhetherSomeoneElseCouldChangeTheFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user takes the administrator";
    ScratchDir dir;
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        gid_t group;
        FolderHandle::Trust expected;
    };
    const Case cases[] = {
        {"the user's own", 0755, 0, 0, FolderHandle::Trust::Own},
        {"open to all, sticky", 01777, 0, 0, FolderHandle::Trust::Own},
        {"group-writable, the user's group", 0775, 0, getegid(), FolderHandle::Trust::Own},
        {"open to all", 0777, 0, 0, FolderHandle::Trust::OthersMayWrite},
        {"group-writable, another group", 0775, 0, 65534, FolderHandle::Trust::OthersMayWrite},
        {"another user's", 0755, 65534, 0, FolderHandle::Trust::OtherOwner},
        {"another user's, sticky", 01777, 65534, 0, FolderHandle::Trust::OtherOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / c.what;
        std::filesystem::create_directory(path);
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const auto folder = OpenFolder(path);
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->Trusted(), c.expected);
    }
}

// The names in a folder, sorted.
std::vector<std::string> ListNames(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Folders, AnUnnamedFileAppearsOnlyWhenPublishedAndReplacesWhatHadItsName) {
    ScratchDir dir;
    const auto folder = OpenFolder(dir.Path());
    ASSERT_TRUE(folder);
    auto file = folder->CreateUnnamed();
    if (!file) GTEST_SKIP() << "this file system has no files without a name";
    EXPECT_TRUE(file->FileName().empty());
    file->WriteBuffer("hello", 5);
    EXPECT_TRUE(file->SetTime(1000000000));
    EXPECT_TRUE(file->SetAttributes(0100640u << 16));
    EXPECT_TRUE(ListNames(dir).empty()) << "nothing has a name before it is published";

    ASSERT_TRUE(folder->Publish(*file, u"new"));
    EXPECT_EQ(file->FileName(), dir.P16("new"));
    file.reset();
    EXPECT_EQ(ReadBytes(dir / "new"), "hello");
    struct stat st {};
    ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, 1000000000);

    // A link in the name's place is replaced, not followed, as a rename would.
    WriteBytes(dir / "elsewhere", "theirs");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
    auto replacing = folder->CreateUnnamed();
    ASSERT_TRUE(replacing);
    replacing->WriteBuffer("mine", 4);
    ASSERT_TRUE(folder->Publish(*replacing, u"link"));
    replacing.reset();
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadBytes(dir / "link"), "mine");
    EXPECT_EQ(ReadBytes(dir / "elsewhere"), "theirs");

    // One given up before it was whole leaves nothing behind.
    auto dropped = folder->CreateUnnamed();
    ASSERT_TRUE(dropped);
    dropped->WriteBuffer("partial", 7);
    dropped.reset();
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"elsewhere", "link", "new"}));
}

// Where the system will not link an unnamed file at all (older kernels let only a privileged user
// link by descriptor, and /proc may be missing), Publish copies it into a named file, and later files
// get names from the start. Tried in a child whose every linkat the kernel refuses.
TEST(Folders, AnUnnamedFileThatCannotBeLinkedIsCopiedUnderItsName) {
    ScratchDir dir;
    const std::string outcome = WithCallRefused(__NR_linkat, EPERM, [&] {
        const auto folder = OpenFolder(dir.Path());
        auto file = folder ? folder->CreateUnnamed() : nullptr;
        if (!file) _exit(77);
        file->WriteBuffer("copied", 6);
        return file->SetTime(1000000000) && file->SetAttributes(0100600u << 16) && folder->Publish(*file, u"named") &&
               file->FileName() == dir.P16("named") && !folder->CreateUnnamed();
    });
    if (outcome == "skip") GTEST_SKIP() << "no files without a name, or no system call filter, here";
    ASSERT_EQ(outcome, "");
    EXPECT_EQ(ReadBytes(dir / "named"), "copied");
    struct stat st {};
    ASSERT_EQ(stat((dir / "named").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(ListNames(dir), std::vector<std::string>{"named"}) << "the copy's temporary name is gone";
}

}  // namespace
