// Transmit tone tables and the Blend transition arithmetic.
// Takes divisors and the remaining time of the old tone in clock units;
// hands back divisors for the tone pipeline.
#include "tx/tone_tables.h"

namespace tx {

const std::array<uint16_t, 256> PixelToneTable = {
    795, 793, 791, 790, 788, 787, 785, 784, 782, 781, 779, 778, 777, 774, 772, 771,
    769, 768, 766, 765, 764, 762, 761, 759, 758, 757, 754, 752, 751, 750, 748, 747,
    746, 744, 743, 742, 740, 739, 738, 735, 734, 732, 731, 730, 728, 727, 726, 725,
    723, 722, 721, 720, 717, 716, 715, 713, 712, 711, 710, 708, 707, 706, 705, 704,
    701, 700, 699, 698, 696, 695, 694, 693, 692, 691, 689, 688, 687, 685, 684, 683,
    681, 680, 679, 678, 677, 676, 675, 674, 673, 671, 669, 668, 667, 666, 665, 664,
    663, 662, 661, 660, 659, 658, 657, 654, 653, 652, 651, 650, 649, 648, 647, 646,
    645, 644, 643, 642, 640, 639, 638, 637, 636, 635, 634, 633, 632, 631, 630, 629,
    628, 627, 626, 625, 624, 623, 622, 621, 620, 619, 618, 617, 616, 614, 613, 613,
    612, 611, 610, 609, 608, 607, 606, 605, 604, 604, 602, 601, 600, 599, 598, 597,
    597, 596, 595, 594, 593, 592, 591, 590, 589, 588, 587, 586, 586, 585, 584, 583,
    582, 581, 581, 580, 578, 577, 577, 576, 575, 574, 573, 573, 572, 571, 570, 569,
    568, 567, 566, 565, 565, 564, 563, 562, 562, 561, 560, 559, 559, 557, 556, 556,
    555, 554, 553, 553, 552, 551, 550, 550, 549, 548, 547, 546, 545, 545, 544, 543,
    542, 542, 541, 540, 540, 539, 538, 537, 536, 535, 535, 534, 533, 533, 532, 531,
    531, 530, 529, 528, 527, 526, 526, 525, 524, 524, 523, 522, 522, 521, 520, 519,
};

// 100 * sqrt(i) rounded, with entries 13, 35, 55 and 58 one lower, as the
// transition arithmetic was tuned with them.
const std::array<uint16_t, 101> RootTable = {
    0,   100, 141, 173, 200, 224, 245, 265, 283, 300, 316, 332, 346, 360, 374, 387,
    400, 412, 424, 436, 447, 458, 469, 480, 490, 500, 510, 520, 529, 539, 548, 557,
    566, 574, 583, 591, 600, 608, 616, 624, 632, 640, 648, 656, 663, 671, 678, 686,
    693, 700, 707, 714, 721, 728, 735, 741, 748, 755, 761, 768, 775, 781, 787, 794,
    800, 806, 812, 819, 825, 831, 837, 843, 849, 854, 860, 866, 872, 877, 883, 889,
    894, 900, 906, 911, 917, 922, 927, 933, 938, 943, 949, 954, 959, 964, 970, 975,
    980, 985, 990, 995, 1000,
};

namespace {

// The square-root argument of Blend, or a negative value for "return a".
int64_t BlendArgument(uint16_t a, uint16_t b, int32_t c) {
    // A tone that does not change needs no transition: the root table's
    // rounding would otherwise shorten one half period in every element and
    // pull a steady tone about 10 Hz high.
    if (c >= static_cast<int32_t>(a) || a == b) return -1;
    uint32_t q = 0;
    if (b <= 1000) {
        const uint32_t h = static_cast<uint32_t>(b >> 2);
        q = ((h * h) & 0xFFFFu) * 16u;
    } else {
        const uint32_t h = static_cast<uint32_t>(b >> 3);
        q = ((h * h) & 0xFFFFu) * 64u;
    }
    // (b - a) * 4 as a signed 16-bit value.
    const auto step = static_cast<int16_t>(static_cast<uint16_t>((b - a) * 4));
    const int64_t r = static_cast<int64_t>(q) - static_cast<int64_t>(step) * c;
    return r;
}

struct RootPick {
    int index = -1;
    int branch = 0;  // 0: * 2, 1: as is, 2: / 10, 3: / 100
};

RootPick PickRoot(int64_t r) {
    RootPick p;
    if (r >= 1000000) {
        p.index = static_cast<int>(r / 40000);
        p.branch = 0;
    } else if (r >= 10000) {
        p.index = static_cast<int>(r / 10000);
        p.branch = 1;
    } else if (r >= 100) {
        p.index = static_cast<int>(r / 100);
        p.branch = 2;
    } else {
        p.index = static_cast<int>(r);
        p.branch = 3;
    }
    return p;
}

}  // namespace

int BlendRootIndex(uint16_t a, uint16_t b, int32_t c) {
    const int64_t r = BlendArgument(a, b, c);
    if (r < 0) return -1;
    return PickRoot(r).index;
}

uint16_t Blend(uint16_t a, uint16_t b, int32_t c) {
    const int64_t r = BlendArgument(a, b, c);
    if (r < 0) return a;  // no real root: keep the old tone
    const RootPick p = PickRoot(r);
    // Only reachable with a divisor far outside the tone tables.
    if (p.index > 100) return a;
    const int32_t root = RootTable[static_cast<std::size_t>(p.index)];
    int32_t s = 0;
    switch (p.branch) {
        case 0: s = 2 * root; break;
        case 1: s = root; break;
        case 2: s = root / 10; break;
        default: s = root / 100; break;
    }
    return static_cast<uint16_t>((static_cast<int32_t>(b) + s) >> 1);
}

}  // namespace tx
