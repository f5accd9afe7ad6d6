#!/usr/bin/env python3
# Writes the fuzzers' starting inputs: one small valid file of each kind, so
# that a short run begins past the signature checks. Run from tests/fuzz/seeds.
import struct

TAG = b"[VEXA-LUMO]"


def cell(note, instrument, effect, parameter):
    return bytes([note, instrument, effect, parameter])


# Two 4-channel patterns with a few cells.
patterns = bytearray(4 * 2 * 256)
patterns[0:4] = cell(0x41, 1, 0xC, 0x20)
patterns[16 * 5 + 8:16 * 5 + 12] = cell(0x25, 2, 0xF, 0x01)

# Current variant: 4 channels, 2 patterns, length 3, 5 instruments, restart 1.
area = bytearray(276 + 64 * 5)
area[0:9] = b"SEED SONG"
area[20:23] = bytes([0, 1, 0])
for k in range(1, 6):
    area[296 + 64 * (k - 1)] = 2
    area[296 + 64 * (k - 1) + 1] = 0x21
body = bytes(area) + bytes(patterns) + TAG
header = b"QVRXAN NC 03 00 01 02 05 01 428F %08X" % len(body) + b" " * 8 + b"\x1a"
assert len(header) == 50
open("song_load/current.qvr", "wb").write(header + body)

# Older variant: 4 channels, 2 patterns, length 2, restart 0.
old = bytearray(b"QVRXA ") + b"OLD SONG".ljust(20, b"\0") + b" 03 01 02 00" + b" 00000000  \x1a"
assert len(old) == 50
old += struct.pack("<H", 17039) + bytes([2])
header_area = bytearray(4352)
header_area[0:2] = bytes([0, 1])
old += header_area + bytes(patterns)
open("song_load/older.qvr", "wb").write(bytes(old))

open("track_load/track.trk", "wb").write(b"QVRX" + b" " * 46 + bytes(patterns[:256]) + TAG)


def module(signature, channels, count, orders):
    b = bytearray(1084 + count * channels * 256)
    b[0:8] = b"SEED MOD"
    for i in range(31):
        b[20 + 30 * i:26 + 30 * i] = b"SMP%02d " % i
    b[950] = len(orders)
    for i, o in enumerate(orders):
        b[952 + i] = o
    b[1080:1084] = signature
    for p in range(count):
        for r in range(0, 64, 4):
            at = 1084 + ((p * 64 + r) * channels + (r // 4) % channels) * 4
            period = [428, 254, 302, 113, 856][r % 5]
            sample = r % 31 + 1
            effect = (r // 4) % 16
            b[at:at + 4] = bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                                  ((sample & 0xF) << 4) | effect, r * 3 & 0xFF])
    return bytes(b)


open("mod_import/mk.mod", "wb").write(module(b"M.K.", 4, 2, [0, 1, 1, 0]))
open("mod_import/8chn.mod", "wb").write(module(b"8CHN", 8, 1, [0, 40]))
open("mod_import/10ch.mod", "wb").write(module(b"10CH", 10, 1, [0]))
open("mod_import/flt8.mod", "wb").write(module(b"FLT8", 8, 1, [0]))


# The engine: seven settings bytes (tracks - 1, last position, restart
# position, start position, timer divisor low and high, initial speed), then
# the song image itself: the header area, then the patterns.
def engine_song(channels, last, restart, divisor, speed, cells):
    header = bytearray(16660)
    header[0:11] = b"ENGINE SEED"
    header[20:24] = bytes([0, 1, 0, 1])
    for k in range(1, 4):
        voice = 296 + 64 * (k - 1)
        header[voice] = 2
        header[voice + 1:voice + 13] = bytes([0x21 + k, 0x10, 0xF2, 0x74, 0x06, 0x01, 0x21, 0x00, 0xF3, 0x75, 0, 0])
    store = bytearray(2 * channels * 256)
    for (pattern, row, track, cell_bytes) in cells:
        at = pattern * channels * 256 + row * channels * 4 + track * 4
        store[at:at + 4] = cell_bytes
    settings = bytes([channels - 1, last, restart, 0, divisor & 0xFF, divisor >> 8, speed])
    return settings + bytes(header) + bytes(store)


# Every effect once, across three tracks and two patterns, ending in a jump.
effect_cells = []
for n, effect in enumerate([0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0xA, 0xB, 0xF, 0xF, 0xF]):
    parameter = [0x37, 0x10, 0x08, 0x05, 0x05, 0x20, 0x03, 0x03, 0x02, 0x01, 0x00][n]
    effect_cells.append((n % 2, 4 * n, n % 3, cell(0x31 + n, 1 + n % 3, effect, parameter)))
effect_cells.append((1, 60, 0, cell(0x45, 2, 0xC, 0x00)))
open("engine/effects.bin", "wb").write(engine_song(3, 3, 1, 17039, 6, effect_cells))
# The same looping position 1, as PATTERN plays it: the jump leaves it.
looped = bytearray(engine_song(3, 3, 1, 17039, 6, effect_cells))
looped[0] |= 0x80
looped[3] = 1
open("engine/loop.bin", "wb").write(bytes(looped))
# One track at a fast tick rate, for the speaker's single voice.
speaker_cells = [(0, r, 0, cell(0x21 + r % 12, 0, 0x0, 0x47 if r % 2 else 0)) for r in range(0, 64, 2)]
open("engine/speaker.bin", "wb").write(engine_song(1, 1, 0, 4000, 3, speaker_cells))

# The register stream reader: writes before the first sample and between
# them, a lead-in comment, CRLF lines and a run past one render block.
open("register_stream/stream.txt", "w").write(
    "# lead-in: 64 samples\n"
    "w 20 01\nw 40 10\nw 60 F0\nw 80 77\nw A0 98\nw 23 01\nw 63 F0\nw 83 77\n"
    "w B0 31\ns 600\nw B0 11\ns 500\n")
open("register_stream/crlf.txt", "wb").write(b"w bd 3f\r\nw 01 20 # wave select\r\n\r\ns\t1100\r\nw b0 00\r\ns 4\r\n")

# Register files: a VGM of one write and a wait, a DRO 2.0 of one write, and
# bytes that read as a log (a loop byte, then gap/register/value triples).
vgm = bytearray(0x80)
struct.pack_into("<4sIIxxxx", vgm, 0, b"Vgm ", 0, 0x151)
struct.pack_into("<I", vgm, 0x34, 0x80 - 0x34)
struct.pack_into("<I", vgm, 0x50, 3579545)
vgm += bytes([0x5A, 0x20, 0x01, 0x61, 0x10, 0x27, 0x66])
struct.pack_into("<I", vgm, 0x04, len(vgm) - 4)
open("register_file/one_write.vgm", "wb").write(bytes(vgm))
dro = b"DBRAWOPL" + bytes([2, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 2, 1, 0x20, 0, 0x01, 1, 9])
open("register_file/one_write.dro", "wb").write(dro)
open("register_file/log.bin", "wb").write(bytes([3, 10, 0x20, 0x01, 200, 0xB0, 0x32, 1, 0xA0, 0x44, 255, 0xB0, 0x12]))
