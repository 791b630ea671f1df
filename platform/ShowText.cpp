/*
 * Shows text as a message with only an Ok button and ignores the answer.
 */
#include "platform/Platform.h"

namespace platform {

void Dialogs::ShowText(const std::u16string& text, MessageKind kind) { MessageBox(text, kind, uint32_t(Button::Ok)); }

}  // namespace platform
