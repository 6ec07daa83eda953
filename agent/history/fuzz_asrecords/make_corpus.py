#!/usr/bin/env python3
"""Writes the seed corpus of the accounting and statistics fuzz target: one
message of each kind (byte 0 picks the kind), with groups, 64-bit values,
wrong types and a list longer than 13."""
import os
import struct

def pad4(b):
    return b + b' ' * (-len(b) % 4)

def i(pid, v):
    return struct.pack('<iiii', 3, 16, pid, v)

def s(pid, text):
    b = pad4(text.encode())
    return struct.pack('<iiiii', 4, 20 + len(b), pid, 0, len(text)) + b

def il(pid, vals):
    return struct.pack('<iiii', 5, 16 + 4 * len(vals), pid, len(vals)) + b''.join(struct.pack('<i', v) for v in vals)

def il64(pid, vals):
    return struct.pack('<iiii', 25, 16 + 8 * len(vals), pid, len(vals)) + b''.join(struct.pack('<q', v) for v in vals)

def i64(pid, v):
    return struct.pack('<iiiiq', 23, 24, pid, 0, v)

def bs(pid, data):
    b = data + b'\0' * (-len(data) % 4)
    return struct.pack('<iiii', 9, 16 + len(b), pid, len(data)) + b

def group(pid, params):
    return struct.pack('<iiii', 20, 16, pid, len(params)) + b''.join(params)

def message(command, params):
    head = struct.pack('<iiiiiiiii', 7, 36, 1, command, 1, 1, 0, 0, len(params))
    return head + b''.join(params)

common = [s(2015, 'QM1'), i(31, 910), s(2711, '2026-12-14'), s(2712, '10.00.00'), s(2707, '2026-12-14'),
          s(2708, '10.01.00')]
api = [il(733, list(range(15))), il(735, [3, 4]), il64(748, [1 << 40, 5]), i(754, 1), s(710, 'wrong')]
seeds = {
    'zbi_statistics': (0, message(164, common + api + [i(712, 3), il(714, [1, 2, 3])])),
    'queue_statistics': (1, message(165, common + [i(732, 1), group(8011, [s(2016, 'APP.IN'), il(703, [100, 300]),
                                                                           il(735, [1, 2])])])),
    'channel_statistics': (2, message(166, common + [group(8012, [s(3501, 'TO.QM2'), i64(746, 6000000000),
                                                                  i(728, 5)]),
                                                     group(8012, [s(3501, 'X'), i(746, 5)])])),
    'zbi_accounting': (3, message(167, common + api + [bs(7006, b'\x01' * 30), s(3024, 'app')])),
    'queue_accounting': (4, message(168, common + [group(8010, [s(2016, 'APP.A'), il(737, [5, 7]),
                                                                il(741, [1, 3])])])),
    # Lists given twice, the second shorter: the second replaces the first.
    'list_given_twice': (1, message(165, common + [i(732, 1), group(8011, [s(2016, 'APP.Q'), il(735, [10, 20]),
                                                                           il(735, [3]), il64(748, [1000, 2000]),
                                                                           il64(748, [500]), il(703, [])])])),
}
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
os.makedirs(out, exist_ok=True)
for name, (kind, data) in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes([kind]) + data)
