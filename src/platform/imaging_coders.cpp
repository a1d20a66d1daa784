// GraphicsMagick linked in statically (zumir-rx) registers only the coders of
// the station's eight picture formats: this table stands in for the
// library's own one of every coder it was built with, so that neither those
// coders nor the libraries behind them (HEIF, JPEG XL and their codecs, whose
// start-up alone costs more than a third of a picture's decoding) are linked.
// The kit keeps exactly these coders in the shared library's case as well.
#include <magick/api.h>
#include <strings.h>

#include <cstring>

extern "C" {
#define ZUMIR_CODER(name) void Register##name##Image(void); void Unregister##name##Image(void);
ZUMIR_CODER(BMP)
ZUMIR_CODER(GIF)
ZUMIR_CODER(JPEG)
ZUMIR_CODER(PCX)
ZUMIR_CODER(PNG)
ZUMIR_CODER(TGA)
ZUMIR_CODER(TIFF)
ZUMIR_CODER(WEBP)
#undef ZUMIR_CODER
}

namespace {

struct Coder {
    const char* name;
    void (*register_coder)();
    void (*unregister_coder)();
    bool registered;
};

Coder g_coders[] = {
    {"BMP", RegisterBMPImage, UnregisterBMPImage, false},
    {"GIF", RegisterGIFImage, UnregisterGIFImage, false},
    {"JPEG", RegisterJPEGImage, UnregisterJPEGImage, false},
    {"PCX", RegisterPCXImage, UnregisterPCXImage, false},
    {"PNG", RegisterPNGImage, UnregisterPNGImage, false},
    {"TGA", RegisterTGAImage, UnregisterTGAImage, false},
    {"TIFF", RegisterTIFFImage, UnregisterTIFFImage, false},
    {"WEBP", RegisterWEBPImage, UnregisterWEBPImage, false},
};

// The coder that registers a format name: its own, or one of its variants
// (BMP3, JPG, PNG24, TIF, ...).
Coder* CoderOf(const char* format) {
    struct Alias { const char* name; const char* coder; };
    constexpr Alias kAliases[] = {
        {"BMP2", "BMP"}, {"BMP3", "BMP"},    {"GIF87", "GIF"},  {"JPG", "JPEG"},  {"PNG8", "PNG"},
        {"PNG24", "PNG"}, {"PNG32", "PNG"},  {"TIF", "TIFF"},   {"TIFF64", "TIFF"}, {"PTIF", "TIFF"},
        {"ICB", "TGA"},  {"VDA", "TGA"},     {"VST", "TGA"},
    };
    if (format == nullptr) return nullptr;
    for (const Alias& a : kAliases)
        if (strcasecmp(format, a.name) == 0) format = a.coder;
    for (Coder& c : g_coders)
        if (strcasecmp(format, c.name) == 0) return &c;
    return nullptr;
}

void Register(Coder& c) {
    if (c.registered) return;
    c.register_coder();
    c.registered = true;
}

}  // namespace

extern "C" {

MagickPassFail OpenModule(const char* module, ExceptionInfo*) {
    Coder* c = CoderOf(module);
    if (c == nullptr) return MagickFail;
    Register(*c);
    return MagickPass;
}

MagickPassFail OpenModules(ExceptionInfo*) {
    for (Coder& c : g_coders) Register(c);
    return MagickPass;
}

void RegisterStaticModules(void) { OpenModules(nullptr); }

void UnregisterStaticModules(void) {
    for (Coder& c : g_coders)
        if (c.registered) {
            c.unregister_coder();
            c.registered = false;
        }
}

void InitializeMagickModules(void) {}

void DestroyMagickModules(void) { UnregisterStaticModules(); }

// No coder here runs a module process.
MagickPassFail ExecuteModuleProcess(const char*, Image**, const int, char**) { return MagickFail; }

}  // extern "C"
