// The imaging kit's loader: GraphicsMagick (imaging_kit.cpp) is a module
// opened on the first call. Its libraries' start-up (codecs that measure
// timers and build tables) costs more than a quarter of a picture's whole
// decoding, and a program run that never touches a picture (--help, a list,
// a recording without a picture) never pays it. A program with the kit linked
// in takes the same table straight from it.
#include "platform/imaging.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/dosfs.h"
#include "platform/imaging_module.h"

#ifndef ZUMIR_IMAGING_LINKED
#pragma weak zumir_imaging_module
#endif

#ifndef ZUMIR_IMAGING_MODULE_NAME
#define ZUMIR_IMAGING_MODULE_NAME "zumir_imaging.so"
#endif
// The module's place after installation, relative to the program's own directory.
#ifndef ZUMIR_IMAGING_MODULE_FROM_BIN
#define ZUMIR_IMAGING_MODULE_FROM_BIN "../lib/zumir"
#endif

namespace platform {
namespace {

constexpr ImagingHost kHost = {
    kImagingModuleVersion, DosOpen, DosRead, DosSeek, DosClose, WriteFileAtomically,
};

struct Loader {
    std::mutex mutex;
    bool started = false;   // the load has been tried
    const ImagingModule* module = nullptr;
};

Loader& TheLoader() {
    static Loader loader;
    return loader;
}

const ImagingModule* FromEntry(void* entry) {
    using Entry = const ImagingModule* (*)(const ImagingHost*);
    const ImagingModule* m = reinterpret_cast<Entry>(entry)(&kHost);
    if (m == nullptr || m->version != kImagingModuleVersion || m->size != sizeof(ImagingModule)) return nullptr;
    return m;
}

// A program with the kit linked in (zumir-rx, over GraphicsMagick's static
// libraries): the weak reference to its entry finds it. A build with
// ZUMIR_IMAGING_LINKED (the fuzz targets) refers to it outright, which links
// it in from the platform library.
const ImagingModule* LinkedKit() {
#ifndef ZUMIR_IMAGING_LINKED
    if (&zumir_imaging_module == nullptr) return nullptr;  // only a weak reference can be null
#endif
    const ImagingModule* m = FromEntry(reinterpret_cast<void*>(&zumir_imaging_module));
    if (m != nullptr) m->init();
    return m;
}

#ifdef ZUMIR_IMAGING_LINKED
const ImagingModule* OpenModule() { return LinkedKit(); }
#else
// Empty when the program cannot tell where it is: then the module is not
// looked for at all (never in the current directory).
std::string ProgramDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || path[0] != '/') return {};
    path[n] = '\0';
    std::string dir(path);
    const std::size_t slash = dir.rfind('/');
    return slash == 0 ? std::string("/") : dir.substr(0, slash);
}

// Beside the program (the build tree), then in its library directory (an
// installation under any prefix). Only the one module name, never a search
// path, so no other library can stand in for it.
const ImagingModule* OpenModule() {
    if (const ImagingModule* m = LinkedKit()) return m;
    const std::string dir = ProgramDirectory();
    if (dir.empty()) {
        std::fprintf(stderr, "%s: the picture module %s cannot be looked for (the program does not know its own "
                     "directory): pictures cannot be read or written\n",
                     program_invocation_short_name, ZUMIR_IMAGING_MODULE_NAME);
        return nullptr;
    }
    const std::string places[] = {
        dir + "/" ZUMIR_IMAGING_MODULE_NAME,
        dir + "/" ZUMIR_IMAGING_MODULE_FROM_BIN "/" ZUMIR_IMAGING_MODULE_NAME,
    };
    std::string why;
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) != 0) continue;
        void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* e = dlerror();
            why = e != nullptr ? e : place;
            continue;
        }
        void* entry = dlsym(handle, ZUMIR_IMAGING_ENTRY);
        const ImagingModule* m = entry != nullptr ? FromEntry(entry) : nullptr;
        if (m != nullptr) {
            m->init();
            return m;
        }
        why = place + " is of another build";
        dlclose(handle);
    }
    if (why.empty()) why = "looked for " + places[0] + " and " + places[1];
    std::fprintf(stderr, "%s: the picture module %s is missing or unusable (%s): pictures cannot be read or written\n",
                 program_invocation_short_name, ZUMIR_IMAGING_MODULE_NAME, why.c_str());
    return nullptr;
}
#endif

// The kit, loaded on the first call; null when it is missing.
const ImagingModule* Kit() {
    Loader& l = TheLoader();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.started) {
        l.started = true;
        l.module = OpenModule();
    }
    return l.module;
}

}  // namespace

void InitImagingKit() { Kit(); }

bool KitDecoderAvailable(const char* name) {
    const ImagingModule* m = Kit();
    return m != nullptr && m->decoder_available(name);
}

int KitFileInfo(const char* path, KitImageInfo* info) {
    const ImagingModule* m = Kit();
    if (m == nullptr) {
        *info = KitImageInfo{};
        return kKitException;
    }
    return m->file_info(path, info);
}

int KitLoadResized(const char* path, uint32_t width, uint32_t height, int group_rows,
                   KitRowSink sink, void* context) {
    const ImagingModule* m = Kit();
    return m == nullptr ? kKitException : m->load_resized(path, width, height, group_rows, sink, context);
}

const std::string& KitLastWarning() {
    static const std::string none;
    const ImagingModule* m = Kit();
    return m == nullptr ? none : m->last_warning();
}

int KitSave(const char* path, KitSaveKind kind, int quality_level, uint32_t width,
            uint32_t height, int group_rows, KitRowSource source, void* context) {
    const ImagingModule* m = Kit();
    return m == nullptr ? kKitException
                        : m->save(path, kind, quality_level, width, height, group_rows, source, context);
}

int KitSaveAs(const char* path, const char* format, uint32_t width, uint32_t height,
              int group_rows, KitRowSource source, void* context) {
    const ImagingModule* m = Kit();
    return m == nullptr ? kKitException
                        : m->save_as(path, format, width, height, group_rows, source, context);
}

}  // namespace platform
