#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_pcf: byte 0 picks encoding and CCSID
(0 native/819, 1 big-endian/500), the rest is PCF message data."""
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
os.makedirs(out, exist_ok=True)


def msg(big, params, count=None, command=13, type_=2):
    e = ">" if big else "<"
    i = lambda *v: struct.pack(e + "%di" % len(v), *v)
    n = len(params) if count is None else count
    body = b"".join(p(i, e) for p in params)
    return i(type_, 36, 1, command, 1, 1, 0, 0, n) + body


def pad(b):
    return b + b" " * (-len(b) % 4)


def Int(pid, v):
    return lambda i, e: i(3, 16, pid, v)


def Str(pid, text, ccsid=0):
    t = pad(text)
    return lambda i, e: i(4, 20 + len(t), pid, ccsid, len(text)) + t


def IntList(pid, vals):
    return lambda i, e: i(5, 16 + 4 * len(vals), pid, len(vals), *vals)


def StrList(pid, items, width):
    return lambda i, e: i(6, 24 + width * len(items), pid, 0, len(items), width) + b"".join(
        x.ljust(width) for x in items)


def Bytes(pid, b):
    t = pad(b)
    return lambda i, e: i(9, 16 + len(t), pid, len(b)) + t


def Group(pid, count):
    return lambda i, e: i(20, 16, pid, count)


def Int64(pid, v):
    return lambda i, e: i(23, 24, pid, 0) + struct.pack(e + "q", v)


def Int64List(pid, vals):
    return lambda i, e: i(25, 16 + 8 * len(vals), pid, len(vals)) + struct.pack(e + "%dq" % len(vals), *vals)


EBC_QUEUE = "QUEUE.ONE".encode("cp500")
seeds = {
    "header_only": (0, msg(False, [])),
    "inquire_queue_reply": (0, msg(False, [Str(2016, b"Q1"), Int(20, 1), Int(3, 5), IntList(1002, [1, 2, 3])])),
    "every_type": (0, msg(False, [Str(2016, b"Q"), StrList(2011, [b"A", b"BB"], 4), Bytes(7001, b"\x01\x02\x03"),
                                  Int64(703, 2**40), Int64List(704, [-1, 7]), Str(2013, b"\xc1", -1000)])),
    "nested_groups": (0, msg(False, [Group(8001, 2), Group(8002, 1), Str(2016, b"IN"), Int(1, 2), Str(2016, b"OUT")],
                             count=2, command=41)),
    "big_endian_ebcdic": (1, msg(True, [Str(2016, EBC_QUEUE), Int(20, 1), Group(8001, 1), Int64(703, -5),
                                        StrList(2011, ["Q1".encode("cp500")], 4)])),
    "escape_reply": (0, msg(False, [Str(3014, b"PING QMGR")], command=38)),
    "channel_status": (1, msg(True, [Bytes(3501, b"CHL.A   "), Int(1527, 3)], command=42)),
    "count_past_data": (0, msg(False, [Int(1, 1)], count=1000)),
    "group_count_huge": (1, msg(True, [Group(1, 0x7FFFFFFF), Int(1, 1)])),
    "string_length_past_structure": (0, msg(False, [lambda i, e: i(4, 24, 1, 0, 99) + b"ABCD"])),
    "truncated": (1, msg(True, [Int(1, 1)])[:44]),
    "list_count_negative": (0, msg(False, [lambda i, e: i(5, 16, 1, -3)])),
    # Lengths that lie: below the type's minimum, not a whole word, past the data.
    "struc_length_below_minimum": (0, msg(False, [lambda i, e: i(4, 16, 2016, 0, 0), Int(1, 1)])),
    "struc_length_not_a_word": (1, msg(True, [lambda i, e: i(3, 18, 1, 7) + b"  ", Int(2, 2)])),
    "struc_length_past_data": (0, msg(False, [lambda i, e: i(3, 4096, 1, 7)])),
    "string_length_negative": (1, msg(True, [lambda i, e: i(4, 24, 2016, 0, -4) + b"ABCD"])),
    # Counts whose product with the item size wraps in 32 bits.
    "list_count_wraps": (0, msg(False, [lambda i, e: i(5, 20, 1, 0x40000001, 9)])),
    "int64_list_count_wraps": (1, msg(True, [lambda i, e: i(25, 24, 1, 0x20000001) + struct.pack(e + "q", 9)])),
    "string_list_count_wraps": (0, msg(False, [lambda i, e: i(6, 28, 2011, 0, 0x10000, 0x10000) + b"ABCD"])),
    # A nested group claiming more than its parent holds, a group header of
    # the wrong length, and a type nobody knows between known ones.
    "nested_group_past_parent": (0, msg(False, [Group(8001, 1), Group(8002, 50), Int(1, 1), Int(2, 2)], count=1,
                                        command=41)),
    "group_header_too_long": (1, msg(True, [lambda i, e: i(20, 20, 8001, 1, 0), Int(1, 1)])),
    "unknown_type_between": (0, msg(False, [Int(1, 1), lambda i, e: i(99, 20, 5, 1, 2), Str(2016, b"AFTER")])),
}
for name, (mode, data) in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([mode]) + data)
