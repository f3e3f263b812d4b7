"""The package layout as the Python tools and tests see it, written from the
byte tables in package_format.h and independent of the C++ code: the field
scrambling, the descriptor's place and the payload records.
"""
import struct

DESCRIPTOR_SIZE = 404
DESCRIPTOR_VERSION = 6
# What follows the descriptor in the "MYRESOURCE" data.
FILLER = b"1234567890\r\n1234\r\n"
KEY = bytes([0x5C, 0x91, 0x0E, 0x7D, 0x38, 0xC4, 0xA2, 0xE6])


def scramble(data):
    """Positions count from the field's first byte: XOR with KEY[k], rotate
    left by 7 - k, XOR with KEY[7 - k], k being the position modulo 8."""
    out = bytearray()
    for i, b in enumerate(data):
        k, r = i % 8, 7 - i % 8
        b ^= KEY[k]
        b = ((b << r) | (b >> (8 - r))) & 0xFF if r else b
        out.append(b ^ KEY[r])
    return bytes(out)


def unscramble(data):
    out = bytearray()
    for i, b in enumerate(data):
        k, r = i % 8, 7 - i % 8
        b ^= KEY[r]
        b = ((b >> r) | (b << (8 - r))) & 0xFF if r else b
        out.append(b ^ KEY[k])
    return bytes(out)


def descriptor_offset(data):
    """Where the descriptor starts: before a filler, with size 404 and
    version 6."""
    at = data.find(FILLER)
    while at >= 0:
        if (at >= DESCRIPTOR_SIZE and struct.unpack_from("<II", data, at - DESCRIPTOR_SIZE)
                == (DESCRIPTOR_SIZE, DESCRIPTOR_VERSION)):
            return at - DESCRIPTOR_SIZE
        at = data.find(FILLER, at + 1)
    raise AssertionError("no package descriptor found")


def payload_records(data):
    """Offsets of each record's fields, in file order."""
    d = descriptor_offset(data)
    offset, count = struct.unpack_from("<ii", data, d + 8)
    records = []
    for _ in range(count):
        name_length = struct.unpack_from("<i", data, offset)[0]
        tail = offset + 4 + name_length
        zip_length = struct.unpack_from("<i", data, tail + 4)[0]
        records.append({"start": offset, "name_length": name_length, "tail": tail,
                        "zip": tail + 8, "zip_length": zip_length})
        offset = tail + 8 + zip_length
    return records
