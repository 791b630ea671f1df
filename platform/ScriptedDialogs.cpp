/*
 * Dialogs that answer from queues filled beforehand: each message and password caption is recorded
 * in order, and each call takes the next queued answer, or None or a refusal once its queue is
 * empty.
 */
#include "platform/Platform.h"

namespace platform {

Button ScriptedDialogs::MessageBox(const std::u16string& text, MessageKind kind, uint32_t buttons) {
    Messages.push_back({text, kind, buttons});
    if (Answers.empty()) return Button::None;
    const Button answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
}

Button ScriptedDialogs::AskAgreement(const std::u16string& title, const std::u16string& text) {
    // An agreement is recorded as a Yes/No confirmation, with the title and text on separate
    // lines.
    return MessageBox(title + u"\n" + text, MessageKind::Confirmation, Button::Yes | Button::No);
}

bool ScriptedDialogs::PasswordPrompt(const std::u16string& caption, const std::u16string&,
                                     std::u16string& value) {
    PasswordCaptions.push_back(caption);
    if (Passwords.empty()) return false;
    value = Passwords.front();
    Passwords.erase(Passwords.begin());
    return true;
}

}  // namespace platform
