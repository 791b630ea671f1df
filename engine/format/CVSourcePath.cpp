#include "engine/format/CVSourcePath.h"

#include <atomic>
#include <cstdint>
#include <utility>

struct TCVSourcePath::TFolder {
    // Copies of items cross threads (the commit's workers read their paths): the count is atomic.
    std::atomic<uint32_t> Refs{1};
    std::u16string Path;
};

TCVSourcePath::TFolder* TCVSourcePath::Hold(TFolder* Folder) noexcept {
    if (Folder) Folder->Refs.fetch_add(1, std::memory_order_relaxed);
    return Folder;
}

void TCVSourcePath::Drop(TFolder* Folder) noexcept {
    if (Folder && Folder->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete Folder;
}

TCVSourcePath::TCVSourcePath(const TCVSourcePath& Other) : FFolder(Hold(Other.FFolder)), FLeaf(Other.FLeaf) {}

TCVSourcePath::TCVSourcePath(TCVSourcePath&& Other) noexcept
    : FFolder(std::exchange(Other.FFolder, nullptr)), FLeaf(std::move(Other.FLeaf)) {}

TCVSourcePath& TCVSourcePath::operator=(const TCVSourcePath& Other) {
    if (this != &Other) {
        FLeaf = Other.FLeaf;
        TFolder* held = Hold(Other.FFolder);
        Drop(FFolder);
        FFolder = held;
    }
    return *this;
}

TCVSourcePath& TCVSourcePath::operator=(TCVSourcePath&& Other) noexcept {
    if (this != &Other) {
        Drop(FFolder);
        FFolder = std::exchange(Other.FFolder, nullptr);
        FLeaf = std::move(Other.FLeaf);
    }
    return *this;
}

TCVSourcePath::~TCVSourcePath() { Drop(FFolder); }

std::u16string TCVSourcePath::str() const { return FFolder ? FFolder->Path + FLeaf : FLeaf; }

bool TCVSourcePath::empty() const noexcept { return FLeaf.empty() && (!FFolder || FFolder->Path.empty()); }

void TCVSourcePath::Assign(const std::u16string& Path) {
    // The folder of the path set last on this thread, held for the next: a scan sets the paths of one
    // folder in a row. (It stays held until the next folder comes or the thread ends.)
    struct TLast {
        TFolder* Folder = nullptr;
        ~TLast() { Drop(Folder); }
    };
    thread_local TLast last;
    const size_t cut = Path.find_last_of(u"/\\");
    if (cut == std::u16string::npos) {
        Drop(FFolder);
        FFolder = nullptr;
        FLeaf = Path;
        return;
    }
    const size_t folderLength = cut + 1;
    if (!last.Folder || last.Folder->Path.size() != folderLength || Path.compare(0, folderLength, last.Folder->Path) != 0) {
        auto* folder = new TFolder;
        folder->Path.assign(Path, 0, folderLength);
        Drop(last.Folder);
        last.Folder = folder;
    }
    std::u16string leaf(Path, folderLength);
    TFolder* held = Hold(last.Folder);
    Drop(FFolder);
    FFolder = held;
    FLeaf = std::move(leaf);
}
