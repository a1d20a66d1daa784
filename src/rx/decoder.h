// Line and pixel decoder: cuts the sample stream into the scans of a line by
// the receive mode's ModeType, turns samples into levels and pixels in the
// screen's format, writes them into the current LineRing record and commits
// it at the line's end; sets the length of the following samples.
#pragma once

#include <cstdint>

namespace rx {

inline constexpr int kScanLength = 320;
inline constexpr uint8_t kChromaZero = 134;

// The receive timing of the mode being received, as SetupReceiveMode loaded it
// (values already kept inside the ranges the buffers and loops can take).
struct RxTiming {
    uint16_t mode = 0;
    uint16_t PixelTime = 1, PixelSplit = 0, TickTime = 1, LineCount = 0, LastPixel = 1;
    uint8_t ModeType = 0, HalfWidth = 0, SyncTicks = 0, SyncMinCount = 0, ForceFreeRun = 0;
    uint8_t PeriodOffset = 0, SyncPhaseGain = 0, RxStartPhase = 0;
    uint16_t RxStartPosition = 0;
    uint8_t RxRestartOffset = 0;
    uint16_t RxLineElements = 0;
    uint8_t SeparatorTicks = 0, HalfChroma = 0, DoubleGreen = 0, SyncWidth = 1, SyncFromFiltered = 0;
    uint16_t LineLength = 1;     // LastPixel + SyncTicks
    bool DoubleRows = false;     // LineCount < 200
    uint16_t RowSkip = 2;        // lag of ModeType 6 rows: 4 with DoubleRows, else 2
    uint16_t sync_margin = 20;   // 20 x SyncWidth
    // VIS parameters (VisCodeTable bytes 1..7)
    uint8_t VisStartSkip = 0, VisBitSamples = 1, VisEntryPhase = 1;
    uint8_t VisEntryPosition = 0, ToneMinBits = 0;
    uint16_t ToneMinSamples = 0;
    uint16_t vis_pixel_time = 1; // the element length the VIS bit counts are made for
};

struct DecoderState {
    RxTiming t{};
    uint8_t phase = 1;
    uint16_t position = 0;
    uint16_t line = 0;           // line number, 0..255
    uint8_t free_run = 0;
    uint8_t chroma_kind = 0;     // 1 last difference B-Y, 2 R-Y
    uint8_t pair_flag = 1;
    uint8_t pair_first = 0;
    uint16_t separator_sum = 0;
    uint8_t R[kScanLength] = {}, G[kScanLength] = {}, B[kScanLength] = {};
    uint8_t P[kScanLength] = {}, S[kScanLength] = {};
};

extern DecoderState g_decoder;

void ResetDecoderState();            // fresh state record (tests)
void SetupReceiveMode(uint16_t m);
// The VIS parameters of mode m from the VIS code table (nothing when unbound).
void LoadVisParameters(uint16_t m);
void DecodeSample();
uint8_t PixelLevel();
void PutLinePixel(uint8_t red, uint8_t green, uint8_t blue);
uint8_t RobotRed(uint8_t y, uint8_t k);
uint8_t RobotBlue(uint8_t y, uint8_t k);
uint8_t RobotGreen(uint8_t y, uint8_t r, uint8_t b);
void CommitLine(uint16_t row);
void MarkPictureStart();
void NewPicture();
void ResetDecoder();
void StartLine();                    // record pointer back to the record's start

// Sets the next sample's length, at least one clock unit.
void SetSampleInterval(uint32_t units);
// The phase step of the receive ModeType (decoder_phases.cpp).
void RunPhaseStep();
void LineEnd();

}  // namespace rx
