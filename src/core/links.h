// The station's links to functions of the other subsystems that start-up,
// the main loop, the main screen and the function keys call. The program
// fills them at start; a link left empty means the function is not there
// and its key does nothing, so each piece can be built and tested alone.
#pragma once

namespace core {

struct StationLinks {
    // Receiver.
    void (*start_receiver)()            = nullptr;  // sets RunState to receive
    void (*stop_receiver)()             = nullptr;
    void (*resync_line)()               = nullptr;  // F1 while receiving
    void (*restart_picture)()           = nullptr;  // F2 while receiving
    void (*toggle_free_run_receiving)() = nullptr;  // F3 while receiving
    void (*select_scope)()              = nullptr;  // F9 while receiving: redraw the scope
    // Transmitter and mode selection.
    int (*transmit_picture)() = nullptr;
    void (*mode_selection)()  = nullptr;
    // Image store, browsers and saving.
    void (*draw_icon_strip)()                      = nullptr;
    void (*resume_stack_icon)()                    = nullptr;
    void (*icon_selection)(int key, bool extended) = nullptr;
    void (*release_stack)()                 = nullptr;  // every block of the received-picture table
    void (*show_autosave_name)(int prepare) = nullptr;
    void (*show_autosave_name_redraw)()     = nullptr;
    void (*fast_save)()                     = nullptr;
    void (*save_screen_bmp)()               = nullptr;
    void (*load_browser)(int target)        = nullptr;
    void (*save_browser)(int source)        = nullptr;
    void (*close_load_browser_area)()       = nullptr;
    void (*init_imaging)()                  = nullptr;
    // Picture tools.
    void (*test_cards)()         = nullptr;
    void (*paint)()              = nullptr;
    void (*words)(int key)       = nullptr;
    void (*clear_picture_text)() = nullptr;
    void (*camera)()             = nullptr;  // Ctrl-F8: live video, frozen on a key
    // Run once after start-up, before the main loop (the --tx-picture load).
    void (*before_main_loop)() = nullptr;
};

extern StationLinks g_links;
void ResetStationLinks();  // g_links = StationLinks{}

}  // namespace core
