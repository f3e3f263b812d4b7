"""Edits of a package's resource tree, for the tests and the fuzzer's seeds:
each takes the package's bytes (a bytearray) and changes the structures of
the package resources (type 1024, "MYRESOURCE" and "VSFXOPTIONS") in its
stub copy, in place. The structures are found with pefile, independently of
the C++ reader (package/image_reader.h draws their layout).
"""
import struct

from e2e import import_pefile


def package_resource_places(data):
    """Where the package resources' structures lie in a package's stub copy,
    found with pefile: for each name of type 1024, the file offsets of its
    entry in the type directory, its name string, its language directory and
    its (first) data entry; and the tree's start, the resource section's
    header and data directory 2, for edits that grow the tree."""
    pe = import_pefile().PE(data=bytes(data))
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    section = [s for s in pe.sections if s.VirtualAddress <= directory.VirtualAddress
               < s.VirtualAddress + s.SizeOfRawData][0]
    tree = section.PointerToRawData + directory.VirtualAddress - section.VirtualAddress
    places = {"tree": tree, "tree_size": directory.Size,
              "directory_size_at": directory.get_file_offset() + 4,
              "virtual_size_at": section.get_file_offset() + 8,
              "room": section.SizeOfRawData - directory.Size}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != 1024:
            continue
        for n in t.directory.entries:
            places[str(n.name)] = {
                "entry": n.struct.get_file_offset(),
                "string": tree + (n.struct.Name & 0x7FFFFFFF),
                "languages": n.directory.struct.get_file_offset(),
                "data_entry": n.directory.entries[0].data.struct.get_file_offset()}
    return places


def data_at(name, rva):
    """An edit: the resource's data entry gives `rva` as its data's address."""
    def edit(data):
        struct.pack_into("<I", data, package_resource_places(data)[name]["data_entry"], rva)
    return edit


def data_size(name, size, grow=0):
    """An edit: the resource's data entry gives `size`; the tree and its
    section grow by `grow` bytes of the section's padding (zeros)."""
    def edit(data):
        places = package_resource_places(data)
        assert places["room"] >= grow, "no room past the tree"
        struct.pack_into("<I", data, places[name]["data_entry"] + 4, size)
        for at in (places["directory_size_at"], places["virtual_size_at"]):
            struct.pack_into("<I", data, at, places["tree_size"] + grow)
    return edit


def two_languages(name):
    """An edit: the resource's name entry points at a new language directory,
    written past the tree's end (in the section's padding, which the tree and
    the section then grow over), with two languages, neutral and US English,
    both naming its one data entry."""
    def edit(data):
        places = package_resource_places(data)
        assert places["room"] >= 32, "no room past the tree"
        at, size = places["tree"] + places["tree_size"], places["tree_size"]
        entry = places[name]["data_entry"] - places["tree"]
        data[at:at + 32] = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 2) + struct.pack(
            "<IIII", 0, entry, 1033, entry)
        struct.pack_into("<I", data, places[name]["entry"] + 4, 0x80000000 | size)
        struct.pack_into("<I", data, places["directory_size_at"], size + 32)
        struct.pack_into("<I", data, places["virtual_size_at"], size + 32)
    return edit


def swap_names(data):
    """An edit: the two names' entries change places, out of the loader's order."""
    places = package_resource_places(data)
    a, b = places["MYRESOURCE"]["entry"], places["VSFXOPTIONS"]["entry"]
    data[a:a + 8], data[b:b + 8] = data[b:b + 8], data[a:a + 8]


def lower_case(name):
    def edit(data):
        at = package_resource_places(data)[name]["string"]
        length, = struct.unpack_from("<H", data, at)
        text = name.lower().encode("utf-16-le")
        assert len(text) == 2 * length
        data[at + 2:at + 2 + len(text)] = text
    return edit
