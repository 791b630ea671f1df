#include "stub/StubArchiver.h"

#include "engine/base/CVNativeErrors.h"
#include "engine/extract/CVTargetNames.h"

namespace stub {

#if !defined(_WIN32)
namespace {

// On the command line, what happened to which entry in plain words, with the engine's code in
// brackets for support ("docs/b.bin is damaged (size or checksum) [8]"). The engine's message
// ("Archiver: Cannot create file "x": Permission denied - Native error: 00019") gives the system's
// reason behind its last quote.
std::u16string PlainFailure(const std::u16string& FileName, int32_t NativeError, std::u16string Message) {
    if (const size_t at = Message.rfind(u" - Native error: "); at != std::u16string::npos) Message.resize(at);
    if (Message.starts_with(u"Archiver: ")) Message.erase(0, 10);
    const size_t quote = Message.rfind(u'"');
    std::u16string reason =
        quote != std::u16string::npos && Message.compare(quote, 3, u"\": ") == 0 ? Message.substr(quote + 1) : u"";
    // "Permission denied" reads "permission denied" behind the colon.
    if (reason.size() > 3 && reason[2] >= u'A' && reason[2] <= u'Z' && reason[3] >= u'a')
        reason[2] = static_cast<char16_t>(reason[2] - u'A' + u'a');
    const std::u16string name = DisplayName(FileName);
    std::u16string text;
    if (NativeError == neDamagedItem)
        text = name + u" is damaged (size or checksum)";
    else if (NativeError == neCannotCreateFile)
        text = u"cannot write " + name + reason;
    else if (NativeError == neCannotCreateFolder)
        text = u"cannot make the folder of " + name + reason;
    else
        text = name + u": " + Message;
    std::u16string code;
    for (uint32_t n = static_cast<uint32_t>(NativeError); code.empty() || n != 0; n /= 10)
        code.insert(code.begin(), static_cast<char16_t>(u'0' + n % 10));
    return text + u" [" + code + u"]";
}

}  // namespace
#endif

// The stub reads names from the Unicode extra field where an archive has one.
TStubArchiver::TStubArchiver() { SetUpFormArchiver(*this, true); }

void TStubArchiver::DoProcessFileFailure(const std::u16string& FileName, TCVProcessOperation Operation,
                                         int32_t NativeError, int32_t ErrorCode,
                                         const std::u16string& ErrorMessage, TCVAction& Action) {
    if (FNoteFailures) {
        FFailures.push_back({FileName, ErrorMessage});
        Action = fxaIgnore;
        return;
    }
    // Retrying cannot change a name, and the other entries have nothing to do with it.
    if (Operation == poExtract && NativeError == neCannotCreateFile && LeadsOutside(FileName)) {
        FRefused.push_back({FileName, ErrorMessage});
        ++FSkipped;
        Action = fxaIgnore;
        return;
    }
#if defined(_WIN32)
    // The windows show the engine's own texts.
    TCorvane::DoProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
#else
    // Only the disk is offered a retry: a damaged entry, a name too long or an encrypted entry fails
    // the same way every time.
    const bool again = NativeError == neCannotCreateFile || NativeError == neCannotCreateFolder;
    const platform::Button answer = platform::CurrentDialogs().MessageBox(
        PlainFailure(FileName, NativeError, ErrorMessage), platform::MessageKind::Error,
        (platform::Button::Abort | platform::Button::Ignore) | (again ? platform::Button::Retry : platform::Button::None));
    Action = answer == platform::Button::Retry ? fxaRetry : answer == platform::Button::Ignore ? fxaIgnore : fxaAbort;
    (void)Operation;
    (void)ErrorCode;
#endif
    if (Action == fxaIgnore)
        ++FSkipped;
    else if (Action == fxaAbort)
        FAborted = true;
}

// The engine asks again for as long as the password it has does not open the entry. Each question
// after the first about the same entry means the last answer was wrong: after the third wrong one (or a
// wrong password from a file) every encrypted entry is passed over unasked.
void TStubArchiver::DoPassword(const std::u16string& FileName, std::string& NewPassword, bool& SkipFile) {
#if CV_NO_ENCRYPTION
    // Never asked: a build without ciphers refuses encrypted entries before any question.
    (void)FileName;
    (void)NewPassword;
    SkipFile = true;
#else
    if (FileName != FAskedFor) {
        FAskedFor = FileName;
        FAnswers = 0;
    }
    if (FPasswordFromFile || FAnswers >= PasswordTries) FGivenUp = true;
    if (FGivenUp) {
        SkipFile = true;
    } else {
        ++FAnswers;
        TCorvane::DoPassword(FileName, NewPassword, SkipFile);
        // Cancel: the user has no password to give, for this entry or the next.
        FGivenUp = SkipFile;
    }
    if (SkipFile) {
        ++FSkipped;
        ++FPasswordSkipped;
        if (FNoteFailures) FFailures.push_back({FileName, u"encrypted, not checked: no password opens it"});
    }
#endif
}

void TStubArchiver::DoFileProgress(const std::u16string& FileName, double Progress, TCVProcessOperation Operation,
                                   TCVProgressPhase ProgressPhase, bool& Cancel) {
    TCorvane::DoFileProgress(FileName, Progress, Operation, ProgressPhase, Cancel);
    FCurrentFile = FileName;
    // A Ctrl-C or termination noted (an installer notes them) stops the batch where it is.
    if (platform::TerminationRequested()) Cancel = true;
}

void TStubArchiver::DoOverallProgress(double Progress, TCVProcessOperation Operation, TCVProgressPhase ProgressPhase,
                                      bool& Cancel) {
    TCorvane::DoOverallProgress(Progress, Operation, ProgressPhase, Cancel);
    if (platform::TerminationRequested()) Cancel = true;
    if (FProgressHandler && FProgressHandler(FCurrentFile, Progress)) {
        Cancel = true;
        FCancelled = true;
    }
}

}  // namespace stub
