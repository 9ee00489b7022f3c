// The chat log's posted records from the authentication server (whispers, results, the whisper
// state, characters, operations, notices) with arbitrary lengths and bytes, between the chat
// window's calls (delivery on and off, whispers held, the whisper limit, the chat edit active and
// its whisper names, clearing, and a window that holds the whispers or stops the chat on each line
// it is shown): the input is a list of steps, each an operation byte and its arguments. Nothing asserts, every line the chat posts is valid coded text, and the log holds
// only valid coded lines.
#include "Chat/Chat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Comm/Comm.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Support/FuzzTempDir.h"

namespace {

EventContext* s_chatContext = nullptr;
u32           s_chatNow     = 0;
u32           s_chatLimit   = 0;
u32           s_chatLevel   = 1;
u32           s_chatReact   = 0;  // what the chat window does on a line: 1 holds the whispers, 2 stops the chat
bool          s_chatStopped = false;

void ChatFuzzOnStart(const EventInfo*, const void*) {}

void ChatFuzzTearDownAtExit() {
    ChatStop();
    FrameShutdown();
    EventContextClose();
    PropContextSet(nullptr);
    for (int n = 0; n < 10 && EventContextPump(s_chatContext, s_chatNow += 16); ++n) {
    }
}

// Every chat line posted reaches the frame's broadcast: it must be valid coded text.
u32 ChatFuzzOnPost(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId == UI_MSG_CHAT_POST) {
        const char16_t* coded = *(const char16_t* const*)((const u8*)p1 + 8);
        if (!coded || !TextValidateCoded(coded))
            abort();
        if (s_chatReact == 1) {
            ChatLogHoldWhispers();
        } else if (s_chatReact == 2) {
            ChatStop();
            s_chatStopped = true;
        }
        return 1;
    }
    return 0;
}

// Characters 1 .. 3 of the account have names, one of them with a control unit.
const char16_t* ChatFuzzFindCharacter(const u8 id[16]) {
    switch (id[0]) {
        case 1: return u"Character One";
        case 2: return u"\u0105";
        case 3: return u"Bad\u0001Name";
        default: return nullptr;
    }
}

void ChatFuzzContext() {
    if (s_chatContext)
        return;
    // The user's data folder and the default archive (the server's filter list) lie in the run's
    // temporary folder.
    setenv("XDG_DATA_HOME", vyfuzz::FuzzTempDir().c_str(), 1);
    std::filesystem::create_directories(vyfuzz::FuzzTempPath("Vyrelm"));
    if (!vyfuzz::FuzzDefaultArchive("chat.dat"))
        abort();
    EvtTestSetCreateBinding(0x7006);
    EventSetFrameRate(0);
    s_chatContext = EventContextCreate(ChatFuzzOnStart, 0, nullptr, nullptr);
    ASSERT(s_chatContext);
    s_chatNow = s_chatContext->createTime;
    EventContextPump(s_chatContext, s_chatNow);
    PropContextSet(s_chatContext->prop);
    FrameInitForTest(1);
    const FrameId frame = FrameCreate(0, 0, 0, ChatFuzzOnPost, nullptr, nullptr);
    FrameRegisterMessage(frame, UI_MSG_CHAT_POST);
    static const ChatProcs s_procs = {
        [](u32) {},
        [](const char16_t*, void (*)(void*, const char16_t*), void*) {},
        [] { return 0u; },
        ChatFuzzFindCharacter,
        [] { return 0u; },
    };
    ChatSetProcsForTest(&s_procs);
    static const ChatPrefProcs s_pref = {
        [](u32 pref) { return pref == CHAT_PREF_WHISPER_LIMIT ? s_chatLimit : 0u; },
        [] { return s_chatLevel; },
    };
    ChatSetPrefProcs(&s_pref);
    std::atexit(ChatFuzzTearDownAtExit);
}

const char16_t* const s_chatNames[] = {u"Alder", u"Birch", u"", u"x"};

void ChatFuzzCheckLog() {
    u32 index = 0, type = 0;
    u64 time = 0;
    while (const char16_t* text = ChatLogGetNext(&index, &type, &time)) {
        if (!TextValidateCoded(text))
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    ChatFuzzContext();
    ChatStart();
    s_chatLimit = 0;
    s_chatLevel = 1;
    s_chatReact = 0;
    const uint8_t* at  = data;
    const uint8_t* end = data + size;
    const auto byte    = [&] { return at < end ? (u32)*at++ : 0u; };
    static const u32 s_codes[] = {CHAT_POST_WHISPER,   CHAT_POST_RESULT,    CHAT_POST_WHISPER_STATE,
                                  CHAT_POST_CHARACTER, CHAT_POST_OPERATION, CHAT_POST_NOTICES, 51};
    while (at < end) {
        const u32 op = byte();
        switch (op % 8) {
            case 0:
            case 1:
            case 2: {
                // A record of the length the input gives (two bytes, up to 2,100), cut where the
                // input ends: the result record is 2,056 bytes.
                const u32 length = (byte() | byte() << 8) % 2101;
                std::vector<uint8_t> record(at, at + std::min<size_t>(length, end - at));
                at += record.size();
                ChatOnPostForTest(s_codes[op / 8 % 7], record.data(), (u32)record.size());
                break;
            }
            case 3: ChatLogSetDeliver(op / 8 & 1); break;
            case 4: ChatLogHoldWhispers(); break;
            case 5:
                s_chatLimit = op / 8 & 1;
                s_chatLevel = op / 16 % 4;
                s_chatReact = op / 64;
                break;
            case 6:
                if (op / 8 & 1)
                    ChatEditActivate();
                else
                    ChatEditDeactivate();
                ChatEditAddWhisperName(s_chatNames[op / 16 % 4]);
                break;
            default:
                if (op / 8 & 1)
                    ChatClearAll();
                else
                    ChatEditRebuildNameSet();
                break;
        }
        if (s_chatStopped) {  // the window left the game screen: the next step finds a new chat
            ChatStart();
            s_chatStopped = false;
        }
        ChatFuzzCheckLog();
        TextRecycleBuffers();
    }
    ChatEditDeactivate();
    ChatStop();
    return 0;
}
