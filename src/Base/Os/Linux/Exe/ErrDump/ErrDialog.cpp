// The crash dialog's texts and the reply address of the report mail (ErrMail.cpp). The dialog
// itself comes with the window layer; until then the report path calls a dialog that shows nothing.
#include "Base/Os/Err.h"
#include "Base/Os/ErrMail.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Str.h"

#include <mutex>

namespace {

constexpr u32 DIALOG_TEXT_BYTES = 1024;

const char* const s_defaultTexts[ERR_DIALOG_TEXTS] = {
    "&Send report to Quillfen",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, your help can "
     "help prevent this error from occurring in the future by reporting the error to Quillfen. Please press the "
     "send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will not be used "
     "for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Quillfen. Your help is appreciated!",
    "An error prevented your email from being sent to Quillfen!",
    "Cancel send:%u",
    "Sho&w details >>",
};

// Fixed storage: the texts are read after a crash, when the heap may be damaged.
std::mutex s_lock;
char       s_texts[ERR_DIALOG_TEXTS][DIALOG_TEXT_BYTES];
bool       s_textSet[ERR_DIALOG_TEXTS];
char       s_replyAddress[ERR_REPLY_ADDRESS_CHARS];

}  // namespace

void ErrSetDialogText(u32 index, const char* text) {
    if (index >= ERR_DIALOG_TEXTS)
        return;
    std::lock_guard<std::mutex> guard(s_lock);
    StrCopy(s_texts[index], text ? text : "", DIALOG_TEXT_BYTES);
    s_textSet[index] = true;
}

void ErrSetReplyAddress(const char16_t* address) {
    std::lock_guard<std::mutex> guard(s_lock);
    OsStrWideToAnsi(s_replyAddress, address ? address : u"", ERR_REPLY_ADDRESS_CHARS);
}

const char* ErrGetDialogText(u32 index) {
    if (index >= ERR_DIALOG_TEXTS)
        return "";
    return s_textSet[index] ? s_texts[index] : s_defaultTexts[index];
}

const char* ErrGetReplyAddress() {
    // The sender of the mail settings until the user gives an address.
    return s_replyAddress[0] ? s_replyAddress : ErrMailGetSender();
}

u32 ErrShowCrashDialog(const char* moduleName, const char* title, const char* sourceFile, int line,
                       u32 textCapacity, const char* text) {
    return 0;
}
