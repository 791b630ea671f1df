// The archiver's event types. Sender is the archiver; var parameters are references.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/util/CVTypes.h"

// Only pointers to the archiver appear in the signatures below, so the incomplete type suffices
// here. The archiver's dispatchers decide what some var parameters hold before a handler sees
// them: volume requests and volume failures start with Cancel false, copy-temp-file progress with
// Cancel false, file confirmations with Confirm true and file failures with Action fxaIgnore.
// OnDiskFull gets the volume number plus one. The file-progress, store and extract events get
// names with the disk's path separator, and the store event's name is turned back to "/"
// afterwards.
class TCVBaseArchiver;

using TCVFileProgressEvent = std::function<void(TCVBaseArchiver* Sender, const std::u16string& FileName,
    double Progress, TCVProcessOperation Operation, TCVProgressPhase ProgressPhase, bool& Cancel)>;
using TCVProgressEvent = std::function<void(TCVBaseArchiver* Sender, double Progress,
    TCVProcessOperation Operation, TCVProgressPhase ProgressPhase, bool& Cancel)>;
using TCVCopyTempFileProgressEvent = std::function<void(TCVBaseArchiver* Sender, double Progress,
    TCVProgressPhase ProgressPhase, bool& Cancel)>;
using TCVConfirmOverwriteEvent = std::function<void(TCVBaseArchiver* Sender,
    const std::u16string& SourceFileName, std::u16string& DestFileName, bool& Confirm)>;
using TCVConfirmProcessFileEvent = std::function<void(TCVBaseArchiver* Sender,
    const std::u16string& FileName, TCVProcessOperation Operation, bool& Confirm)>;
using TCVNotifyEvent = std::function<void(TCVBaseArchiver* Sender)>;
using TCVOnPasswordEvent = std::function<void(TCVBaseArchiver* Sender, const std::u16string& FileName,
    std::string& NewPassword, bool& SkipFile)>;
using TCVProcessFileFailureEvent = std::function<void(TCVBaseArchiver* Sender,
    const std::u16string& FileName, TCVProcessOperation Operation, int32_t NativeError,
    int32_t ErrorCode, const std::u16string& ErrorMessage, TCVAction& Action)>;
using TCVOnRequestFirstVolumeEvent = std::function<void(TCVBaseArchiver* Sender,
    std::u16string& VolumeFileName, bool& Cancel)>;
using TCVOnRequestLastVolumeEvent = std::function<void(TCVBaseArchiver* Sender,
    std::u16string& VolumeFileName, bool& Cancel)>;
using TCVOnRequestMiddleVolumeEvent = std::function<void(TCVBaseArchiver* Sender, int32_t VolumeNumber,
    std::u16string& VolumeFileName, bool& Cancel)>;
using TCVOnRequestBlankVolumeEvent = std::function<void(TCVBaseArchiver* Sender, int32_t VolumeNumber,
    std::u16string& VolumeFileName, bool& Cancel)>;
using TCVOnDiskFullEvent = std::function<void(TCVBaseArchiver* Sender, int32_t VolumeNumber,
    const std::u16string& VolumeFileName, bool& Cancel)>;
using TCVProcessVolumeFailureEvent = std::function<void(TCVBaseArchiver* Sender,
    TCVProcessOperation Operation, int32_t VolumeNumber, const std::u16string& VolumeFileName,
    bool& Cancel)>;
using TCVOnStoreFileEvent = std::function<void(TCVBaseArchiver* Sender, std::u16string& FileName,
    int32_t& FileAttr, std::string& Comment, const std::u16string& OriginalFileName)>;
using TCVOnExtractFileEvent = std::function<void(TCVBaseArchiver* Sender, std::u16string& FileName,
    uint32_t& FileAttr, const std::string& Comment)>;
// Something a host should hear of that is no failure: Detail names what the notice concerns (the kind
// of special file, the link's text).
using TCVFileNoticeEvent = std::function<void(TCVBaseArchiver* Sender, const std::u16string& FileName,
    TCVFileNotice Notice, const std::u16string& Detail)>;
