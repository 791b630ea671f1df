#include "stub/StubProgress.h"

#include <cstdio>

#include "engine/util/CVStrFunc.h"
#include "platform/Platform.h"

namespace stub {

namespace {

constexpr uint64_t RedrawInterval = 100;
// Names are cut to this many characters from their end, so the line stays on one terminal row.
constexpr size_t NameRoom = 60;

}  // namespace

TStubProgress::TStubProgress(bool Enabled) : FEnabled(Enabled), FStart(platform::MonotonicMilliseconds()) {}

TStubProgress::~TStubProgress() { Finish(); }

void TStubProgress::Step(const std::u16string& FileName, double Percent) {
    if (!FEnabled) return;
    const uint64_t now = platform::MonotonicMilliseconds();
    if (now - FStart < QuietMoment) return;
    if (FDrawn && now - FLastDraw < RedrawInterval) return;
    FLastDraw = now;
    std::u16string name = DisplayName(FileName);
    if (name.size() > NameRoom) name = u"..." + name.substr(name.size() - NameRoom);
    const int percent = Percent <= 0 ? 0 : Percent >= 100 ? 100 : static_cast<int>(Percent);
    // The percentage right-aligned in three places (without printf, which the stub does not link).
    std::string head = std::to_string(percent);
    head.insert(0, 3 - head.size(), ' ');
    platform::DrawStatusLine(head + "%  " + platform::Utf16ToUtf8(name));
    FDrawn = true;
}

void TStubProgress::Finish() {
    if (!FDrawn) return;
    platform::ClearStatusLine();
    FDrawn = false;
}

}  // namespace stub
