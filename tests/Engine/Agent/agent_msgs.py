#!/usr/bin/env python3
# Packs the game server's agent messages from their wire tables alone, with struct: a u16 id,
# then the fields little-endian without padding (I: u32, H: u16, B: byte, f: f32, ff: vec2).
#
#   agent_msgs.py                 prints "name hex" per message of the scenario the wire test
#                                 feeds through a game connection
#   agent_msgs.py --corpus DIR    writes the agent message fuzz target's seeds into DIR: items
#                                 {selector byte, fields} (selector = id - 0x1e) and frames
#                                 {0xF0 + n, ms / 4}
import os
import struct
import sys

LAYOUTS = {
    0x1E: "I",          # time step: elapsed ms
    0x1F: "I",          # time set: time
    0x20: "IIBBffHffBffIIIIIIIffffHIffH",  # add: 23 fields
    0x21: "I",
    0x22: "II",
    0x23: "II",
    0x24: "II",
    0x25: "IffB",
    0x26: "IB",
    0x27: "If",
    0x28: "I",
    0x29: "IffHH",
    0x2A: "IffHHI",
    0x2B: "IfB",
    0x2C: "IffH",
    0x2D: "I",
    0x2E: "Iff",        # target angle and rate: u32 holding the floats' bits, the same bytes
    0x2F: "II",
}
assert struct.calcsize("<" + LAYOUTS[0x20]) == 97


def bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def fields(msg_id, *values):
    return struct.pack("<" + LAYOUTS[msg_id], *values)


def message(msg_id, *values):
    return struct.pack("<H", msg_id) + fields(msg_id, *values)


def add(agent, x, y, plane=0, moving=None, kind=1, class_value=3):
    # moving: (point time, stop time, velocity, target) or None
    point_time, stop, vel, target = moving or (0, 0, (0.0, 0.0), (float("inf"), float("inf")))
    return (0x20, agent, class_value, kind, 1, x, y, plane, 1.0, 0.0, 1, 100.0, 1.0, bits(20.0), 7, bits(10.0),
            stop, 0, point_time, 0, vel[0], vel[1], target[0], target[1], 0, 0, target[0], target[1], 0)


def scenario():
    # The wire test checks the state these leave in both worlds.
    yield "time_set", (0x1F, 1000)
    yield "add_standing", add(5, 100.0, 200.0)
    yield "add_moving", add(6, 1000.0, 1000.0, moving=(1000, 1000 + 20000, (50.0, 0.0), (2000.0, 1000.0)))
    yield "time_step", (0x1E, 100)
    yield "class", (0x24, 5, 77)
    yield "direction", (0x25, 5, 0.0, 1.0, 1)
    yield "flags", (0x26, 5, 0x5)
    yield "max_speed", (0x27, 6, 80.0)
    yield "speed", (0x2B, 5, 0.5, 1)
    yield "move_to", (0x29, 5, 300.0, 200.0, 0, 0)
    yield "move_to_agent", (0x2A, 6, 3000.0, 1000.0, 2, 0, 5)
    yield "teleport", (0x2C, 5, 500.0, 500.0, 1)
    yield "rotate", (0x2E, 5, 1.0, 2.0)
    yield "stop_rotation", (0x2D, 5)
    yield "team", (0x2F, 5, 9)
    yield "stop", (0x28, 6)
    yield "event", (0x22, 5, 0x1234)
    # plane 1 and no velocity: the check value is the XOR of the two equal coordinates' bits and 1
    yield "sync_check", (0x23, 5, bits(500.0) ^ bits(500.0) ^ 1)
    yield "remove", (0x21, 6)


def fuzz_item(values):
    msg_id = values[0]
    return bytes([msg_id - 0x1E]) + fields(msg_id, *values[1:])


def frame(ms):
    return bytes([0xF0, ms // 4])


def corpus():
    seeds = {}
    wire = b"".join(fuzz_item(v) for _, v in scenario())
    seeds["scenario"] = wire
    moves = [fuzz_item((0x1F, 0)), fuzz_item(add(1, 1000.0, 1000.0)), fuzz_item(add(2, 1500.0, 1000.0))]
    for step in range(40):
        moves.append(fuzz_item((0x29, 1 + step % 2, 1000.0 + 37.0 * step, 1000.0 + 11.0 * step, 0, 0)))
        moves.append(frame(16))
        moves.append(fuzz_item((0x1E, 50 + step * 7 % 90)))
        moves.append(frame(16))
    moves.append(frame(1000))
    moves.append(frame(1000))
    moves.append(fuzz_item((0x1F, 300)))
    moves.append(frame(16))
    seeds["moves"] = b"".join(moves)
    control = [fuzz_item((0x1F, 5000)), fuzz_item(add(1, 1000.0, 1000.0)),
               fuzz_item((0x29, 1, 3000.0, 1000.0, 0, 0)), fuzz_item((0x1F, 300)), fuzz_item((0x28, 1)), frame(16),
               fuzz_item((0x2E, 1, float("inf"), 3.0)), fuzz_item((0x22, 0, 0)), fuzz_item((0x1F, 10)), frame(16)]
    seeds["clock_back"] = b"".join(control)
    return seeds


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--corpus":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, data in corpus().items():
            with open(os.path.join(sys.argv[2], name), "wb") as out:
                out.write(data)
        return
    for name, values in scenario():
        print(name, message(values[0], *values[1:]).hex())


main()
