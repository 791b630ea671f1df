// How the stub speaks: lines on its standard streams, and messages through the dialogs in force.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace stub {

// The text as UTF-8 on `to`, flushed at once.
void Print(std::FILE* to, const std::u16string& text);
// An error through the dialogs in force (a box, a line on the terminal or on standard error).
void ShowError(const std::u16string& text);
// A number in decimal.
std::u16string Number(int64_t value);
// The parts one after another as one text: one call where "a + b + c" would make a text of each step.
std::u16string Cat(std::initializer_list<std::u16string_view> Parts);

// Puts the dialogs in force back when the run is done, however it ends.
class DialogsInstalled {
public:
    explicit DialogsInstalled(std::unique_ptr<platform::Dialogs> dialogs)
        : previous_(platform::InstallDialogs(std::move(dialogs))) {}
    ~DialogsInstalled() { platform::InstallDialogs(std::move(previous_)); }
    DialogsInstalled(const DialogsInstalled&) = delete;
    DialogsInstalled& operator=(const DialogsInstalled&) = delete;

private:
    std::unique_ptr<platform::Dialogs> previous_;
};

}  // namespace stub
