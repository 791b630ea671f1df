// TCVSourcePath: the path of the file a new entry is made from. A folder of a thousand files would
// otherwise hold its own path a thousand times: the folder part (up to its last separator) is shared
// by the paths of one folder made one after another, and each keeps only its last part.
#pragma once

#include <string>

class TCVSourcePath {
public:
    TCVSourcePath() noexcept = default;
    TCVSourcePath(const std::u16string& Path) { Assign(Path); }   // NOLINT: converts on purpose
    TCVSourcePath(const TCVSourcePath& Other);
    TCVSourcePath(TCVSourcePath&& Other) noexcept;
    TCVSourcePath& operator=(const TCVSourcePath& Other);
    TCVSourcePath& operator=(TCVSourcePath&& Other) noexcept;
    TCVSourcePath& operator=(const std::u16string& Path) {
        Assign(Path);
        return *this;
    }
    ~TCVSourcePath();

    std::u16string str() const;
    operator std::u16string() const { return str(); }   // NOLINT: converts on purpose
    bool empty() const noexcept;

private:
    struct TFolder;
    void Assign(const std::u16string& Path);
    static TFolder* Hold(TFolder* Folder) noexcept;
    static void Drop(TFolder* Folder) noexcept;

    TFolder* FFolder = nullptr;   // counted: shared by copies and by the paths of the same folder
    std::u16string FLeaf;
};
