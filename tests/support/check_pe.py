#!/usr/bin/python3
"""The PE files the build and ybsetup write, read by an outside reader
(Debian's python3-pefile) instead of the project's own, so that a
misunderstanding of the format that the writer and its tests share shows.

    check_pe.py stub STUB.exe...
    check_pe.py setup --stub STUB.exe --game GAME_DIR [--payloads DIR] SETUP.exe...

Every file: a 32-bit Windows program that pefile reads without a warning
(its hint at a very large section aside);
sections in order, aligned and inside the file, the file ending with the
last one (or with the certificate table behind it); SizeOfImage the aligned
end of the last section; the checksum pefile computes; every relocation
inside a section that keeps its place and patching an address inside the
image; a resource tree in the order the loader searches it (named entries
first by code units, then numbers ascending), three levels deep, each
resource's bytes inside .rsrc and shared with no other.

stub: the updater's stub carries TFORM1 and MAINICON and no payload, and
its relocations patch nothing at or behind .rsrc (which ybsetup moves).

setup: SETUP.exe made from STUB.exe: its sections the stub's, byte for byte,
with .reloc in the old place of .rsrc and .rsrc last; the same headers but
for what a new resource section changes; the same relocations; the stub's
resources unchanged, and besides them exactly the payloads SCR2, EXE and
CFG, each the bytes of DIR/NAME.yb when DIR is given, with its unpacked
length the game file's size, and NAME.SHA256 the game file's SHA-256.

One line per fault found, on stdout; exit 1 if there was one, 2 when the
checker itself cannot run."""

import argparse
import hashlib
import os
import sys

try:
    import pefile
except ImportError:
    print("check_pe.py: python3-pefile is not installed for /usr/bin/python3 (scripts/bootstrap installs it)")
    sys.exit(2)

# The game files each payload is made from, and the resources that carry them.
PAYLOADS = (("SCR2", "md_scr2.mbl"), ("EXE", "KALDRA_NIMWEN.EXE"), ("CFG", "_config.med"))
DIGEST_SUFFIX = ".SHA256"
RT_ICON, RT_RCDATA, RT_GROUP_ICON = 3, 10, 14
STUB_RESOURCES = ((RT_RCDATA, "TFORM1"), (RT_GROUP_ICON, "MAINICON"))
RESOURCE_DIRECTORY, CERTIFICATE_DIRECTORY, RELOCATION_DIRECTORY = 2, 4, 5
IMAGE_REL_BASED_ABSOLUTE, IMAGE_REL_BASED_HIGHLOW = 0, 3
# The optional header's fields that a new resource section changes.
CHANGED_BY_RESOURCES = {"SizeOfInitializedData", "SizeOfImage", "CheckSum"}


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def name_of(section):
    return section.Name.rstrip(b"\0").decode("latin-1")


def span_of(section):
    """The bytes a section takes in memory, as the loader maps it."""
    return section.Misc_VirtualSize or section.SizeOfRawData


class Image:
    """One PE file as pefile reads it, with the faults found in it."""

    def __init__(self, path):
        self.path = path
        self.faults = []
        # Mapped, not read: a SETUP.exe at the size limit has some 790 MiB.
        self.size = os.path.getsize(path)
        try:
            # The headers first, then the directories: a full load at once
            # would also count every byte value of the file, for a hint.
            self.pe = pefile.PE(path, fast_load=True)
            self.pe.full_load()
        except pefile.PEFormatError as e:
            self.pe = None
            self.fault(f"pefile cannot read it: {e}")
            return
        for warning in self.pe.get_warnings():
            # A hint at a crafted file, not a fault: SETUP.exe at the size
            # limit has a .rsrc of some 790 MiB, and the section checks below
            # hold it to the file and the image.
            if "VirtualSize is extremely large" not in warning:
                self.fault(f"pefile warns: {warning}")
        self.optional = self.pe.OPTIONAL_HEADER
        self.sections = list(self.pe.sections)
        self.resources = []  # (type, name, language, rva, size), in tree order
        self.relocations = []  # (rva, type), in directory order

    def fault(self, text):
        self.faults.append(f"{self.path}: {text}")

    def directory(self, index):
        entry = self.optional.DATA_DIRECTORY[index]
        return entry.VirtualAddress, entry.Size

    def section_at(self, rva, size=1):
        for s in self.sections:
            if s.VirtualAddress <= rva and rva + size <= s.VirtualAddress + span_of(s):
                return s
        return None

    #--- Headers and sections

    def check_layout(self):
        pe, o = self.pe, self.optional
        if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]:
            self.fault(f"Machine {pe.FILE_HEADER.Machine:#x}, not i386")
        if o.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
            self.fault(f"optional header Magic {o.Magic:#x}, not PE32")
        if not self.sections:
            self.fault("no sections")
            return
        file_alignment, section_alignment = o.FileAlignment, o.SectionAlignment
        raw_end = o.SizeOfHeaders
        memory_end = align(o.SizeOfHeaders, section_alignment)
        for s in self.sections:
            name = name_of(s)
            if s.VirtualAddress % section_alignment or s.VirtualAddress < memory_end:
                self.fault(f"section {name} at {s.VirtualAddress:#x}: not aligned, or before the end "
                           f"{memory_end:#x} of the one in front")
            memory_end = s.VirtualAddress + align(span_of(s), section_alignment)
            if s.SizeOfRawData == 0:
                continue
            if s.PointerToRawData % file_alignment or s.SizeOfRawData % file_alignment:
                self.fault(f"section {name}: raw data {s.PointerToRawData:#x}+{s.SizeOfRawData:#x} "
                           f"not aligned to {file_alignment:#x}")
            if s.PointerToRawData < raw_end:
                self.fault(f"section {name}: raw data at {s.PointerToRawData:#x} overlaps what comes before "
                           f"(up to {raw_end:#x})")
            raw_end = s.PointerToRawData + s.SizeOfRawData
            if raw_end > self.size:
                self.fault(f"section {name}: raw data up to {raw_end:#x}, past the end of the file ({self.size:#x})")
        last = self.sections[-1]
        image_end = align(last.VirtualAddress + span_of(last), section_alignment)
        if o.SizeOfImage != image_end:
            self.fault(f"SizeOfImage {o.SizeOfImage:#x}, the last section {name_of(last)} ends at {image_end:#x}")
        # Behind the last section: nothing, or the certificate table alone.
        certificates, certificates_size = self.directory(CERTIFICATE_DIRECTORY)
        if certificates_size == 0:
            if self.size != raw_end:
                self.fault(f"{self.size - raw_end} bytes follow the last section's data")
        elif certificates < raw_end or certificates % 8 or certificates + certificates_size != self.size:
            self.fault(f"the certificate table {certificates:#x}+{certificates_size:#x} is not all that follows "
                       f"the last section's data at {raw_end:#x} (the file has {self.size:#x} bytes)")

    def check_checksum(self):
        # Last: pefile computes it on a copy of the whole file that it keeps.
        checksum = self.pe.generate_checksum()
        if self.optional.CheckSum != checksum:
            self.fault(f"CheckSum {self.optional.CheckSum:#x}, pefile computes {checksum:#x}")

    #--- Relocations

    def check_relocations(self):
        rva, size = self.directory(RELOCATION_DIRECTORY)
        if size == 0:
            return
        holder = self.section_at(rva, size)
        if holder is None or name_of(holder) != ".reloc":
            self.fault(f"the relocation directory {rva:#x}+{size:#x} is not inside .reloc")
        image_base, image_end = self.optional.ImageBase, self.optional.ImageBase + self.optional.SizeOfImage
        for block in getattr(self.pe, "DIRECTORY_ENTRY_BASERELOC", []):
            page = block.struct.VirtualAddress
            section = self.section_at(page)
            for entry in block.entries:
                self.relocations.append((entry.rva, entry.type))
                if entry.type == IMAGE_REL_BASED_ABSOLUTE:
                    continue  # padding
                if entry.type != IMAGE_REL_BASED_HIGHLOW:
                    self.fault(f"relocation at {entry.rva:#x} of type {entry.type}, not HIGHLOW")
                    continue
                if section is None or self.section_at(entry.rva, 4) is not section:
                    self.fault(f"relocation at {entry.rva:#x} outside the section of its page {page:#x}")
                    continue
                if name_of(section) in (".rsrc", ".reloc"):
                    self.fault(f"relocation at {entry.rva:#x} patches {name_of(section)}")
                    continue
                if entry.rva + 4 <= section.VirtualAddress + section.SizeOfRawData:
                    target = self.pe.get_dword_at_rva(entry.rva)
                    if not image_base <= target <= image_end:
                        self.fault(f"relocation at {entry.rva:#x} patches {target:#x}, which is outside the image "
                                   f"{image_base:#x}..{image_end:#x}")

    #--- Resources

    def check_resources(self):
        rva, size = self.directory(RESOURCE_DIRECTORY)
        rsrc = self.section_at(rva)
        if size == 0 or rsrc is None or name_of(rsrc) != ".rsrc" or rsrc.VirtualAddress != rva:
            self.fault(f"the resource directory {rva:#x}+{size:#x} does not start .rsrc")
            return
        if size > span_of(rsrc):
            self.fault(f"the resource directory of {size:#x} bytes is larger than .rsrc ({span_of(rsrc):#x})")
        root = getattr(self.pe, "DIRECTORY_ENTRY_RESOURCE", None)
        if root is None:
            self.fault("pefile finds no resource tree")
            return
        taken = []
        self.walk(root, [], rsrc, taken)
        taken.sort()
        for (a, a_end, a_name), (b, _, b_name) in zip(taken, taken[1:]):
            if b < a_end:
                self.fault(f"resources {a_name} and {b_name} share bytes at {b:#x}")

    def walk(self, directory, path, rsrc, taken):
        where = "/".join(str(p) for p in path) or "the root"
        named = [e for e in directory.entries if e.name is not None]
        if directory.struct.NumberOfNamedEntries != len(named) or \
                directory.struct.NumberOfIdEntries != len(directory.entries) - len(named):
            self.fault(f"resource directory {where}: counts {directory.struct.NumberOfNamedEntries} named and "
                       f"{directory.struct.NumberOfIdEntries} numbered do not match its entries")
        keys = [(0, e.name.decode("utf-8")) if e.name is not None else (1, e.id) for e in directory.entries]
        if keys != sorted(keys) or len(set(keys)) != len(keys):
            self.fault(f"resource directory {where}: entries out of the loader's order: {[k for _, k in keys]}")
        for entry, (_, key) in zip(directory.entries, keys):
            here = path + [key]
            if len(path) < 2:
                if not hasattr(entry, "directory"):
                    self.fault(f"resource {'/'.join(map(str, here))} ends above the language level")
                    continue
                self.walk(entry.directory, here, rsrc, taken)
                continue
            if hasattr(entry, "directory") or entry.name is not None:
                self.fault(f"resource {'/'.join(map(str, here))}: a language level that is not a number")
                continue
            data = entry.data.struct
            label = "/".join(map(str, path))
            if not (rsrc.VirtualAddress <= data.OffsetToData and
                    data.OffsetToData + data.Size <= rsrc.VirtualAddress + rsrc.SizeOfRawData):
                self.fault(f"resource {label}: data {data.OffsetToData:#x}+{data.Size:#x} outside .rsrc's data")
                continue
            taken.append((data.OffsetToData, data.OffsetToData + data.Size, label))
            self.resources.append((path[0], path[1], key, data.OffsetToData, data.Size))

    def check(self):
        if self.pe is not None:
            self.check_layout()
            self.check_relocations()
            self.check_resources()
        return self

    def bytes_of(self, resource):
        return self.pe.get_data(resource[3], resource[4])

    def find(self, type_id, name):
        """The bytes of each resource of `type_id` and `name`, in any language."""
        return [self.bytes_of(r) for r in self.resources if r[0] == type_id and r[1] == name]


def check_stub(stub):
    for type_id, name in STUB_RESOURCES:
        if not stub.find(type_id, name):
            stub.fault(f"no resource {type_id}/{name}")
    for name, _ in PAYLOADS:
        for resource in (name, name + DIGEST_SUFFIX):
            if stub.find(RT_RCDATA, resource):
                stub.fault(f"carries the payload resource {resource} already")
    # Only .reloc may follow .rsrc, and (checked with every file) no
    # relocation patches .rsrc or .reloc: what ybsetup moves.
    names = [name_of(s) for s in stub.sections]
    if ".rsrc" in names and names[names.index(".rsrc") + 1:] not in ([], [".reloc"]):
        stub.fault(f"sections {names}: only .reloc may follow .rsrc")


def check_setup(setup, stub, game, payloads):
    setup_names = [name_of(s) for s in setup.sections]
    stub_names = [name_of(s) for s in stub.sections]
    expected = [n for n in stub_names if n != ".rsrc"] + [".rsrc"]
    if setup_names != expected:
        setup.fault(f"sections {setup_names}, expected the stub's with .rsrc last: {expected}")
        return
    # The headers: the stub's, but for what the new resource section changes.
    for field in (k[0] for k in stub.pe.FILE_HEADER.__keys__):
        if getattr(setup.pe.FILE_HEADER, field) != getattr(stub.pe.FILE_HEADER, field):
            setup.fault(f"file header {field} {getattr(setup.pe.FILE_HEADER, field):#x}, "
                        f"the stub's is {getattr(stub.pe.FILE_HEADER, field):#x}")
    for field in (k[0] for k in stub.optional.__keys__):
        if field not in CHANGED_BY_RESOURCES and getattr(setup.optional, field) != getattr(stub.optional, field):
            setup.fault(f"optional header {field} {getattr(setup.optional, field):#x}, "
                        f"the stub's is {getattr(stub.optional, field):#x}")
    for index in range(min(len(stub.optional.DATA_DIRECTORY), len(setup.optional.DATA_DIRECTORY))):
        if index not in (RESOURCE_DIRECTORY, CERTIFICATE_DIRECTORY, RELOCATION_DIRECTORY) and \
                setup.directory(index) != stub.directory(index):
            setup.fault(f"data directory {index} {setup.directory(index)}, the stub's is {stub.directory(index)}")
    old_rsrc = stub.sections[stub_names.index(".rsrc")]
    new_rsrc = setup.sections[-1]
    grown = new_rsrc.SizeOfRawData - old_rsrc.SizeOfRawData
    if setup.optional.SizeOfInitializedData != stub.optional.SizeOfInitializedData + grown:
        setup.fault(f"SizeOfInitializedData {setup.optional.SizeOfInitializedData:#x}, the stub's "
                    f"{stub.optional.SizeOfInitializedData:#x} with .rsrc grown by {grown:#x}")
    # Every section but .rsrc: the stub's bytes; .reloc in .rsrc's old place.
    for s in setup.sections[:-1]:
        name = name_of(s)
        old = stub.sections[stub_names.index(name)]
        place = (old_rsrc.VirtualAddress, old_rsrc.PointerToRawData) if name == ".reloc" else \
            (old.VirtualAddress, old.PointerToRawData)
        if (s.VirtualAddress, s.PointerToRawData) != place:
            setup.fault(f"section {name} at {s.VirtualAddress:#x} (raw {s.PointerToRawData:#x}), expected "
                        f"{place[0]:#x} (raw {place[1]:#x})")
        if (s.Misc_VirtualSize, s.SizeOfRawData, s.Characteristics) != \
                (old.Misc_VirtualSize, old.SizeOfRawData, old.Characteristics) or s.get_data() != old.get_data():
            setup.fault(f"section {name} is not the stub's")
    if ".reloc" in stub_names:
        moved = stub.sections[stub_names.index(".reloc")].VirtualAddress - old_rsrc.VirtualAddress
        reloc_rva, reloc_size = stub.directory(RELOCATION_DIRECTORY)
        if setup.directory(RELOCATION_DIRECTORY) != (reloc_rva - moved, reloc_size):
            setup.fault(f"relocation directory {setup.directory(RELOCATION_DIRECTORY)}, expected "
                        f"{(reloc_rva - moved, reloc_size)}")
    if setup.relocations != stub.relocations:
        setup.fault(f"{len(setup.relocations)} relocations, not the stub's {len(stub.relocations)}")
    # The resources: the stub's, and the payloads.
    keys = {(r[0], r[1], r[2]) for r in setup.resources}
    expected_keys = {(r[0], r[1], r[2]) for r in stub.resources}
    expected_keys |= {(RT_RCDATA, n + s, 0) for n, _ in PAYLOADS for s in ("", DIGEST_SUFFIX)}
    if keys != expected_keys or len(keys) != len(setup.resources):
        setup.fault(f"resources {sorted(map(str, keys))}, expected {sorted(map(str, expected_keys))}")
    for old in stub.resources:
        if [setup.bytes_of(r) for r in setup.resources if r[:3] == old[:3]] != [stub.bytes_of(old)]:
            setup.fault(f"resource {old[0]}/{old[1]}/{old[2]} is not the stub's")
    for type_id, name, language, rva, _ in setup.resources:
        if rva % 8:
            setup.fault(f"resource {type_id}/{name}/{language}: data at {rva:#x}, not on 8 bytes")
    for name, file_name in PAYLOADS:
        game_file = os.path.join(game, file_name)
        game_size = os.path.getsize(game_file)
        sha = hashlib.sha256()
        with open(game_file, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                sha.update(block)
        packed = setup.find(RT_RCDATA, name)
        digest = setup.find(RT_RCDATA, name + DIGEST_SUFFIX)
        if len(packed) != 1 or len(digest) != 1:
            continue  # named above
        packed, digest = packed[0], digest[0]
        if payloads is not None:
            with open(os.path.join(payloads, name + ".yb"), "rb") as f:
                if packed != f.read():
                    setup.fault(f"payload {name} is not the bytes of {f.name}")
        header_ok = len(packed) >= 16 and packed[:4] == b"YB\x83\x03" and \
            int.from_bytes(packed[4:8], "little") == len(packed) - 16 and \
            int.from_bytes(packed[8:12], "little") == game_size
        if not header_ok:
            setup.fault(f"payload {name}: header {packed[:16].hex()} does not give its {len(packed) - 16} packed "
                        f"bytes and {game_file}'s {game_size}")
        if digest != sha.digest():
            setup.fault(f"{name}{DIGEST_SUFFIX} is {digest.hex()}, {game_file} hashes to {sha.hexdigest()}")


def main():
    parser = argparse.ArgumentParser(description="PE files checked by pefile")
    parser.add_argument("kind", choices=("stub", "setup"))
    parser.add_argument("--stub")
    parser.add_argument("--game")
    parser.add_argument("--payloads")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if args.kind == "setup" and (args.stub is None or args.game is None):
        parser.error("setup needs --stub and --game")
    stub = None
    if args.kind == "setup":
        stub = Image(args.stub).check()
        if stub.faults:
            print("\n".join(stub.faults))
            print(f"check_pe.py: the stub {args.stub} itself is faulty")
            return 1
    faults = 0
    for path in args.files:
        image = Image(path).check()
        if image.pe is not None:
            if stub is None:
                check_stub(image)
            else:
                check_setup(image, stub, args.game, args.payloads)
            image.check_checksum()
        for fault in image.faults[:20]:
            print(f"FAIL: {fault}")
        if len(image.faults) > 20:
            print(f"FAIL: {path}: and {len(image.faults) - 20} faults more")
        faults += len(image.faults)
        if not image.faults:
            print(f"{path}: pefile reads {len(image.sections)} sections, {len(image.resources)} resources and "
                  f"{len(image.relocations)} relocations; all as they should be")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
