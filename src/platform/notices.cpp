// Device notices: the latest noted problem waits under a lock until the
// foreground shows it; the receive and TxD threads only note.
#include "platform/notices.h"

#include <mutex>
#include <string>

namespace platform {
namespace {

struct NoticeState {
    std::string pending;
    void (*show)(const char*) = nullptr;
};
NoticeState g_notices;
std::mutex g_notice_lock;

}  // namespace

void NoteDeviceProblem(const char* info_text) {
    std::lock_guard<std::mutex> hold(g_notice_lock);
    g_notices.pending = info_text != nullptr ? std::string(info_text).substr(0, 12) : "";
}

void SetDeviceNoticeShower(void (*show)(const char* info_text)) {
    std::lock_guard<std::mutex> hold(g_notice_lock);
    g_notices.show = show;
}

void ShowPendingDeviceNotice() {
    std::string text;
    void (*show)(const char*) = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_notice_lock);
        if (g_notices.pending.empty() || g_notices.show == nullptr) return;
        text = g_notices.pending;
        g_notices.pending.clear();
        show = g_notices.show;
    }
    show(text.c_str());
}

}  // namespace platform
