// The ciphers of a build without room for them (the 32-bit Windows stub, for now), in place of
// CVEntryCipher.cpp: entries are told apart as everywhere, but no password opens one and none is made.
#if CV_NO_ENCRYPTION
#include "engine/crypt/CVEntryCipher.h"

#include "engine/format/CVDirItem.h"
#include "engine/format/CVZipRecords.h"

size_t TCVEntryCrypto::HeaderSize() const { return Scheme == Traditional ? CVTraditionalHeaderSize : 0; }

TCVEntryCrypto EntryCrypto(const TDirItem& Item) {
    TCVEntryCrypto crypto;
    if (Item.CentralDir.genPurposeFlag & CVFlagEncrypted) crypto.Scheme = TCVEntryCrypto::Unknown;
    return crypto;
}

std::unique_ptr<TCVEntryCipher> OpenEntryCipher(const TCVEntryCrypto&, const std::string&, const uint8_t*, uint8_t) {
    return nullptr;
}

std::unique_ptr<TCVEntryCipher> NewEntryCipher(const TCVEntryCrypto&, const std::string&, uint8_t*, uint8_t) {
    return nullptr;
}
#endif
