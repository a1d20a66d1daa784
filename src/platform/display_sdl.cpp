// The SDL2 window: the surface uploaded as a streaming texture in its own
// layout, integer-scaled with nearest-neighbour pixels; keys, mouse and
// window close turned into BIOS keys, mouse state and breaks.
#include "platform/display_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bios_keys.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/surface.h"

namespace platform {
namespace {

// State shared by the functions below: SdlDisplayInit fills in the settings, SdlOpen builds the
// window, renderer and texture from them, and pumping and presenting then work on those three.
// SdlClose nulls the three pointers but keeps the scale and the full-screen flag, so a window
// opened again comes up in the same mode.
struct SdlState {
    // True while the video subsystem runs; polling, waiting, stopping text input and quitting are
    // skipped without it.
    bool video_started     = false;
    int scale              = 2;
    bool fullscreen        = false;
    SDL_Window* window     = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture   = nullptr;
    // Bit 0 is the left button and bit 1 the right, so 3 means both are down. The mask is kept
    // between events because a motion event has to pass on the buttons pressed earlier.
    uint16_t mouse_buttons = 0;
    // What the window shows; a present with the same surface is skipped
    // unless the window itself needs drawing again (exposed, resized).
    std::vector<uint8_t> shown;
    // Makes the next SdlPresent draw even when the pixels equal `shown`; that present clears it
    // again.
    bool redraw = true;
};
SdlState g_sdl;

// SdlPresent uploads the surface rows unconverted, so the texture has to have the same pixel
// layout, or the colours would come out wrong.
uint32_t TextureFormat(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::RGB555:
            return SDL_PIXELFORMAT_RGB555;
        case PixelLayout::RGB565:
            return SDL_PIXELFORMAT_RGB565;
        case PixelLayout::BGR24:
            return SDL_PIXELFORMAT_BGR24;
        case PixelLayout::BGRX32:
            return SDL_PIXELFORMAT_XRGB8888;  // B, G, R, X in memory
    }
    // The four layouts return above; this gives a value outside the enumeration a defined result.
    return SDL_PIXELFORMAT_RGB565;
}

// Whole-factor scaling while the screen fits the window at least once,
// else scaled down keeping its aspect (a full screen below 640 x 480).
void ApplyFit() {
    int w = 0;
    int h = 0;
    if (g_sdl.renderer == nullptr || SDL_GetRendererOutputSize(g_sdl.renderer, &w, &h) != 0) return;
    // With the 640 x 480 surface, a 1920 x 1080 output gives the smaller of 3 and 2, so integer
    // scaling stays on and the picture is 1280 x 960. A 600 x 400 output gives 0, and integer
    // scaling goes off so that the picture can shrink.
    SDL_RenderSetIntegerScale(g_sdl.renderer, FullScreenScale(w, h) >= 1 ? SDL_TRUE : SDL_FALSE);
    // The surface may be unchanged while its place in the window is not, so the next present must
    // not be skipped.
    g_sdl.redraw = true;
}

// Also cleans up after a half-finished SdlOpen, hence the null test on each handle. The order
// matters: the texture belongs to the renderer, and the renderer to the window.
void SdlClose() {
    if (g_sdl.texture != nullptr) SDL_DestroyTexture(g_sdl.texture);
    if (g_sdl.renderer != nullptr) SDL_DestroyRenderer(g_sdl.renderer);
    if (g_sdl.window != nullptr) SDL_DestroyWindow(g_sdl.window);
    g_sdl.texture  = nullptr;
    g_sdl.renderer = nullptr;
    g_sdl.window   = nullptr;
    // The hook changes the cursor through SDL, so it goes away together with the window.
    SetHostPointerHook(nullptr);
    if (g_sdl.video_started) SDL_StopTextInput();
}

// Closes first, so opening again, for instance with another surface layout, does not leak the
// earlier window. On failure nothing stays open.
bool SdlOpen() {
    SdlClose();
    // SDL applies this hint when a texture is created, so it has to be set before
    // SDL_CreateTexture below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const Uint32 flags = g_sdl.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    g_sdl.window =
        SDL_CreateWindow("Zumir", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         kSurfaceWidth * g_sdl.scale, kSurfaceHeight * g_sdl.scale, flags);
    if (g_sdl.window != nullptr) g_sdl.renderer = SDL_CreateRenderer(g_sdl.window, -1, 0);
    // Without a usable default renderer the window still works through SDL's software one.
    if (g_sdl.window != nullptr && g_sdl.renderer == nullptr)
        g_sdl.renderer = SDL_CreateRenderer(g_sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (g_sdl.renderer != nullptr) {
        // From here on drawing and mouse events use surface coordinates, whatever size the window
        // has. Integer scaling in ApplyFit acts on this logical size.
        SDL_RenderSetLogicalSize(g_sdl.renderer, kSurfaceWidth, kSurfaceHeight);
        ApplyFit();
        g_sdl.texture =
            SDL_CreateTexture(g_sdl.renderer, TextureFormat(SurfaceLayout()),
                              SDL_TEXTUREACCESS_STREAMING, kSurfaceWidth, kSurfaceHeight);
    }
    // One test covers the three creations, since the texture stays null when the window or the
    // renderer failed. The message is printed before SdlClose, whose SDL calls could replace the
    // error text.
    if (g_sdl.texture == nullptr) {
        std::fprintf(stderr, "Cannot open the window: %s\n", SDL_GetError());
        SdlClose();
        return false;
    }
    // OnText gets its printable characters from text events, which SDL sends while text input is
    // on.
    SDL_StartTextInput();
    SetHostPointerHook([](bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); });
    return true;
}

// Compares the surface with the copy last shown, and uploads and draws it only on a difference or
// when a redraw is due. Frequent presents of a still screen thus cost one memcmp.
void SdlPresent() {
    if (g_sdl.texture == nullptr) return;
    const uint8_t* pixels = SurfacePixels();
    const std::size_t size = static_cast<std::size_t>(SurfacePitch()) * kSurfaceHeight;
    // The size is tested before memcmp, so the comparison stays inside `shown`; a surface with
    // another pitch differs here already.
    if (!g_sdl.redraw && g_sdl.shown.size() == size &&
        std::memcmp(g_sdl.shown.data(), pixels, size) == 0)
        return;
    g_sdl.shown.assign(pixels, pixels + size);
    g_sdl.redraw = false;
    SDL_UpdateTexture(g_sdl.texture, nullptr, SurfacePixels(), static_cast<int>(SurfacePitch()));
    // Black fills the borders left when the scaled picture is smaller than the window.
    SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_sdl.renderer);
    SDL_RenderCopy(g_sdl.renderer, g_sdl.texture, nullptr, nullptr);
    SDL_RenderPresent(g_sdl.renderer);
}

// The new state is kept in g_sdl, so SdlOpen uses it for a later window too.
void ToggleFullscreen() {
    if (g_sdl.window == nullptr) return;
    g_sdl.fullscreen = !g_sdl.fullscreen;
    SDL_SetWindowFullscreen(g_sdl.window, g_sdl.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    ApplyFit();
}

// The key's BIOS base, or false for keys that come as text or not at all.
bool BaseOf(const SDL_Keysym& key, bool with_ctrl_or_alt, BaseKey* base, char* ch) {
    const SDL_Keycode sym = key.sym;
    const bool numlock    = (key.mod & KMOD_NUM) != 0;
    *ch                   = 0;
    // These keys produce no printable text, so they are translated here with or without modifiers.
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            *base = BaseKey::Enter;
            return true;
        case SDLK_ESCAPE:
            *base = BaseKey::Esc;
            return true;
        case SDLK_TAB:
            *base = BaseKey::Tab;
            return true;
        case SDLK_BACKSPACE:
            *base = BaseKey::Backspace;
            return true;
        case SDLK_UP:
            *base = BaseKey::Up;
            return true;
        case SDLK_DOWN:
            *base = BaseKey::Down;
            return true;
        case SDLK_LEFT:
            *base = BaseKey::Left;
            return true;
        case SDLK_RIGHT:
            *base = BaseKey::Right;
            return true;
        case SDLK_HOME:
            *base = BaseKey::Home;
            return true;
        case SDLK_END:
            *base = BaseKey::End;
            return true;
        case SDLK_PAGEUP:
            *base = BaseKey::PgUp;
            return true;
        case SDLK_PAGEDOWN:
            *base = BaseKey::PgDn;
            return true;
        case SDLK_INSERT:
            *base = BaseKey::Ins;
            return true;
        case SDLK_DELETE:
            *base = BaseKey::Del;
            return true;
        default:
            break;
    }
    // With Num Lock on, the keypad digits and the point arrive as text through OnText; translating
    // them here as well would queue two keys for one press.
    if (!numlock) {
        switch (sym) {
            case SDLK_KP_8:
                *base = BaseKey::Up;
                return true;
            case SDLK_KP_2:
                *base = BaseKey::Down;
                return true;
            case SDLK_KP_4:
                *base = BaseKey::Left;
                return true;
            case SDLK_KP_6:
                *base = BaseKey::Right;
                return true;
            case SDLK_KP_7:
                *base = BaseKey::Home;
                return true;
            case SDLK_KP_1:
                *base = BaseKey::End;
                return true;
            case SDLK_KP_9:
                *base = BaseKey::PgUp;
                return true;
            case SDLK_KP_3:
                *base = BaseKey::PgDn;
                return true;
            case SDLK_KP_0:
                *base = BaseKey::Ins;
                return true;
            case SDLK_KP_PERIOD:
                *base = BaseKey::Del;
                return true;
            default:
                break;
        }
    }
    // Relies on BaseKey listing F1 to F10 in sequence, as SDL does: F3 becomes BaseKey::F1 + 2.
    // F11 and F12 fall through to the final false.
    if (sym >= SDLK_F1 && sym <= SDLK_F10) {
        *base = static_cast<BaseKey>(static_cast<int>(BaseKey::F1) + (sym - SDLK_F1));
        return true;
    }
    // A plain "a" stops here and is queued by OnText. With Ctrl or Alt held OnText ignores the
    // text, so the letter, digit or sign has to be found below.
    if (!with_ctrl_or_alt) return false;  // printable keys arrive as text
    // SDL's codes for these keys are their ASCII values, so the cast gives the character itself,
    // in lower case even with Shift held.
    if (sym >= SDLK_a && sym <= SDLK_z) {
        *base = BaseKey::Letter;
        *ch   = static_cast<char>(sym);
        return true;
    }
    if (sym >= SDLK_0 && sym <= SDLK_9) {
        *base = BaseKey::Digit;
        *ch   = static_cast<char>(sym);
        return true;
    }
    if (sym == SDLK_MINUS) {
        *base = BaseKey::Minus;
        return true;
    }
    if (sym == SDLK_EQUALS) {
        *base = BaseKey::Equals;
        return true;
    }
    if (sym == SDLK_SPACE) {
        *base = BaseKey::Space;
        return true;
    }
    return false;
}

// KMOD_MODE is AltGr, which many layouts need for printable characters and which can be reported
// together with Alt or Ctrl. Such a press counts as neither, so its character still gets through
// OnText.
bool AltHeld(Uint16 mod) {
    return (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0;
}
bool CtrlHeld(Uint16 mod) {
    return (mod & KMOD_CTRL) != 0 && (mod & KMOD_MODE) == 0;
}

// Turns one key press into a full-screen toggle, a break or a queued BIOS key, tested in that
// order. Keys that BaseOf refuses are left to OnText.
void OnKeyDown(const SDL_KeyboardEvent& event) {
    // Noted ahead of the tests below, so a press that queues nothing is counted as well.
    NoteKeyEvent(false);
    const SDL_Keysym& key = event.keysym;
    const bool alt        = AltHeld(key.mod);
    const bool ctrl       = CtrlHeld(key.mod);
    if (alt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
        // Holding Alt-Enter sends repeats, which would flip the window back and forth; they are
        // swallowed without toggling.
        if (event.repeat == 0) ToggleFullscreen();
        return;
    }
    // Tested before BaseOf, which would otherwise turn Ctrl-C into an ordinary letter key.
    if (ctrl && (key.sym == SDLK_c || key.sym == SDLK_PAUSE || key.sym == SDLK_CANCEL)) {
        RequestBreak();
        return;
    }
    BaseKey base = BaseKey::Enter;
    char ch      = 0;
    if (!BaseOf(key, alt || ctrl, &base, &ch)) return;
    // One modifier is passed on: Alt goes before Ctrl and Ctrl before Shift, so Ctrl-Alt-A is
    // looked up as Alt-A.
    const KeyMod mod = alt                      ? KeyMod::Alt
                       : ctrl                   ? KeyMod::Ctrl
                       : (key.mod & KMOD_SHIFT) ? KeyMod::Shift
                                                : KeyMod::None;
    uint8_t code     = 0;
    uint8_t scan     = 0;
    // Combinations without a BIOS key are dropped.
    if (!BiosKey(base, ch, mod, &code, &scan)) return;
    // A zero character code marks an extended key, which is told apart by its scan code.
    if (code != 0)
        QueueKey(code);
    else
        QueueExtendedKey(scan);
}

void OnText(const SDL_TextInputEvent& event) {
    // Text events carry no modifiers, so SDL's current state is asked. With Ctrl or Alt held,
    // OnKeyDown has already dealt with the press.
    const SDL_Keymod mod = SDL_GetModState();
    if (AltHeld(static_cast<Uint16>(mod)) || CtrlHeld(static_cast<Uint16>(mod))) return;
    for (const char* p = event.text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // The text is UTF-8, and the bytes of a character outside ASCII are 128 or more, so "é"
        // queues nothing rather than two wrong keys.
        if (c >= 32 && c < 127) QueueKey(c);  // the station's fonts are ASCII
    }
}

void UpdateMouse(int x, int y) {
    SetMouseScreenState(x, y, g_sdl.mouse_buttons);
}

// Empties SDL's event queue in order of arrival, passing each event to the keyboard, mouse, break
// or redraw code.
void SdlPumpEvents() {
    if (!g_sdl.video_started) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                RequestBreak();
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    RequestBreak();
                } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    // ApplyFit marks the redraw, without which the present after it could be
                    // skipped as unchanged.
                    ApplyFit();
                    SdlPresent();
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    g_sdl.redraw = true;
                    SdlPresent();
                } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                    MouseLeftWindow();
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Button releases outside the window never arrive.
                    g_sdl.mouse_buttons = 0;
                    MouseButtonsReleased();
                }
                break;
            case SDL_KEYDOWN:
                OnKeyDown(event.key);
                break;
            case SDL_KEYUP:
                NoteKeyEvent(true);
                break;
            case SDL_TEXTINPUT:
                OnText(event.text);
                break;
            case SDL_MOUSEMOTION:
                UpdateMouse(event.motion.x, event.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                // Other buttons give 0, which leaves the mask as it is; their position is still
                // reported.
                const uint16_t bit = event.button.button == SDL_BUTTON_LEFT    ? 1
                                     : event.button.button == SDL_BUTTON_RIGHT ? 2
                                                                               : 0;
                if (event.type == SDL_MOUSEBUTTONDOWN)
                    g_sdl.mouse_buttons = static_cast<uint16_t>(g_sdl.mouse_buttons | bit);
                else
                    g_sdl.mouse_buttons = static_cast<uint16_t>(g_sdl.mouse_buttons & ~bit);
                UpdateMouse(event.button.x, event.button.y);
                break;
            }
            default:
                break;
        }
    }
}

bool SdlWaitEvent(int timeout_ms) {
    if (!g_sdl.video_started) return false;
    // With a null event SDL leaves what arrived in the queue, so the next SdlPumpEvents still
    // handles it. A timeout returns true as well, because false would tell the caller to sleep on
    // its own.
    SDL_WaitEventTimeout(nullptr, timeout_ms);
    return true;
}

}  // namespace

// A scale outside 1 to 8 asks for one that suits the desktop. When video already runs, this merely
// stores the settings, and they take effect at the next SdlOpen.
bool SdlDisplayInit(int scale, bool fullscreen) {
    g_sdl.fullscreen = fullscreen;
    if (g_sdl.video_started) {
        if (scale >= 1 && scale <= 8) g_sdl.scale = scale;
        return true;
    }
    // Lets a caller who asked for "offscreen" by name have it, while SDL's own fallback to it is
    // refused below.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "No window can be opened (%s): use --headless or set DISPLAY\n",
                     SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // Without DISPLAY SDL quietly picks "offscreen": no window would appear.
    if (driver != nullptr && std::strcmp(driver, "offscreen") == 0 &&
        (chosen == nullptr || std::strcmp(chosen, "offscreen") != 0)) {
        std::fprintf(stderr,
                     "No display found (DISPLAY is not set): use --headless or set DISPLAY\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    g_sdl.video_started = true;
    // The 2 remains when the desktop's size cannot be read. Otherwise a usable area of 1920 x 1040
    // gives 2 for a 640 x 480 surface: 960 + 40 lines fit, 1440 + 40 do not.
    g_sdl.scale         = scale >= 1 && scale <= 8 ? scale : 2;
    SDL_Rect usable{};
    if ((scale < 1 || scale > 8) && SDL_GetDisplayUsableBounds(0, &usable) == 0)
        g_sdl.scale = DefaultWindowScale(usable.w, usable.h);
    return true;
}

// The window goes first, while the subsystem it needs still runs; the reset then allows a fresh
// SdlDisplayInit.
void SdlDisplayShutdown() {
    SdlClose();
    if (g_sdl.video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_sdl = SdlState{};
}

DisplayBackend SdlDisplay() {
    DisplayBackend backend;
    backend.name        = "sdl";
    backend.open        = SdlOpen;
    backend.close       = SdlClose;
    backend.present     = SdlPresent;
    backend.pump_events = SdlPumpEvents;
    backend.wait_event  = SdlWaitEvent;
    return backend;
}

// The events go through SDL's queue and take effect at the next SdlPumpEvents, along the same path
// as real ones.
bool SdlInjectKey(const char* sdl_key_name, bool shift, bool ctrl, bool alt, const char* text,
                  bool release) {
    const SDL_Keycode sym = SDL_GetKeyFromName(sdl_key_name);
    if (sym == SDLK_UNKNOWN) return false;
    int mod = KMOD_NONE;
    if (shift) mod |= KMOD_LSHIFT;
    if (ctrl) mod |= KMOD_LCTRL;
    if (alt) mod |= KMOD_LALT;
    // OnText reads the modifiers from SDL and not from the event, so they are set here too. They
    // are read at pump time and stay set, so pump between two injections with different modifiers.
    SDL_SetModState(static_cast<SDL_Keymod>(mod));
    SDL_Event event{};
    event.type                = SDL_KEYDOWN;
    event.key.state           = SDL_PRESSED;
    event.key.keysym.sym      = sym;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    event.key.keysym.mod      = static_cast<Uint16>(mod);
    SDL_PushEvent(&event);
    if (text != nullptr) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        std::strncpy(typed.text.text, text, sizeof typed.text.text - 1);
        SDL_PushEvent(&typed);
    }
    if (release) {
        event.type      = SDL_KEYUP;
        event.key.state = SDL_RELEASED;
        SDL_PushEvent(&event);
    }
    return true;
}

void SdlInjectWindowClose() {
    SDL_Event event{};
    event.type         = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&event);
}

}  // namespace platform
