/*
 * Holds the engine's two error tables and the lookups over them. A raised error carries a native
 * number: ErrorCodeOfNative turns it into an error code, and ErrorMessageOfCode turns that code
 * into the text of CVErrorMessages, still with its "%s" and "%d" placeholders for the caller to
 * fill. Several native errors share one code and so one message: every bounds check of the
 * directory array and of items reports code 1, "Index out of bounds". The code of neEncryptedItem
 * depends on the build: 43 when CV_NO_ENCRYPTION is set, 40 (the invalid-password message)
 * otherwise. Neither lookup throws: an unknown number or code gives code 0 and its "Unknown error"
 * text.
 */
#include "engine/base/CVConst.h"

#include "engine/base/CVNativeErrors.h"

#include <string_view>

// The wording is part of what users and hosts see (and may match on), so it stays exactly as shipped,
// spelling slips included. Plain ASCII, kept as bytes: half the size of the text it becomes.
const char* const CVErrorMessages[CVErrorMessageCount] = {
    "Unknown error",
    "Index out of bounds",
    "Invalid compression mode. Mode must be in [0-9] range",
    "Unexpected nil pointer",
    "Invalid size or check sum of file or unsupported compression format",
    "File name is blank. Specify appropriate file name",
    "File \"%s\" not found",
    "Archive is not open",
    "SFXStub property is not specified",
    "Cannot create file \"%s\"",
    "Cannot create directory \"%s\"",
    "Internal error. Update is not started",
    "Cannot open file \"%s\"",
    "Cannot proceed when update is not ended. Preceding EndUpdate call is required.",
    "Cannot delete file \"%s\"",
    "In-memory archive can be created only",
    "File is open in read-only mode",
    "Invalid compressed size, rfs.size = %d, count = %d",
    "Invalid archive file.",
    "Cannot create output file. Probably file is locked by another process. FileName = '%s'.",
    "Archive is open. You should close it beore performing this operation.",
    "Unable to create directory",
    "Cannot find 64-bit directory end record",
    "Cannot compress file '%s'. Zip64 mode is not enabled",
    "Cannot open archive file. Opening aborted or invalid file",
    "Write to stream error",
    "Cannot place SFX stub on volume. Volume size limit is too small",
    "Archive is damaged. Open failed",
    "MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive creation "
    "instead of MakeSFX",
    "Archive already has SFX stub",
    "Multi-volume archive is not allowed for custom stream",
    "Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods to add "
    "files several times",
    "Deflate64 compression method is not supported",
    "MakeSFX error",
    "Hashed list of file names is invalid",
    "Cannot delete folder \"%s\"",
    // The name goes on a line of its own: it is the long part.
    "File name is too long: \r\n\"%s\"",
    "Multiple transactions are not supported for multi-volume archives",
    "Invalid InitVector index = %d. Index should be >= 0 and < %d",
    "Disk is full. There is not enough free space on disk.",
    "Invalid password. Cannot decompress encrypted file.",
    // Codes added by this engine: the volume machinery is not built, and says so.
    "Multi-volume archives are not supported",
    "Writing split or spanned archives is not supported",
    // Entries encrypted in a build without the ciphers.
    "encrypted entries are not supported",
};

// Native error, then the error code that selects its message.
const TCVNativeError CVNativeErrors[CVNativeErrorCount] = {
    {neUnknown,                   0},
    {neDirPutIndex,               1},
    {neDirGetIndex,               1},
    {neDirItemIndex,              1},
    {neDirDeleteIndex,            1},
    {neCompressionMode,           2},
    {neNilPointer,                3},
    {neCommitSourceMissing,       1},
    {neDamagedItem,               4},
    {neBlankFileName,             5},
    {neBlankFileNameForMode,      5},
    {neReserved11,                6},
    {neArchiveNotFound,           6},
    {neArchiveNotOpen,            7},
    {neReserved14,                7},
    {neItemNotFound,              6},
    {neItemIndex,                 1},
    {neNoSFXStub,                 8},
    {neSFXStubNotFound,           6},
    {neCannotCreateFile,          9},
    {neCannotCreateFolder,        10},
    {neDeleteIndex,               1},
    {neDeleteOutsideUpdate,       11},
    {neReserved23,                9},
    {neUpdateIndex,               1},
    {neUpdateOutsideUpdate,       11},
    {neInUpdate,                  13},
    {neCannotDeleteMovedFile,     14},
    {neInMemoryNotCreate,         15},
    {neInMemoryBlankName,         5},
    {neRenameNotFound,            6},
    {neChangeNotFound,            6},
    {neReadOnlyArchive,           16},
    {neCannotOpenSource,          12},
    {neCompressedSizeMismatch,    17},
    {neInvalidArchive,            18},
    {neRepairCannotCreate,        19},
    {neRepairOnOpenArchive,       20},
    {neIntAttrNotFound,           6},
    {neReserved39,                21},
    {neZip64EndMissing,           22},
    {neZip64DisabledCompress,     23},
    {nePasswordItemNotFound,      6},
    {neZip64DisabledStore,        23},
    {neOpenAborted,               24},
    {neVolumeRequestCancelled,    24},
    {neShortWrite,                25},
    {neStubExceedsVolume,         26},
    {neNoEndRecord,               27},
    {neSFXOnMultiVolume,          28},
    {neAlreadySFX,                29},
    {neMultiVolumeCustomStream,   30},
    {neMultiVolumeOutsideUpdate,  31},
    {neReserved53,                6},
    {neReserved54,                6},
    {neDeflate64,                 32},
    {neSFXAppendFailed,           33},
    {neDamagedArchive,            27},
    {neNameIndexOnPut,            34},
    {neNameIndexOnRename,         34},
    {neCannotRemoveMovedFolder,   35},
    {neNameTooLong,               36},
    {neMultiVolumeSecondUpdate,   37},
    {neReserved63,                38},
    {neReserved64,                38},
    {neDiskFull,                  39},
    {neReserved66,                39},
#if CV_NO_ENCRYPTION
    {neEncryptedItem,             43},
#else
    {neEncryptedItem,             40},
#endif
    {neMultiVolume,               41},
    {neSplitWrite,                42},
};

// Scans for the row whose NativeError matches instead of indexing by number, so the result does
// not rest on the rows standing in order; the first matching row wins. For 12 (neArchiveNotFound)
// the row gives code 6, whose message is "File \"%s\" not found".
int32_t ErrorCodeOfNative(int32_t nativeError) {
    for (const TCVNativeError& row : CVNativeErrors)
        if (row.NativeError == nativeError) return row.ErrorCode;
    // A number with no row, such as a negative one or 70 and above, falls back to code 0, so a
    // message is still found for it.
    return 0;
}

// Returns a new UTF-16 string: the table holds single-byte text, while messages are composed and
// shown in UTF-16.
std::u16string ErrorMessageOfCode(int32_t errorCode) {
    // Any code outside 0 to 43 is replaced by 0, so the index below stays inside CVErrorMessages;
    // a negative code is caught by the first test, before the cast to size_t.
    if (errorCode < 0 || static_cast<size_t>(errorCode) >= CVErrorMessageCount) errorCode = 0;
    // The view measures the literal up to its terminating zero; nothing is copied until the
    // return.
    const std::string_view message = CVErrorMessages[errorCode];
    // Each byte becomes one UTF-16 unit of the same value, which gives the same text because every
    // message is plain ASCII.
    return std::u16string(message.begin(), message.end());
}
