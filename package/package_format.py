"""The package layout as the Python tools and tests see it, written from the
byte tables in package_format.h and independent of the C++ code: the field
scrambling, the descriptor's place, the options record and the payload
records.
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


# The options record: tag, size, version, flags, wait mode, reserved.
OPTIONS = struct.Struct("<8sIIII8s")
OPTIONS_TAG = b"VSFXOPTS"
OPTIONS_VERSION = 1
OPTION_NO_SMS, OPTION_PASS_ARGS_LAST, OPTION_REMOVE_LEFTOVERS = 1, 2, 4
WAIT_SETUP, WAIT_TREE = 0, 1


def blank_options():
    """The options record of a bare stub: every option off."""
    return OPTIONS.pack(OPTIONS_TAG, OPTIONS.size, 0, 0, 0, bytes(8))


def options_offset(data):
    """Where the options record starts (its tag, followed by its size and a
    version of 0 or 1), or None when the image carries none."""
    at = data.find(OPTIONS_TAG)
    while at >= 0:
        if at + OPTIONS.size <= len(data):
            tag, size, version, _, _, _ = OPTIONS.unpack_from(data, at)
            if size == OPTIONS.size and version in (0, OPTIONS_VERSION):
                return at
        at = data.find(OPTIONS_TAG, at + 1)
    return None


def read_options(data):
    """The options record as a dict ("version", "flags", "wait"), or None."""
    at = options_offset(data)
    if at is None:
        return None
    _, _, version, flags, wait, _ = OPTIONS.unpack_from(data, at)
    return {"at": at, "version": version, "flags": flags, "wait": wait}


# The descriptor's numbers (signed 32-bit, little-endian) and scrambled
# texts: name, offset and width.
DESCRIPTOR_NUMBERS = [("record_size", 0), ("version", 4), ("payload_offset", 8),
                      ("file_count", 12), ("package_size", 16), ("total_blocks", 20)]
DESCRIPTOR_TEXTS = [("password", 28, 40), ("setup", 68, 128), ("product", 196, 80),
                    ("prefix", 276, 128)]
NUMBER_AT = dict(DESCRIPTOR_NUMBERS)

# A record: its name length (signed 32-bit), the scrambled name, then the
# tail: MS-DOS date and time words and the image's length (signed 32-bit),
# followed by the ZIP image.
RECORD_NAME_AT = 4
TAIL = struct.Struct("<HHi")
TAIL_ZIP_LENGTH_AT = 4
# The stub copies an image in blocks of this size; the descriptor counts them.
BLOCK_SIZE = 8192


def blocks_for(zip_length):
    """The copy blocks of an image of zip_length bytes."""
    return -(-zip_length // BLOCK_SIZE)


def set_descriptor_number(data, at, name, value):
    """Writes the descriptor number `name` of the descriptor at `at` into the
    bytearray data."""
    struct.pack_into("<i", data, at + NUMBER_AT[name], value)


def pack_record(name, date, time, image):
    """A whole record for the raw (unscrambled) name bytes."""
    return struct.pack("<i", len(name)) + scramble(name) + TAIL.pack(date, time, len(image)) + image


def read_descriptor(data, at):
    """The descriptor at `at` as a dict: its numbers, and its texts as the
    unscrambled bytes before the terminator."""
    fields = {name: struct.unpack_from("<i", data, at + offset)[0]
              for name, offset in DESCRIPTOR_NUMBERS}
    for name, offset, width in DESCRIPTOR_TEXTS:
        raw = unscramble(data[at + offset:at + offset + width])
        fields[name] = raw[:raw.index(0)] if 0 in raw else raw
    return fields


def dos_date_time(date, time):
    """The MS-DOS date and time words as (year, month, day, hour, minute,
    second), fields as they stand."""
    return ((date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
            (time & 31) * 2)


def payload_records(data, at=None):
    """Each record's offsets and fields, in file order: "start", "name_at",
    "tail" (the date and time), "zip_length_at", "zip" and "zip_length", the
    unscrambled "name" bytes and the "date" and "time" words. `at` is the
    descriptor's offset, found when not given."""
    d = descriptor_offset(data) if at is None else at
    offset = struct.unpack_from("<i", data, d + NUMBER_AT["payload_offset"])[0]
    count = struct.unpack_from("<i", data, d + NUMBER_AT["file_count"])[0]
    records = []
    for _ in range(count):
        name_length = struct.unpack_from("<i", data, offset)[0]
        name_at = offset + RECORD_NAME_AT
        tail = name_at + name_length
        date, time, zip_length = TAIL.unpack_from(data, tail)
        records.append({"start": offset, "name_length": name_length, "name_at": name_at,
                        "name": unscramble(data[name_at:tail]), "tail": tail,
                        "date": date, "time": time, "zip_length_at": tail + TAIL_ZIP_LENGTH_AT,
                        "zip": tail + TAIL.size, "zip_length": zip_length})
        offset = tail + TAIL.size + zip_length
    return records
