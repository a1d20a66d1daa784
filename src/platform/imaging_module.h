// The imaging kit's entry table: what imaging_kit.cpp (GraphicsMagick)
// hands the loader in imaging.cpp. The kit is a module loaded on first use,
// so a program run that touches no picture never maps GraphicsMagick and the
// dozens of libraries it pulls in.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dosfs.h"
#include "platform/imaging.h"

namespace platform {

// Raised whenever the table changes: a module of another build is refused.
inline constexpr uint32_t kImagingModuleVersion = 1;

// The loading program's file layer, which the module reads and writes through.
struct ImagingHost {
    uint32_t version;
    int (*open)(const char* name, DosOpenMode mode, int* handle);
    int (*read)(int handle, void* buffer, uint32_t count, uint32_t* done);
    int (*seek)(int handle, int64_t offset, DosSeekFrom from, uint64_t* position);
    int (*close)(int handle);
    int (*write_atomically)(const char* name, const void* data, std::size_t count);
};

struct ImagingModule {
    uint32_t version;
    uint32_t size;   // sizeof(ImagingModule) in the module's build
    void (*init)();
    bool (*decoder_available)(const char* name);
    int (*file_info)(const char* path, KitImageInfo* info);
    int (*load_resized)(const char* path, uint32_t width, uint32_t height, int group_rows,
                        KitRowSink sink, void* context);
    const std::string& (*last_warning)();
    int (*save)(const char* path, KitSaveKind kind, int quality_level, uint32_t width,
                uint32_t height, int group_rows, KitRowSource source, void* context);
    int (*save_as)(const char* path, const char* format, uint32_t width, uint32_t height,
                   int group_rows, KitRowSource source, void* context);
};

}  // namespace platform

// The one symbol the module exports.
#define ZUMIR_IMAGING_ENTRY "zumir_imaging_module"
// Null for a host of another version.
extern "C" const platform::ImagingModule* zumir_imaging_module(const platform::ImagingHost* host);
