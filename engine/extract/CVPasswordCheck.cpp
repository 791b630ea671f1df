// Checking a password against one entry: its header is read and tried, its data is left alone.
#include <cstdint>
#include <string>

#include "engine/archiver/CVBaseArchiver.h"
#include "engine/base/CVExcept.h"
#include "engine/crypt/CVEntryCipher.h"
#include "engine/format/CVDirManager.h"
#include "engine/format/CVZipRecords.h"

bool TCVBaseArchiver::IsFilePasswordValid(const std::u16string& FileName, const std::string& Password) {
    CheckActive();
    int32_t itemNo = -1;
    if (!FindItemIndex(FileName, itemNo)) throw ECVException(nePasswordItemNotFound, {FileName}, this);
    const TDirItem& item = FDMHandle->CDir.GetItemPtr(itemNo);
    const TCVEntryCrypto crypto = EntryCrypto(item);
    if (crypto.Scheme == TCVEntryCrypto::None) return true;
    if (crypto.Scheme == TCVEntryCrypto::Unknown) return false;
    if (FCompressedStream == nullptr) OpenVolumeFile(FFileName);
    platform::Stream& archive = *FCompressedStream;
    // The local header tells where the data starts and, for the traditional scheme, the check byte.
    uint8_t raw[TCVZipLocalHeader::RecordSize];
    const int64_t offset = ItemLocalHeaderOffset(item);
    if (offset < 0 || offset >= archive.Size()) return false;
    archive.SetPosition(offset);
    if (archive.ReadFully(raw, sizeof raw) < sizeof raw) return false;
    TCVZipLocalHeader local;
    local.Decode(raw);
    archive.Seek(int64_t{local.nameLength} + local.extraLength, platform::SeekOrigin::Current);
    uint8_t header[32];
    if (archive.ReadFully(header, crypto.HeaderSize()) < crypto.HeaderSize()) return false;
    const uint8_t check = static_cast<uint8_t>(local.genPurposeFlag & CVFlagDataDescriptor ? local.lastModTime >> 8
                                                                                          : local.crc32 >> 24);
    return OpenEntryCipher(crypto, Password, header, check) != nullptr;
}
