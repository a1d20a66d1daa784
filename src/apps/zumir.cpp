// zumir: the SSTV station. Takes the platform options out of the command
// line, starts the platform layer, links the subsystems into the main loop
// and runs the start-up; every normal end goes through ExitProgram.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exit.h"
#include "core/links.h"
#include "core/startup.h"
#include "platform/dosfs.h"
#include "platform/imaging.h"
#include "platform/notices.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "rx/receive_control.h"
#include "rx/scope.h"
#include "store/icon_actions.h"
#include "store/icon_strip.h"
#include "store/load_browser.h"
#include "store/save_browser.h"
#include "store/load_with_kit.h"
#include "store/picture_stack.h"
#include "store/save.h"
#include "tools/camera.h"
#include "tools/paint.h"
#include "tools/test_cards.h"
#include "tools/words.h"
#include "tx/mode_window.h"
#include "tx/transmit.h"
#include "ui/text.h"
#include "ui/video.h"

namespace {

int Transmit() {
    return tx::TransmitPicture();
}

// --tx-picture: the picture goes into the TX-window as the load browser's
// Return puts it there, with its 8.3 name beside the window's label.
void QuietLoadError(const char*, int, int) {}

void LoadStartPicture() {
    const std::string& path = platform::g_options.tx_picture;
    if (path.empty()) return;
    std::string error;
    // No error window: it would take a key meant for what follows.
    const store::ErrorWindowFn kept = store::GetErrorWindowHook();
    store::SetErrorWindowHook(QuietLoadError);
    const int loaded = store::LoadPictureFile(path.c_str(), 0, &error);
    store::SetErrorWindowHook(kept);
    if (loaded != 1) {
        // The picture the run was started to send is part of the start.
        std::fprintf(stderr, "zumir: --tx-picture=%s: %s\n", path.c_str(), error.c_str());
        ui::RestoreVideoMode();
        platform::Shutdown();
        std::exit(core::kExitFailure);
    }
    const std::string::size_type slash = path.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name       = platform::DosShortName(dir.c_str(), file.c_str());
    name.resize(12, ' ');
    ui::TextCursor = ui::TextPoint{140, 160};
    ui::DrawText(name.c_str(), ui::kLabelFont, 0);
}

// A device that cannot be used says so in the info field beside the
// RX-window, where AUTO SAVE reports too.
void ShowDeviceNotice(const char* text) {
    const ui::TextPoint kept = ui::TextCursor;
    ui::TextCursor           = ui::TextPoint{455, 160};
    ui::DrawText(text, 0, 1);
    ui::TextCursor = kept;
}

void LinkStation() {
    core::StationLinks& l               = core::g_links;
    l.start_receiver                    = rx::StartReceiver;
    l.stop_receiver                     = rx::StopReceiver;
    l.resync_line                       = rx::ResyncLine;
    l.restart_picture                   = rx::RestartPicture;
    l.toggle_free_run_receiving         = rx::ToggleFreeRunReceiving;
    l.select_scope                      = rx::SelectScope;
    l.transmit_picture                  = Transmit;
    l.mode_selection                    = tx::ModeWindow;
    l.draw_icon_strip                   = store::DrawIconStrip;
    l.icon_selection                    = store::SelectionKey;
    store::SetIconActionHook(store::IconActionKey);
    l.resume_stack_icon                 = store::ResumeStackIcon;
    l.release_stack                     = store::ReleaseStack;
    l.show_autosave_name                = store::ShowAutosaveName;
    l.show_autosave_name_redraw         = store::ShowAutosaveNameRedraw;
    l.fast_save                         = store::FastSave;
    l.save_screen_bmp                   = store::SaveScreenBmp;
    l.load_browser                      = store::LoadBrowser;
    l.close_load_browser_area           = store::ResetLoadBrowser;
    l.save_browser                      = store::SaveBrowser;
    l.init_imaging                      = platform::InitImagingKit;
    l.test_cards                        = tools::TestCards;
    l.words                             = tools::Words;
    l.paint                             = tools::Paint;
    l.camera                            = tools::Camera;
    l.clear_picture_text                = tools::ClearPictureText;
    l.before_main_loop                  = LoadStartPicture;
    core::g_exit_hooks.restore_platform = platform::Shutdown;
    platform::SetDeviceNoticeShower(ShowDeviceNotice);
}

}  // namespace

int main(int argc, char** argv) {
    platform::TakePlatformOptions(&argc, &argv);
    if (platform::Init(platform::g_options) != 0) {
        platform::Shutdown();
        return core::kExitFailure;
    }
    LinkStation();
    const int code = core::RunStation(argc, argv);
    platform::Shutdown();
    return code;
}
