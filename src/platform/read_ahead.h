// A recording read ahead: a thread of its own reads the file and puts its
// samples through the comparator's frequency front-end filters (which
// depend on the audio alone), a bounded queue of blocks ahead of the
// receiving thread, which runs the loop (what the receiver tells the front
// end steers it) and everything after it. The events are the ones the
// comparator makes by itself; memory stays the same whatever the length.
#pragma once

#include <cstddef>

#include "platform/audio_in.h"
#include "platform/comparator.h"

namespace platform {

struct ReadAhead;

// Starts reading `in` (a file; the thread owns it until StopReadAhead), in
// reads of read_frames as ReadAudioInput would make them, through a copy of
// comparator's filters, and sets comparator's source. nullptr (nothing
// started, nothing set) when the comparator's filters cannot run apart or
// no thread starts: read and feed as usual then.
ReadAhead* StartReadAhead(AudioInput* in, ComparatorState& comparator, std::size_t read_frames);
// The next read's frame count, as ReadAudioInput returns it (0 at the end);
// its samples reach the comparator as it is fed that many (ComparatorFeed
// reads none of the samples it is handed).
long ReadAheadNext(ReadAhead* r);
// Stops the thread, clears the comparator's source and frees r. When the
// comparator took the whole recording, its filters go on from where the
// thread's left off (a flush works as usual) and true is returned; false
// else (the comparator's filters are then not the recording's).
bool StopReadAhead(ReadAhead* r, ComparatorState& comparator);

}  // namespace platform
