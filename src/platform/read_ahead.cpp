// A recording read and filtered ahead on a thread of its own (see read_ahead.h).
#include "platform/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Blocks in the queue, each of up to kSlotSamples analytic samples (at most
// kComparatorBlock input samples; about 5 s of audio at 48 kHz): the thread
// is woken only once half of them are free, so it sleeps and wakes seldom (a
// wake costs the receiving thread some microseconds).
constexpr std::size_t kSlots = 256;
constexpr std::size_t kSlotSamples = 128;

struct Slot {
    std::vector<float> re, im;
    std::vector<uint64_t> index;
    std::size_t made = 0;
    uint64_t input_end = 0;  // the filters' input count after this block
};

}  // namespace

struct ReadAhead {
    AudioInput* in = nullptr;
    std::size_t read_frames = 0;
    std::size_t block = kComparatorBlock;  // input samples a slot
    std::size_t most = 0;                  // analytic samples a slot holds
    ComparatorState filters;  // the thread's alone
    ComparatorSource source;
    Slot slots[kSlots];
    std::vector<float> buffer;  // the thread's alone

    // One thread fills slots, the other empties them: counts of blocks filled
    // and let go (slot = count % kSlots), so neither waits on a lock while the
    // other works. The lock and the two signals are only for sleeping: each
    // side says it sleeps and looks again under the lock; the other, after
    // moving its count, wakes it when it says so.
    std::atomic<uint64_t> filled{0}, freed{0};
    std::atomic<bool> finished{false}, stop{false};
    bool at_end = false;  // the thread's alone till it ends: it read the recording to its end
    std::atomic<bool> reader_waits{false}, taker_waits{false};
    std::mutex lock;
    std::condition_variable data, space;
    std::deque<long> reads;  // under the lock: frame counts of reads not yet asked for

    // The receiver's alone: the next sample in the slot in use.
    std::size_t at = 0;
    std::thread thread;
};

namespace {

void WakeTaker(ReadAhead& r) {
    if (!r.taker_waits.exchange(false)) return;
    std::lock_guard<std::mutex> g(r.lock);
    r.data.notify_one();
}

// Sleeps under g until ready() or the thread has finished. Says so again
// after each wake: the thread clears it when it wakes the taker.
template <class Ready>
void TakerWait(ReadAhead& r, std::unique_lock<std::mutex>& g, Ready ready) {
    for (;;) {
        r.taker_waits = true;
        if (ready() || r.finished) break;
        r.data.wait(g);
    }
    r.taker_waits = false;
}

void ReaderThread(ReadAhead& r) {
    // The queue's memory is touched here first, not on the receiving thread.
    r.buffer.resize(r.read_frames);
    for (Slot& s : r.slots) {
        s.re.resize(r.most);
        s.im.resize(r.most);
        s.index.resize(r.most);
    }
    bool stopped = false;
    while (!stopped) {
        const long got = ReadAudioInput(r.in, r.buffer.data(), r.read_frames);
        {
            std::lock_guard<std::mutex> g(r.lock);
            r.reads.push_back(got);
        }
        WakeTaker(r);
        if (got <= 0) {
            r.at_end = true;
            break;
        }
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const uint64_t filled = r.filled.load(std::memory_order_relaxed);
            if (filled - r.freed.load() == kSlots) {
                // Woken only once half the queue is free: fewer switches.
                std::unique_lock<std::mutex> g(r.lock);
                for (;;) {
                    r.reader_waits = true;  // again after each wake: the taker clears it
                    if (r.stop || filled - r.freed.load() <= kSlots / 2) break;
                    r.space.wait(g);
                }
                r.reader_waits = false;
            }
            if (r.stop) {
                stopped = true;
                break;
            }
            const std::size_t k = std::min(r.block, static_cast<std::size_t>(got) - done);
            Slot& s = r.slots[filled % kSlots];  // the taker looks at it only once it is counted
            s.made = ComparatorFilterBlock(r.filters, r.buffer.data() + done, k, s.re.data(), s.im.data(),
                                           s.index.data());
            s.input_end = r.filters.input_count;
            done += k;
            r.filled.store(filled + 1);
            WakeTaker(r);
        }
    }
    r.finished = true;
    WakeTaker(r);
}

// Lets the slot in use go, waking the thread once half the queue is free.
void ReleaseSlot(ReadAhead& r) {
    const uint64_t freed = r.freed.load(std::memory_order_relaxed) + 1;
    r.at = 0;
    r.freed.store(freed);
    if (r.filled.load() - freed <= kSlots / 2 && r.reader_waits.exchange(false)) {
        std::lock_guard<std::mutex> g(r.lock);
        r.space.notify_one();
    }
}

// True when a slot is there to take (waiting for one while the thread runs).
bool WaitSlot(ReadAhead& r) {
    const uint64_t freed = r.freed.load(std::memory_order_relaxed);
    if (r.filled.load() != freed) return true;
    std::unique_lock<std::mutex> g(r.lock);
    TakerWait(r, g, [&] { return r.filled.load() != freed; });
    return r.filled.load() != freed;
}

std::size_t Take(void* ctx, uint64_t end, float* re, float* im, uint64_t* index, std::size_t room) {
    ReadAhead& r = *static_cast<ReadAhead*>(ctx);
    std::size_t taken = 0;
    bool have = WaitSlot(r);
    while (have) {
        const Slot& s = r.slots[r.freed.load(std::memory_order_relaxed) % kSlots];
        // The slot's indexes ascend: its samples before `end` are a run.
        const uint64_t* from = s.index.data() + r.at;
        std::size_t k = static_cast<std::size_t>(std::lower_bound(from, s.index.data() + s.made, end) - from);
        k = std::min(k, room - taken);
        const std::size_t last = r.at + k;
        std::memcpy(re + taken, s.re.data() + r.at, k * sizeof(float));
        std::memcpy(im + taken, s.im.data() + r.at, k * sizeof(float));
        std::memcpy(index + taken, s.index.data() + r.at, k * sizeof(uint64_t));
        taken += k;
        r.at = last;
        if (r.at < s.made) break;  // the rest is later input (or no room)
        const uint64_t through = s.input_end;
        ReleaseSlot(r);
        if (through >= end) break;  // the next block is not needed yet: no waiting for it
        have = WaitSlot(r);
    }
    return taken;
}

}  // namespace

ReadAhead* StartReadAhead(AudioInput* in, ComparatorState& comparator, std::size_t read_frames) {
    if (!in || !AudioInputIsFile(in) || read_frames == 0 || comparator.source ||
        !ComparatorFiltersApart(comparator))
        return nullptr;
    auto* r = new ReadAhead;
    r->in = in;
    r->read_frames = read_frames;
    r->filters = comparator;
    // The copy filters only (its loop's ring and windows go unread): no kept edges.
    r->filters.kept_edges = nullptr;
    // A block's analytic samples: one every decimation x stride inputs.
    const std::size_t every = static_cast<std::size_t>(comparator.decimation) * comparator.an_stride;
    r->block = std::min(kComparatorBlock, kSlotSamples * std::max<std::size_t>(every, 1));
    r->most = r->block / std::max<std::size_t>(every, 1) + 1;
    try {
        r->thread = std::thread(ReaderThread, std::ref(*r));
    } catch (const std::system_error&) {
        delete r;
        return nullptr;
    }
    r->source.take = &Take;
    r->source.ctx = r;
    comparator.source = &r->source;
    return r;
}

long ReadAheadNext(ReadAhead* r) {
    if (!r) return 0;
    std::unique_lock<std::mutex> g(r->lock);
    if (r->reads.empty()) TakerWait(*r, g, [&] { return !r->reads.empty(); });
    if (r->reads.empty()) return 0;
    const long got = r->reads.front();
    r->reads.pop_front();
    return got;
}

bool StopReadAhead(ReadAhead* r, ComparatorState& comparator) {
    if (!r) return false;
    {
        std::lock_guard<std::mutex> g(r->lock);
        r->stop = true;
        r->space.notify_one();
    }
    r->thread.join();
    comparator.source = nullptr;
    // The thread has ended: its filters may be read here.
    const bool whole = r->at_end && ComparatorTakeFilters(comparator, r->filters);
    delete r;
    return whole;
}

}  // namespace platform
