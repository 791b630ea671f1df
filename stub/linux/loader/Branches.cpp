// The packer's branch filters undone. Both work on positions counted from the start of the program,
// as the packer's did, and leave alone what they did not change.
#include "stub/linux/loader/Branches.h"

namespace loader {

namespace {

u32 Load32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

void Store32(u8* p, u32 value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(value >> (8 * i));
}

// The last byte of a near operand: its sign.
bool IsSignByte(u8 byte) { return byte == 0 || byte == 0xff; }

}  // namespace

void UndoX86Branches(u8* data, usize size) {
    // What the filter decided at the opcode bytes (E8, E9) it looked at in the three places before
    // the current one and did not convert: bit 1 for one place back, bit 2 for two, bit 3 for three,
    // and bit 5 or 6 when the one one or two places back ended its operand with a sign byte. Shifted
    // along as the position moves; a converted operand starts it afresh.
    unsigned recent = 0;
    usize last = 0;
    for (usize i = 0; size >= 5 && i <= size - 5;) {
        if ((data[i] & 0xfe) != 0xe8) {
            ++i;
            continue;
        }
        // Bits 3 and 7 would have moved out of the window: dropped before each step.
        for (usize step = i - last; step > 0 && recent != 0; --step) recent = (recent & 0x77) << 1;
        last = i;
        const unsigned before = recent >> 1;
        // Converted: an operand that ends in a sign byte, behind at most one opcode byte that was left
        // alone and whose own operand did not end in one.
        if (!IsSignByte(data[i + 4]) || !(before == 0 || before == 1 || before == 2 || before == 4)) {
            recent |= IsSignByte(data[i + 4]) ? 0x11 : 0x01;
            ++i;
            continue;
        }
        const u32 here = static_cast<u32>(i + 5);   // where the instruction ends: what it is relative to
        u32 target = Load32(data + i + 1) - here;
        if (before != 0) {
            // The byte of this operand that ends the earlier opcode's operand (not a sign byte, or
            // that one would have been converted or would block this one). Where the absolute
            // address made it a sign byte the filter had flipped the bits below it, so that the
            // earlier opcode reads the same after filtering; undone here. Flipped back, that byte
            // is the earlier one's again, so once is enough.
            const unsigned bits = before == 4 ? 8 : before == 2 ? 16 : 24;   // three, two or one place back
            if (IsSignByte(static_cast<u8>(target >> (bits - 8)))) target = (target ^ ((1u << bits) - 1)) - here;
        }
        // 25 bits and their sign: the filter keeps only near ones.
        Store32(data + i + 1, (target & 0x00ffffff) | ((target >> 24) & 1 ? 0xff000000 : 0));
        i += 5;
        recent = 0;
    }
}

void UndoArm64Branches(u8* data, usize size) {
    for (usize i = 0; size >= 4 && i <= size - 4; i += 4) {
        u32 word = Load32(data + i);
        const u32 position = static_cast<u32>(i);
        if ((word >> 26) == 0x25) {
            // BL: a 26-bit offset in instructions.
            word = 0x94000000 | ((word - (position >> 2)) & 0x03ffffff);
        } else if ((word & 0x9f000000) == 0x90000000) {
            // ADRP: a 21-bit offset in 4 KiB pages, its low two bits apart from the rest. The filter
            // converted those within 2^17 pages either way and kept 18 bits of the result; others
            // are as they were.
            const u32 pages = ((word >> 29) & 3) | ((word >> 3) & 0x001ffffc);
            if (((pages + 0x00020000) & 0x001c0000) != 0) continue;
            const u32 target = pages - (position >> 12);
            word = (word & 0x9000001f) | (target & 3) << 29 | (target & 0x0003fffc) << 3 |
                   ((0u - (target & 0x00020000)) & 0x00e00000);
        } else {
            continue;
        }
        Store32(data + i, word);
    }
}

}  // namespace loader
