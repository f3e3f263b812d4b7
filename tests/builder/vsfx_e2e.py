#!/usr/bin/env python3
"""End-to-end runs of the real `vsfx` program.

    vsfx_e2e.py SUITE --vsfx PROGRAM [--runner WINE_RUN] --standins DIR
                [--native-vsfx PROGRAM] [--only TEXT]

SUITE is a TestCase class below (RoundTrip, Unzip, Validation, Excludes, Json,
Damage, Memory, Signing, Determinism, CrossBuild, Xz, Options, Identity); --only
runs the cases whose name holds TEXT. With --runner the program is a Windows build run through that
script (Wine); paths handed to it are then relative to the scratch folder,
which is its current folder. The framework (running programs, scratch
folders, source trees, building packages) is tests/support/e2e.py, shared
with the stub's suite.

The package is read here independently of the program: the descriptor is
found by the filler that follows it in the stand-in stub, and names are
unscrambled by package/package_format.py, the layout written from its byte
tables rather than from the C++ code.
"""
import argparse
import calendar
import datetime
import json
import lzma
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import struct
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import (MACHINE_AMD64, MACHINE_I386, E2ECase, build_package,  # noqa: E402
                 files_below, import_pefile, make_ico, make_tree, noise, pe_machine,
                 pe_resources, remove_tree, run_suite, run_tool, sign_package)
from package_format import (DESCRIPTOR_SIZE, DESCRIPTOR_VERSION, FILLER,  # noqa: E402
                            OPTION_NO_SMS, OPTION_PASS_ARGS_LAST, OPTION_REMOVE_LEFTOVERS,
                            WAIT_SETUP, WAIT_TREE, blocks_for, dos_date_time, pack_record,
                            payload_records,
                            read_descriptor, read_options, scramble, set_descriptor_number)

ARGS = None


def stub_descriptor_offset(stub):
    """Where the descriptor starts in a stand-in stub (and in a package
    built on it): before the filler."""
    return stub.index(FILLER) - DESCRIPTOR_SIZE


class Package:
    """A package parsed from its bytes, knowing the stub it was built on."""

    def __init__(self, data, stub):
        self.data = data
        at = stub_descriptor_offset(stub)
        self.descriptor_offset = at
        d = read_descriptor(data, at)
        self.record_size, self.version = d["record_size"], d["version"]
        self.payload_offset, self.file_count = d["payload_offset"], d["file_count"]
        self.package_size, self.total_blocks = d["package_size"], d["total_blocks"]
        self.password, self.setup, self.product, self.prefix = (
            d[name].decode("cp1252") for name in ("password", "setup", "product", "prefix"))
        self.records = [{"at": r["start"], "name_at": r["name_at"],
                         "name": r["name"].decode("cp1252"), "date": r["date"],
                         "time": r["time"], "zip_length_at": r["zip_length_at"],
                         "zip_at": r["zip"], "zip_length": r["zip_length"]}
                        for r in payload_records(data, at)]
        last = self.records[-1] if self.records else None
        self.end = last["zip_at"] + last["zip_length"] if last else self.payload_offset


def sample_tree():
    return {
        "setup.exe": b"MZ" + noise(3000, 7),
        "readme.txt": b"Read me.\r\n" * 500,
        "empty.dat": b"",
        "data/noise.bin": noise(20000),
        "data/deep/er/table.csv": b"".join(b"%d,%d\n" % (i, i * i) for i in range(3000)),
        "data/exactly16k.bin": noise(16384, 3),
        "docs/Caf\u00e9.txt": b"accent",
    }


class VsfxCase(E2ECase):
    windows = False
    resource_stubs = False

    @classmethod
    def setUpClass(cls):
        cls.windows = bool(ARGS.runner)
        cls.stub32 = os.path.join(ARGS.standins, "standin32.exe")
        cls.stub64 = os.path.join(ARGS.standins, "standin64.exe")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vsfx-e2e-")
        # Copies of the stubs inside the scratch folder, so every path the
        # program sees is relative. res32 and res64, for the suites that ask
        # for them, carry the real stub's resources, linked with them last,
        # as the stub is.
        shutil.copy(self.stub32, os.path.join(self.dir, "stub32.exe"))
        shutil.copy(self.stub64, os.path.join(self.dir, "stub64.exe"))
        for bits in ("32", "64") if self.resource_stubs else ():
            shutil.copy(os.path.join(ARGS.standins, "standin_res%s.exe" % bits),
                        os.path.join(self.dir, "res%s.exe" % bits))

    def tearDown(self):
        remove_tree(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def vsfx(self, *args, env=None, expect=0, timeout=600):
        """Runs the program in the scratch folder; returns (code, out, err)
        once the exit code is `expect` (None: any)."""
        ran = run_tool(([ARGS.runner] if ARGS.runner else []) + [ARGS.vsfx] + list(args),
                       cwd=self.dir, env=env, timeout=timeout)
        if expect is not None:
            self.assertRan(expect, ran, "vsfx " + " ".join(args))
        return ran

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def build(self, stub="stub32.exe", out="out.exe", extra=(), env=None, expect=0,
              timeout=600):
        """Builds the package `out` of the folder src (a run that outlasts
        `timeout` seconds fails the case)."""
        ran = build_package(ARGS.vsfx, "src", out, stub, extra, runner=ARGS.runner, cwd=self.dir,
                            env=env, timeout=timeout)
        self.assertRan(expect, ran, "vsfx build src -o %s --stub %s %s" % (out, stub,
                                                                          " ".join(extra)))
        return ran


class RoundTrip(VsfxCase):
    """build, verify, list, extract: bytes and times come back."""

    def test_round_trip_both_stubs(self):
        files = sample_tree()
        make_tree(self.path("src"), files)
        if not self.windows:
            os.symlink("readme.txt", self.path("src", "link.txt"))
            files["link.txt"] = files["readme.txt"]
        os.chmod(self.path("src", "readme.txt"), 0o444)
        # Odd seconds on purpose: the package keeps even ones.
        base = 1600000001
        for i, rel in enumerate(sorted(files)):
            os.utime(self.path("src", *rel.split("/")), (base + 3600 * i, base + 3600 * i),
                     follow_symlinks=False)
        for stub in ("stub32.exe", "stub64.exe"):
            with self.subTest(stub=stub):
                out = "out-" + stub
                # In UTC: elsewhere a file from the other daylight-saving season
                # than today's comes back an hour off, as the installer gives it.
                self.build(stub, out, ["--run", "setup.exe /q", "--product", "Demo"],
                           env={"TZ": "UTC"})
                self.vsfx("verify", out)
                code, listing, _ = self.vsfx("list", out)
                self.assertIn("product:        Demo", listing)
                self.assertIn("src\\data\\deep\\er\\table.csv", listing)
                target = "x-" + stub
                self.vsfx("extract", out, target, env={"TZ": "UTC"})
                for rel, contents in files.items():
                    extracted = self.path(target, *rel.split("/"))
                    self.assertEqual(contents, self.read(target, *rel.split("/")), rel)
                    source_time = os.stat(self.path("src", *rel.split("/"))).st_mtime
                    got = os.stat(extracted).st_mtime
                    self.assertEqual(int(source_time) & ~1, int(got), rel)
                self.assertEqual(0, os.stat(self.path(target, "readme.txt")).st_mode & 0o222,
                                 "read-only attribute lost")
                self.assertEqual(sorted(os.listdir(self.path(target))),
                                 sorted(set(r.split("/")[0] for r in files)))

    def test_extract_reads_record_times_with_the_bias_in_force_now(self):
        # As the installer does (Windows reads a local file time with the
        # bias in force when it converts): a record's local time is moved by
        # today's bias, not by its own date's. One file from each season, so
        # that one of them lies in the other season than today.
        zone = "EST5EDT,M3.2.0,M11.1.0"
        make_tree(self.path("src"), {"winter.txt": b"w", "summer.txt": b"s"})
        os.utime(self.path("src", "winter.txt"), (1610000000, 1610000000))  # 2021-01-07
        os.utime(self.path("src", "summer.txt"), (1626000000, 1626000000))  # 2021-07-11
        self.build("stub64.exe", env={"TZ": zone})
        self.vsfx("extract", "out.exe", "x", env={"TZ": zone})
        saved = os.environ.get("TZ")
        os.environ["TZ"] = zone
        time.tzset()
        try:
            bias = -time.localtime().tm_gmtoff
        finally:
            if saved is None:
                del os.environ["TZ"]
            else:
                os.environ["TZ"] = saved
            time.tzset()
        records = Package(self.read("out.exe"), self.read("stub64.exe")).records
        self.assertEqual(2, len(records))
        for r in records:
            local = calendar.timegm(dos_date_time(r["date"], r["time"]))
            name = r["name"].split("\\")[-1]
            self.assertEqual(local + bias, int(os.stat(self.path("x", name)).st_mtime), name)

    def test_descriptor_and_records_read_independently(self):
        make_tree(self.path("src"), sample_tree())
        self.build("stub64.exe", "out.exe",
                   ["--run", "setup.exe -x", "--product", "Prod", "--password", "s3cret",
                    "--prefix", "Pre\\"])
        data = self.read("out.exe")
        stub = self.read("stub64.exe")
        p = Package(data, stub)
        self.assertEqual((DESCRIPTOR_SIZE, DESCRIPTOR_VERSION), (p.record_size, p.version))
        self.assertEqual(len(stub), p.payload_offset)
        self.assertEqual(len(sample_tree()), p.file_count)
        self.assertEqual(len(data), p.package_size)
        self.assertEqual(p.end, p.package_size)
        self.assertEqual(sum(blocks_for(r["zip_length"]) for r in p.records),
                         p.total_blocks)
        self.assertEqual(("s3cret", "setup.exe -x", "Prod", "Pre\\"),
                         (p.password, p.setup, p.product, p.prefix))
        # The stub is copied unchanged but for the descriptor's bytes.
        at = p.descriptor_offset
        self.assertEqual(stub[:at], data[:at])
        self.assertEqual(stub[at + DESCRIPTOR_SIZE:], data[at + DESCRIPTOR_SIZE:len(stub)])
        names = [r["name"] for r in p.records]
        self.assertEqual(sorted(names, key=lambda n: n.replace("\\", "/").encode("utf-8")),
                         names)
        self.assertIn("Pre\\docs\\Caf\u00e9.txt", names)
        for r in p.records:  # a real moment: datetime refuses anything else
            datetime.datetime(*dos_date_time(r["date"], r["time"]))
        if not self.windows:
            self.assertTrue(os.stat(self.path("out.exe")).st_mode & stat.S_IXUSR)
            # Every image is a ZIP archive that other tools accept, whose one
            # member is the record's name part.
            for r in p.records:
                image = data[r["zip_at"]:r["zip_at"] + r["zip_length"]]
                zpath = self.path("image.zip")
                with open(zpath, "wb") as f:
                    f.write(image)
                self.assertRan(0, run_tool(["unzip", "-t", zpath]), "unzip -t")
                with zipfile.ZipFile(zpath) as z:
                    self.assertIsNone(z.testzip())
                    info = z.infolist()
                    self.assertEqual(1, len(info))
                    self.assertEqual(r["name"].split("\\")[-1].encode("cp1252"),
                                     info[0].filename.encode("cp437"))
                    self.assertEqual(info[0].date_time, dos_date_time(r["date"], r["time"]))

    def test_quiet_and_replacing_an_existing_package(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        os.makedirs(self.path("src", "empty"))
        with open(self.path("out.exe"), "wb") as f:
            f.write(b"old")
        # Quiet hides the summary, never a warning.
        code, out, err = self.build(extra=["--quiet"])
        self.assertEqual("", out)
        self.assertEqual("vsfx: warning: empty folder \"empty\" is not packed (a package holds "
                         "files only)\n", err.replace("\r\n", "\n"))
        self.assertNotEqual(b"old", self.read("out.exe"))
        self.assertEqual(["out.exe", "src", "stub32.exe", "stub64.exe"],
                         sorted(os.listdir(self.dir)))
        code, out, err = self.build()
        self.assertIn("empty folder \"empty\" is not packed", err)


    def test_default_stubs_beside_the_program(self):
        # A copy of the program with the stand-ins under the stub names.
        program = os.path.basename(ARGS.vsfx)
        os.makedirs(self.path("bin"))
        shutil.copy(ARGS.vsfx, self.path("bin", program))
        shutil.copy(self.stub32, self.path("bin", "vsfx-stub.exe"))
        shutil.copy(self.stub64, self.path("bin", "vsfx-stub64.exe"))
        make_tree(self.path("src"), {"a.txt": b"a"})
        runner = [ARGS.runner] if ARGS.runner else []
        for extra, machine in (([], MACHINE_I386), (["--x64"], MACHINE_AMD64)):
            self.assertRan(0, run_tool(runner + [self.path("bin", program), "build", "src", "-o",
                                                 "p.exe", "-q"] + extra, cwd=self.dir),
                           "vsfx build without --stub")
            self.assertEqual(machine, pe_machine(self.read("p.exe")), extra)


    def test_extract_refuses_what_stands_in_the_way(self):
        make_tree(self.path("src"), {"sub/deep/a.txt": b"a", "b.txt": b"b"})
        self.build()
        os.makedirs(self.path("elsewhere"))

        def file_for_folder(target):
            make_tree(target, {"sub": b"a file"})

        def link_at_top(target):
            os.makedirs(target)
            os.symlink(self.path("elsewhere"), os.path.join(target, "sub"))

        def link_below(target):
            os.makedirs(os.path.join(target, "sub"))
            os.symlink(self.path("elsewhere"), os.path.join(target, "sub", "deep"))

        cases = [("a file where a folder goes", file_for_folder, "is in the way of a folder")]
        if not self.windows:  # Wine shows a host link as the folder it points to
            cases += [("a link inside DIR", link_at_top, "is a link"),
                      ("a link deeper down", link_below, "is a link")]
        for i, (what, prepare, message) in enumerate(cases):
            with self.subTest(what=what):
                target = "x%d" % i
                prepare(self.path(target))
                before = sorted(os.walk(self.dir))
                code, _, err = self.vsfx("extract", "out.exe", target, expect=1)
                self.assertIn(message, err)
                self.assertIn("nothing was extracted", err)
                self.assertEqual(before, sorted(os.walk(self.dir)))
        # Within the package: a file named as another file's folder.
        shutil.rmtree(self.path("src"))
        make_tree(self.path("src"), {"ab/c.txt": b"1", "zz": b"2"})
        self.build(out="clash.exe")
        data = bytearray(self.read("clash.exe"))
        second = Package(bytes(data), self.read("stub32.exe")).records[1]
        self.assertEqual("src\\zz", second["name"])
        data[second["name_at"]:second["name_at"] + 6] = scramble(b"src\\ab")
        with open(self.path("clash.exe"), "wb") as f:
            f.write(data)
        code, _, err = self.vsfx("extract", "clash.exe", "y", expect=1)
        self.assertIn("records 1 (src\\ab\\c.txt) and 2 (src\\ab): damaged: a record's file stands "
                      "where another record needs a folder", err)
        self.assertFalse(os.path.exists(self.path("y")))


class Unzip(VsfxCase):
    """vsfx unzip: list, test, extract; hostile names write nothing."""

    def make_zip(self, name, members):
        with zipfile.ZipFile(self.path(name), "w") as z:
            for member, contents, method in members:
                if member.endswith("/"):
                    z.writestr(zipfile.ZipInfo(member), b"")
                else:
                    z.writestr(zipfile.ZipInfo(member, (2011, 6, 7, 8, 9, 10)), contents,
                               compress_type=method)

    def tree(self):
        """Every path below the scratch folder, folders included."""
        return files_below(self.dir)

    def test_list_test_extract(self):
        members = [("a.txt", b"stored text", zipfile.ZIP_STORED),
                   ("dir/", b"", zipfile.ZIP_STORED),
                   ("dir/deep/er/", b"", zipfile.ZIP_STORED),
                   ("dir/b.bin", noise(5000) + b"x" * 20000, zipfile.ZIP_DEFLATED)]
        self.make_zip("good.zip", members)
        code, out, _ = self.vsfx("unzip", "good.zip", "-l")
        self.assertIn("dir/b.bin", out)
        self.assertIn("deflate", out)
        # Testing writes nothing, folders included, and so does not care
        # what the current folder holds under a member's name.
        before = self.tree()
        code, out, _ = self.vsfx("unzip", "good.zip", "-t")
        self.assertIn("4 members tested", out)
        self.assertEqual(before, self.tree())
        with open(self.path("dir"), "wb"):
            pass
        before = self.tree()
        self.vsfx("unzip", "good.zip", "-t")
        self.assertEqual(before, self.tree())
        os.remove(self.path("dir"))
        self.vsfx("unzip", "good.zip", "-d", "out")
        self.assertTrue(os.path.isdir(self.path("out", "dir", "deep", "er")))
        self.assertEqual(b"stored text", self.read("out", "a.txt"))
        self.assertEqual(members[3][1], self.read("out", "dir", "b.bin"))
        t = time.localtime(os.stat(self.path("out", "a.txt")).st_mtime)
        self.assertEqual((2011, 6, 7), (t.tm_year, t.tm_mon, t.tm_mday))
        # Existing files are not overwritten.
        code, _, err = self.vsfx("unzip", "good.zip", "-d", "out", expect=1)
        self.assertIn("exists already", err)

    def test_damaged_member_fails_with_the_library_code(self):
        self.make_zip("bad.zip", [("a.txt", b"A" * 1000, zipfile.ZIP_STORED)])
        data = bytearray(self.read("bad.zip"))
        data[30 + 5 + 500] ^= 0xFF  # a byte of the stored data
        with open(self.path("bad.zip"), "wb") as f:
            f.write(data)
        code, _, err = self.vsfx("unzip", "bad.zip", "-t", expect=1)
        self.assertIn("error -1184", err)
        code, _, err = self.vsfx("unzip", "bad.zip", "-d", "out", expect=1)
        self.assertFalse(os.path.exists(self.path("out", "a.txt")), "a damaged copy was left")

    def patch_central(self, name, field, value, size=2, member=-1, local_field=None):
        """Sets a field of a member's central record (and, with local_field,
        of its local header) in the archive `name`."""
        data = bytearray(self.read(name))
        starts = [i for i in range(len(data)) if data.startswith(b"PK\x01\x02", i)]
        central = starts[member]
        data[central + field:central + field + size] = value.to_bytes(size, "little")
        if local_field is not None:
            local = int.from_bytes(data[central + 42:central + 46], "little")
            data[local + local_field:local + local_field + size] = value.to_bytes(size, "little")
        with open(self.path(name), "wb") as f:
            f.write(data)

    def test_undecodable_members_are_named_and_refused(self):
        # The second member made encrypted (flag bit 0), given method 12, or
        # given method 9 (Deflate64) over data that plain inflate would
        # decode: none of them may be decoded, and nothing is written.
        deflated = b"deflate data " * 100
        cases = [("encrypted", 8, 1, None, "is encrypted, which is not supported"),
                 ("method 12", 10, 12, 8, "uses unsupported compression method 12"),
                 ("method 9", 10, 9, 8, "uses unsupported compression method 9"),
                 ("method 10", 10, 10, 8, "uses unsupported compression method 10"),
                 ("method 11", 10, 11, 8, "uses unsupported compression method 11")]
        for what, field, value, local_field, message in cases:
            with self.subTest(what=what):
                self.make_zip("odd.zip", [("a.txt", b"first", zipfile.ZIP_STORED),
                                          ("odd.bin", deflated, zipfile.ZIP_DEFLATED)])
                self.patch_central("odd.zip", field, value, local_field=local_field)
                code, out, _ = self.vsfx("unzip", "odd.zip", "-l")
                row = [line for line in out.splitlines() if "odd.bin" in line]
                self.assertEqual(1, len(row), out)
                self.assertIn("odd.bin (%s)" % message, row[0])
                before = self.tree()
                for mode in (["-t"], ["-d", "out"]):
                    code, _, err = self.vsfx("unzip", "odd.zip", *mode, expect=1)
                    self.assertIn("member \"odd.bin\" " + message, err)
                    self.assertEqual(before, self.tree())

    def test_xz_members_that_another_tool_wrote(self):
        # 7-Zip's ZIP writer with method 95 (xz), the way other tools make
        # such members: listed as xz, tested, and extracted byte for byte.
        files = {"setup.exe": b"MZ" + noise(3000, 5) * 4,
                 "docs/readme.txt": b"Read me.\r\n" * 300}
        make_tree(self.path("src"), files)
        self.assertRan(0, run_tool(["7zz", "a", "-tzip", "-mm=xz", "-bd", "-bso0",
                                    self.path("xz.zip"), "."], cwd=self.path("src")), "7zz")
        code, out, _ = self.vsfx("unzip", "xz.zip", "-l")
        rows = [line for line in out.splitlines() if line.endswith(("setup.exe", "readme.txt"))]
        self.assertEqual(2, len(rows), out)
        self.assertTrue(all(" xz " in row for row in rows), out)
        code, out, _ = self.vsfx("unzip", "xz.zip", "-t")
        self.assertIn("tested, no errors", out)
        self.vsfx("unzip", "xz.zip", "-d", "out")
        for name, contents in files.items():
            self.assertEqual(contents, self.read("out", *name.split("/")))

    def test_a_failure_takes_back_what_this_run_made(self):
        # Members are written until the fourth fails: the files, and the
        # folders this run made for them (DIR's own included), go again;
        # what DIR held before stays as it was.
        def existing_dir():
            make_tree(self.path("out"), {"keep.txt": b"mine", "old/keep.txt": b"mine too"})
            return "out"

        def fresh_dir():
            return "fresh/deeper"

        def corrupt_data(name, member):
            data = bytearray(self.read(name))
            starts = [i for i in range(len(data)) if data.startswith(b"PK\x01\x02", i)]
            local = int.from_bytes(data[starts[member] + 42:starts[member] + 46], "little")
            start = local + 30 + int.from_bytes(data[local + 26:local + 28], "little")
            data[start:start + 40] = b"\xff" * 40
            with open(self.path(name), "wb") as f:
                f.write(data)

        failures = [
            ("corrupt data", corrupt_data),
            ("bad CRC", lambda name, member: self.patch_central(name, 16, 0x12345678, 4, member)),
            ("absurd declared size",
             lambda name, member: self.patch_central(name, 24, 0x7FFFFFF0, 4, member)),
        ]
        members = [("old/new.txt", b"written first", zipfile.ZIP_STORED),
                   ("made/", b"", zipfile.ZIP_STORED),
                   ("made/deep/a.txt", b"A" * 3000, zipfile.ZIP_DEFLATED),
                   ("made/deep/b.bin", noise(3000) + b"B" * 3000, zipfile.ZIP_DEFLATED),
                   ("c.txt", b"after the failure", zipfile.ZIP_STORED)]
        for what, damage in failures:
            for make_dir in (existing_dir, fresh_dir):
                with self.subTest(what=what, dir=make_dir.__name__):
                    for folder in ("out", "fresh"):
                        shutil.rmtree(self.path(folder), ignore_errors=True)
                    target = make_dir()
                    self.make_zip("bad.zip", members)
                    damage("bad.zip", 3)
                    before = self.tree()
                    code, _, err = self.vsfx("unzip", "bad.zip", "-d", target, expect=1)
                    self.assertIn("nothing was extracted", err)
                    self.assertEqual(before, self.tree())
                    if make_dir is existing_dir:
                        self.assertEqual(b"mine too", self.read("out", "old", "keep.txt"))

    def test_clashes_are_refused_before_anything_is_written(self):
        cases = [
            ("a file, then a member inside it", [("a", b"file"), ("a/b", b"inside")],
             "member \"a\" is a file where member \"a/b\" needs a folder"),
            ("a member inside, then the file", [("a/b", b"inside"), ("a", b"file")],
             "member \"a\" is a file where member \"a/b\" needs a folder"),
            ("a folder member and a file", [("a/", b""), ("a", b"file")],
             "member \"a\" is a file where member \"a/\" needs a folder"),
            ("the same file twice", [("x/d.txt", b"1"), ("x\\d.txt", b"2")],
             "members \"x/d.txt\" and \"x\\d.txt\" both unpack to out/x/d.txt"),
            ("an existing file", [("first.txt", b"1"), ("keep.txt", b"2")],
             "keep.txt exists already"),
        ]
        for what, files, message in cases:
            with self.subTest(what=what):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                make_tree(self.path("out"), {"keep.txt": b"mine"})
                self.make_zip("clash.zip", [(n, c, zipfile.ZIP_STORED) for n, c in files])
                before = self.tree()
                code, _, err = self.vsfx("unzip", "clash.zip", "-d", "out", expect=1)
                self.assertIn(message, err)
                self.assertIn("nothing was extracted", err)
                self.assertEqual(before, self.tree())

    def test_nothing_on_the_way_is_followed(self):
        # DIR/sub stands where a member needs a folder: a link to a folder
        # outside DIR must not carry the write there, whichever way the
        # member spells the path; a file there stops everything up front.
        os.makedirs(self.path("outside"))
        spellings = [[("sub/planted.txt", b"x")],
                     [("sub/", b""), ("sub/planted.txt", b"x")],
                     [("sub\\planted.txt", b"x")],
                     [("ok.txt", b"1"), ("sub/deeper/planted.txt", b"x")]]

        def link(target):
            os.symlink(os.path.join("..", "outside"), os.path.join(target, "sub"))

        def a_file(target):
            make_tree(target, {"sub": b"a file"})

        ways = [("a file", a_file, "out/sub is in the way of a folder")]
        if not self.windows:  # Wine shows a host link as the folder it points to
            ways.append(("a link", link, "out/sub is a link, which could lead outside out"))
        for what, prepare, message in ways:
            for files in spellings:
                with self.subTest(what=what, members=[n for n, _ in files]):
                    shutil.rmtree(self.path("out"), ignore_errors=True)
                    os.makedirs(self.path("out"))
                    prepare(self.path("out"))
                    self.make_zip("in.zip", [(n, c, zipfile.ZIP_STORED) for n, c in files])
                    before = self.tree()
                    code, _, err = self.vsfx("unzip", "in.zip", "-d", "out", expect=1)
                    self.assertIn(message, err)
                    self.assertIn("nothing was extracted", err)
                    self.assertEqual(before, self.tree())
                    self.assertEqual([], os.listdir(self.path("outside")))

    def test_unsafe_names_write_nothing(self):
        for hostile in ("../evil.txt", "/abs.txt", "C:evil.txt", "ok/../../evil.txt",
                        "a\\..\\..\\evil.txt"):
            with self.subTest(name=hostile):
                self.make_zip("hostile.zip", [("first.txt", b"1", zipfile.ZIP_STORED),
                                              (hostile, b"evil", zipfile.ZIP_STORED)])
                code, _, err = self.vsfx("unzip", "hostile.zip", "-d", "out/in", expect=1)
                self.assertIn("nothing was extracted", err)
                self.assertFalse(os.path.exists(self.path("out")))
                self.assertFalse(os.path.exists(self.path("evil.txt")))

    def test_not_a_zip(self):
        with open(self.path("plain.txt"), "wb") as f:
            f.write(b"hello")
        code, _, err = self.vsfx("unzip", "plain.txt", "-l", expect=1)
        self.assertIn("error -1180", err)


class Validation(VsfxCase):
    """Refusals end-to-end: exit 2, one line, nothing written."""

    def assert_refused(self, extra, message, tree=None, env=None, out="out.exe",
                       stub="stub32.exe", timeout=600):
        if tree is not None:
            make_tree(self.path("src"), tree)
        before = sorted(os.listdir(self.dir))
        code, stdout, err = self.build(stub, out, extra, env=env, expect=2, timeout=timeout)
        self.assertIn(message, err)
        self.assertEqual(1, err.count("\n"), err)
        self.assertEqual(before, sorted(os.listdir(self.dir)))

    def test_options_and_environment(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        table = [
            (["--level", "10"], "--level must be a number from 0 to 9", None),
            (["--codepage", "65001"], "--codepage 65001 is not supported", None),
            (["--password", "p" * 40], "at most 39 fit; shorten it", None),
            (["--bogus"], "unknown option --bogus", None),
            (["--prefix", "noslash"], "must end with a backslash", None),
            ([], "SOURCE_DATE_EPOCH must be a number", {"SOURCE_DATE_EPOCH": "soon"}),
        ]
        for extra, message, env in table:
            with self.subTest(extra=extra):
                self.assert_refused(extra, message, env=env)
        self.assert_refused([], "lies inside the source folder", out="src/out.exe")

    def test_stubs_that_are_not_stubs(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        with open(self.path("text.exe"), "wb") as f:
            f.write(b"just text")
        shutil.copy(os.path.join(ARGS.standins, "standin_none.exe"), self.path("none.exe"))
        shutil.copy(os.path.join(ARGS.standins, "standin_short.exe"), self.path("short.exe"))
        for stub, message in (("text.exe", "is not a Windows program"),
                              ("none.exe", "has no resource"),
                              ("short.exe", "descriptor resource of 16 bytes"),
                              ("missing.exe", "cannot read the stub")):
            with self.subTest(stub=stub):
                self.assert_refused([], message, stub=stub)

    def test_packages_and_signed_stubs_are_refused(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        self.build(out="package.exe")
        stub = self.read("stub32.exe")
        with open(self.path("signed.exe"), "wb") as f:
            f.write(stub + b"\0" * 8 + b"a signature")
        counted = bytearray(stub)
        set_descriptor_number(counted, stub_descriptor_offset(stub), "file_count", 3)
        with open(self.path("counted.exe"), "wb") as f:
            f.write(counted)
        for stub, message in (("package.exe", "package.exe is a package"),
                              ("signed.exe", "has 19 bytes appended after its program"),
                              ("counted.exe", "lists 3 files), not a stub")):
            with self.subTest(stub=stub):
                self.assert_refused([], message, stub=stub)

    def test_run_program_is_the_text_before_the_first_blank(self):
        make_tree(self.path("src"), {"My App/inst.exe": b"MZ", "setup.exe": b"MZ",
                                     "sub/tool.exe": b"MZ", "other/TOOL.EXE": b"MZ"})
        for command, message in (('"My App\\inst.exe" /q', "holds a quote"),
                                 (" setup.exe", "starts with a blank"),
                                 ("missing.exe", "the program \"missing.exe\" is not among the "
                                                 "files"),
                                 ("tool.exe /q", 'did you mean "other/TOOL.EXE" or '
                                                 '"sub/tool.exe"?')):
            with self.subTest(command=command):
                self.assert_refused(["--run", command], message)
        # A quiet build still refuses.
        self.assert_refused(["--run", "missing.exe", "-q"], "is not among the files")
        stub = self.read("stub32.exe")
        for command, stored in (("setup.exe /q", "setup.exe /q"),
                                (".\\SETUP.EXE", ".\\SETUP.EXE"),
                                ("sub/tool.exe a/b", "sub\\tool.exe a/b")):
            with self.subTest(command=command):
                code, out, err = self.build(extra=["--run", command])
                self.assertEqual("", err)
                self.assertEqual(stored, Package(self.read("out.exe"), stub).setup)
        code, out, _ = self.vsfx("build", "--help")
        self.assertIn("cannot\n                       contain blanks", out.replace("\r\n", "\n"))

    def test_summary_output_folder_and_help_notes(self):
        make_tree(self.path("src"), {"a.txt": b"a" * 312})
        code, out, err = self.build()
        self.assertRegex(out, r"^vsfx: wrote out\.exe: 1 file, 312 bytes compressed to \d+ "
                              r"\(package \d+ bytes\)\r?\n$")
        code, out, _ = self.vsfx("verify", "out.exe")
        self.assertEqual((0, "vsfx: out.exe: 1 file, all sound"), (code, out.strip()))
        with open(self.path("plain"), "wb") as f:
            f.write(b"x")
        for out, message in (("nodir/x.exe", "-o nodir/x.exe: the folder nodir does not exist; "
                                             "create it first"),
                             ("plain/x.exe", "the folder plain is a file, not a folder")):
            with self.subTest(out=out):
                self.assert_refused([], message, out=out)
        code, help_text, _ = self.vsfx("build", "--help")
        help_text = " ".join(help_text.split())
        self.assertIn("two checkouts in differently named folders give different packages, "
                      "even with SOURCE_DATE_EPOCH", help_text)
        self.assertIn("not encryption", help_text)

    def test_the_password_is_no_encryption(self):
        # What the help and README say: extract needs no password.
        make_tree(self.path("src"), {"secret.txt": b"plain text"})
        self.build(extra=["--password", "pw", "-q"])
        self.vsfx("extract", "out.exe", "x")
        self.assertEqual(b"plain text", self.read("x", "secret.txt"))

    def test_every_problem_in_one_run(self):
        make_tree(self.path("src"), {"a.txt": b"", "A.TXT": b"", "x/~VR_CMPX.~~~": b"",
                                     "b.txt": b"", "B.txt": b""})
        before = sorted(os.listdir(self.dir))
        code, out, err = self.build(extra=["--run", "go.exe"], expect=2)
        lines = err.replace("\r\n", "\n").splitlines()
        self.assertEqual(5, len(lines), err)
        self.assertIn('"A.TXT" and "a.txt" differ only in case', lines[0])
        self.assertIn('"B.txt" and "b.txt" differ only in case', lines[1])
        self.assertIn("temporary copies", lines[2])
        self.assertIn('"go.exe" is not among the files', lines[3])
        self.assertEqual("vsfx: error: 4 problems; nothing was written", lines[4])
        self.assertEqual(before, sorted(os.listdir(self.dir)))

    def test_empty_epoch_and_a_folder_for_a_package(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        # Set but empty is unset: the file's own time is kept.
        os.utime(self.path("src", "a.txt"), (1500000000, 1500000000))
        self.build(env={"SOURCE_DATE_EPOCH": ""})
        self.build(out="plain.exe")
        self.assertEqual(self.read("out.exe"), self.read("plain.exe"))
        for command in (["list", "src"], ["verify", "src"], ["extract", "src", "x"]):
            with self.subTest(command=command[0]):
                code, _, err = self.vsfx(*command, expect=1)
                self.assertIn("src is a folder; give a package file", err)

    def test_source_trees(self):
        # Rows marked False hold names that a Windows file system cannot
        # hold, or that the Windows builder's ANSI calls see only in a
        # best-fit spelling or not past 260 characters: only a POSIX source
        # has them.
        table = [
            ({"CON.txt": b""}, "is a device name on Windows", False),
            ({"a.txt": b"", "A.TXT": b""}, "differ only in case", True),
            ({"what?.txt": b""}, "forbids in names", False),
            ({"x/~VR_CMPX.~~~": b""}, "temporary copies", True),
            ({"\u0101.txt": b""}, "cannot be written in code page 1252", False),
            ({"d/" + "n" * 251 + ".txt": b""}, "at most 260 fit", False),
        ]
        for tree, message, on_windows in table:
            if self.windows and not on_windows:
                continue
            with self.subTest(tree=list(tree)):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                self.assert_refused([], message, tree=tree)
        shutil.rmtree(self.path("src"))
        os.makedirs(self.path("src", "only", "folders"))
        self.assert_refused([], "holds no files")
        if not self.windows:
            # The same name is fine in a code page that has the letter.
            shutil.rmtree(self.path("src"))
            make_tree(self.path("src"), {"\u0101.txt": b"x"})
            self.build(extra=["--codepage", "1257"])

    def test_links_loops_and_huge_files(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        # Wine shows a host link as what it points to and a dangling one not
        # at all; a Windows link cannot be made from here.
        if not self.windows:
            os.symlink("nowhere", self.path("src", "dangling"))
            self.assert_refused([], "points to nothing")
            os.remove(self.path("src", "dangling"))
            os.symlink("..", self.path("src", "loop"))
            self.assert_refused([], "(a loop)")
            os.remove(self.path("src", "loop"))
        # A sparse file of 2 GiB is refused before a byte of it is read.
        with open(self.path("src", "huge.bin"), "wb") as f:
            f.truncate(2**31)
        self.assert_refused([], "2 GiB or larger")


    def test_inputs_that_are_no_text_files_or_name_nothing(self):
        # Each ends at once, exit 2, naming what is wrong; a hang (a FIFO
        # without a writer read to its end) fails the case within a minute.
        make_tree(self.path("src"), {"a.txt": b"a"})
        files = {"up.txt": b"# fine\n*.o\n../secret\n", "binary.txt": b"a\n\0b\n",
                 "texts.txt": b"corrupt = broken\0 the rest\n"}
        for name, contents in files.items():
            with open(self.path(name), "wb") as f:
                f.write(contents)
        device = "NUL" if self.windows else "/dev/zero"
        table = [
            (["--exclude", "../a"], '--exclude "../a" holds ".."'),
            (["--exclude", "a/./b"], '--exclude "a/./b" holds "."'),
            (["--exclude", "C:/src/a.txt"], '--exclude "C:/src/a.txt" names a drive'),
            (["--exclude-from", "up.txt"], 'up.txt line 3: --exclude "../secret" holds ".."'),
            (["--exclude-from", "binary.txt"],
             "--exclude-from binary.txt line 2 holds a NUL byte"),
            (["--texts", "texts.txt"], "--texts texts.txt: line 1 holds a NUL byte"),
            (["--exclude-from", device], "is not a regular file"),
            (["--texts", device], "is not a regular file"),
            (["--icon", device], "is not a regular file"),
        ]
        if not self.windows:  # no FIFO can be made for the Windows builder from here
            os.mkfifo(self.path("fifo"))
            table += [(["--exclude-from", "fifo"], "cannot read --exclude-from fifo: it is not "
                                                   "a regular file"),
                      (["--texts", "fifo"], "cannot read --texts fifo: it is not a regular file"),
                      (["--icon", "fifo"], "cannot read --icon fifo: it is not a regular file")]
        for extra, message in table:
            with self.subTest(extra=extra):
                self.assert_refused(extra, message, timeout=60)
        # A pattern read below the source folder that matched nothing (an
        # absolute path) builds, with a warning naming it.
        absolute = "/" + self.path("src", "a.txt").replace("\\", "/").lstrip("/")
        for pattern in ("/etc/passwd", absolute):
            with self.subTest(pattern=pattern):
                _, _, err = self.build(extra=["--exclude", pattern, "-q"])
                self.assertIn('warning: --exclude "%s" matched nothing below the source folder'
                              % pattern, err)
        # A package to read is an input too.
        for package in [device] + ([] if self.windows else ["fifo"]):
            for command in ("list", "verify"):
                with self.subTest(command=command, package=package):
                    code, out, err = self.vsfx(command, package, expect=1, timeout=60)
                    self.assertIn("cannot open %s: it is not a regular file" % package, err)

    def test_links_to_devices_and_folders_reached_twice(self):
        if not self.windows:
            # Wine shows the Windows builder a host link to a FIFO or a device
            # as an entry it cannot examine; this part is the POSIX builder's.
            self.check_links_to_devices()
        # Two links at each of 15 levels to the next one: 32,768 ways to the
        # last folder. The second way to any folder is refused, naming both.
        # (Wine shows these links as folders, which the Windows builder knows
        # by their file index.)
        os.makedirs(self.path("src"))
        for level in range(1, 16):
            os.makedirs(self.path("levels", str(level)))
        make_tree(self.path("levels", "15"), {"leaf.txt": b"leaf"})
        for level in range(0, 15):
            here = self.path("src") if level == 0 else self.path("levels", str(level))
            for name in ("a", "b"):
                os.symlink(self.path("levels", str(level + 1)), os.path.join(here, name))
        self.assert_refused([], "is reached again as src/a/a/a/a/a/a/a/a/a/a/a/a/a/a/b",
                            timeout=60)
        # Leaving one of each pair out leaves one way.
        self.build(extra=["--exclude", "**/b", "-q"], timeout=60)
        package = Package(self.read("out.exe"), self.read("stub32.exe"))
        self.assertEqual(["src\\" + "a\\" * 15 + "leaf.txt"],
                         [r["name"] for r in package.records])

    def check_links_to_devices(self):
        # A link to something that is no file is skipped, as the thing itself
        # would be, without a byte of it read (/dev/zero never ends).
        make_tree(self.path("src"), {"a.txt": b"a"})
        os.mkfifo(self.path("fifo"))
        for name, target in (("pipe", self.path("fifo")), ("zero", "/dev/zero"),
                             ("random", "/dev/urandom")):
            os.symlink(target, self.path("src", name))
        code, out, err = self.build(timeout=60)
        for name in ("pipe", "zero", "random"):
            self.assertIn('"%s" is neither a file nor a folder; not packed' % name, err)
        package = Package(self.read("out.exe"), self.read("stub32.exe"))
        self.assertEqual(["src\\a.txt"], [r["name"] for r in package.records])
        shutil.rmtree(self.path("src"))
        os.remove(self.path("out.exe"))

    def test_help_and_progress(self):
        code, out, _ = self.vsfx("--help")
        for command in ("build", "list", "verify", "extract", "unzip"):
            self.assertIn("vsfx " + command, out)
        code, out, _ = self.vsfx("build", "--help")
        self.assertIn("Symbolic links are followed", out)
        self.assertIn("empty folders are not packed", out)
        self.vsfx("frobnicate", expect=2)
        if self.windows:
            return  # the bar needs a Windows console, which no pseudo-terminal gives Wine
        # On a terminal a bar is drawn on stderr; with --quiet, or when
        # stderr is no terminal, nothing is.
        make_tree(self.path("src"), {"f%02d.txt" % i: b"x" * i for i in range(20)})
        for extra, drawn in (([], True), (["--quiet"], False)):
            draws = self.draws_on_a_terminal(extra)
            self.assertEqual(drawn, any(b"100% 190 B of 190 B, 20/20 files" in d
                                        for _, d in draws), draws)
        code, out, err = self.build(out="plain.exe")
        self.assertNotIn("%", err)

    def draws_on_a_terminal(self, extra):
        """Builds src with stderr on a pseudo-terminal; returns each redraw
        of the bar with the time it arrived."""
        import pty
        import select
        command = [ARGS.vsfx, "build", "src", "-o", "bar.exe", "--stub", "stub32.exe"]
        master, slave = pty.openpty()
        process = subprocess.Popen(command + extra, cwd=self.dir, stdout=subprocess.DEVNULL,
                                   stderr=slave)
        os.close(slave)
        output, arrivals = b"", []
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            now = time.monotonic()
            for part in chunk.split(b"\r"):
                if part.strip():
                    arrivals.append((now, part))
        os.close(master)
        self.assertEqual(0, process.wait())
        return arrivals

    def test_progress_counts_bytes_inside_a_large_file(self):
        if self.windows:
            return  # the bar needs a Windows console, which no pseudo-terminal gives Wine
        # One file larger than what is compressed ahead: the bar moves while
        # it is read, at least twice a second, by bytes.
        make_tree(self.path("src"), {"big.bin": os.urandom(48 << 20)})
        draws = self.draws_on_a_terminal([])
        inside = [(t, d) for t, d in draws if b"0/1 files" in d]
        self.assertGreaterEqual(len(inside), 2, draws)
        self.assertIn(b"100% 48.0 MiB of 48.0 MiB, 1/1 files", draws[-1][1])
        times = [t for t, _ in draws]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertLess(max(gaps), 1.0, gaps)


class Excludes(VsfxCase):
    """--exclude, --exclude-from and --dry-run."""

    TREE = {".git/HEAD": b"ref", ".git/objects/ab/cd": b"obj", "src/main.c": b"int main;",
            "src/main.o": b"\x7fELF", "build/out/app.o": b"\x7fELF", "top.o": b"o",
            "notes.txt": b"notes", "docs/.git": b"a file, not a folder"}

    def packed_names(self, out="out.exe"):
        package = Package(self.read(out), self.read("stub32.exe"))
        return sorted(r["name"] for r in package.records)

    def test_patterns_leave_out_files_and_folders(self):
        make_tree(self.path("src"), self.TREE)
        with open(self.path("excludes.txt"), "wb") as f:
            f.write(b"# build output\r\n**/*.o\r\n\nbuild/\n")
        self.build(extra=["--exclude", ".git/", "--exclude-from", "excludes.txt", "-q"])
        self.assertEqual(["src\\docs\\.git", "src\\notes.txt", "src\\src\\main.c"],
                         self.packed_names())
        # Without the excludes everything is packed.
        self.build(out="all.exe", extra=["-q"])
        self.assertEqual(len(self.TREE), len(self.packed_names("all.exe")))

    def test_excluded_entries_are_never_opened(self):
        if self.windows:
            self.skipTest("links cannot be made for the Windows builder from here")
        make_tree(self.path("src"), {"keep.txt": b"k", "cache/x": b"x"})
        # Each of these fails a build that looks at it.
        os.symlink("nowhere", self.path("src", "dangling"))
        os.symlink("..", self.path("src", "cache", "loop"))
        self.build(expect=2)
        code, out, err = self.build(extra=["--exclude", "dangling", "--exclude", "cache/"])
        self.assertEqual("", err)
        self.assertEqual(["src\\keep.txt"], self.packed_names())

    def test_dry_run_lists_and_writes_nothing(self):
        make_tree(self.path("src"), self.TREE)
        before = sorted(os.listdir(self.dir))
        code, out, err = self.vsfx("build", "src", "--dry-run", "--exclude", "**/*.o",
                                   "--exclude", ".git/", "--exclude", "build/")
        lines = out.replace("\r\n", "\n").splitlines()
        self.assertEqual([("20", "docs/.git"), ("5", "notes.txt"), ("9", "src/main.c")],
                         [tuple(line.split()) for line in lines[:-1]])
        self.assertEqual("vsfx: would pack 3 files, 34 bytes (4 left out); nothing written",
                         lines[-1])
        self.assertEqual("", err)
        self.assertEqual(before, sorted(os.listdir(self.dir)))
        # Problems are reported as a build would, and nothing is written.
        make_tree(self.path("src"), {"NOTES.TXT": b""})
        code, out, err = self.vsfx("build", "src", "--dry-run", "-o", "x.exe", expect=2)
        self.assertIn("differ only in case", err)
        self.assertEqual(before, sorted(os.listdir(self.dir)))

    def test_bad_patterns(self):
        make_tree(self.path("src"), {"a": b""})
        for extra, message in ((["--exclude", "[a"], "ends inside a [...] set"),
                               (["--exclude-from", "none.txt"], "cannot read --exclude-from "
                                                                "none.txt")):
            with self.subTest(extra=extra):
                code, out, err = self.build(extra=extra, expect=2)
                self.assertIn(message, err)


class Json(VsfxCase):
    """list --json and verify --json, read back as JSON."""

    def test_settings_files_and_attributes(self):
        files = sample_tree()
        make_tree(self.path("src"), files)
        os.chmod(self.path("src", "readme.txt"), 0o444)
        self.build(extra=["--run", "setup.exe /q", "--product", "Caf\u00e9 \"1\"",
                          "--password", "pw", "-q"])
        package = Package(self.read("out.exe"), self.read("stub32.exe"))
        for command in ("list", "verify"):
            with self.subTest(command=command):
                code, out, err = self.vsfx(command, "--json", "out.exe")
                doc = json.loads(out)
                self.assertEqual("", err)
                self.assertEqual("out.exe", doc["package"])
                self.assertTrue(doc["sound"])
                self.assertEqual([], doc["problems"])
                settings = doc["settings"]
                self.assertEqual("Caf\u00e9 \"1\"", settings["product"])
                self.assertEqual("setup.exe /q", settings["setupCommand"])
                self.assertEqual("src\\", settings["prefix"])
                self.assertTrue(settings["password"])
                self.assertEqual(len(files), settings["fileCount"])
                self.assertEqual(len(self.read("out.exe")), settings["fileLength"])
                self.assertFalse(settings["signed"])
                self.assertEqual([r["name"] for r in package.records],
                                 [f["name"] for f in doc["files"]])
                for record, f in zip(package.records, doc["files"]):
                    relative = record["name"][len("src\\"):].replace("\\", "/")
                    data = files[relative]
                    self.assertEqual(len(data), f["size"])
                    self.assertEqual("%08x" % zlib.crc32(data), f["crc32"])
                    self.assertEqual(record["zip_length"] > 0, f["compressedSize"] >= 0)
                    y, mo, d, h, mi, s = dos_date_time(record["date"], record["time"])
                    self.assertEqual("%04d-%02d-%02dT%02d:%02d:%02d" % (y, mo, d, h, mi, s),
                                     f["time"])
                    self.assertEqual(relative == "readme.txt", f["attributes"]["readOnly"])
                    self.assertFalse(f["attributes"]["hidden"])

    def test_problems_have_their_class(self):
        make_tree(self.path("src"), {"a.txt": b"a" * 1000, "b.txt": b"b"})
        self.build(extra=["-q"])
        data = bytearray(self.read("out.exe"))
        package = Package(bytes(data), self.read("stub32.exe"))
        # A flipped byte in the first image's data: damaged, found by verify.
        broken = bytearray(data)
        first = package.records[0]
        broken[first["zip_at"] + 30 + len("a.txt") + 2] ^= 0xFF
        with open(self.path("broken.exe"), "wb") as f:
            f.write(broken)
        # A stored name Windows cannot create: cannot be installed.
        named = bytearray(data)
        at = package.records[1]["name_at"]
        named[at:at + len(b"src\\b?txt")] = scramble(b"src\\b?txt")
        with open(self.path("named.exe"), "wb") as f:
            f.write(named)
        cases = [("broken.exe", "damaged"), ("named.exe", "cannot be installed"),
                 ("missing.exe", "unreadable"), ("src", "unreadable")]
        for name, problem_class in cases:
            with self.subTest(package=name):
                code, out, err = self.vsfx("verify", "--json", name, expect=1)
                doc = json.loads(out)
                self.assertFalse(doc["sound"])
                self.assertEqual(1, len(doc["problems"]))
                self.assertEqual(problem_class, doc["problems"][0]["class"])
                # The text names the same problem in the same words.
                _, _, text = self.vsfx("verify", name, expect=1)
                self.assertIn(doc["problems"][0]["message"], text)
        self.vsfx("extract", "--json", "out.exe", "x", expect=2)


class Damage(VsfxCase):
    """Damaged packages fail verify naming the first damaged record."""

    def setUp(self):
        super().setUp()
        make_tree(self.path("src"), {"a.txt": b"first " * 3000, "b.bin": noise(9000),
                                     "c.txt": b"third " * 2000})
        self.build()
        self.good = self.read("out.exe")
        self.pkg = Package(self.good, self.read("stub32.exe"))

    def check(self, data, message):
        with open(self.path("bad.exe"), "wb") as f:
            f.write(data)
        code, _, err = self.vsfx("verify", "bad.exe", expect=1)
        self.assertIn(message, err)
        self.assertEqual(1, err.count("\n"), err)
        return err

    def test_damage_table(self):
        r = self.pkg.records
        b = r[1]
        cases = []
        cases.append(("truncated in the last image", self.good[:-10],
                      "record 3 (src\\c.txt): cut short"))
        cases.append(("truncated in the middle record", self.good[:b["zip_at"] + 5],
                      "record 2 (src\\b.bin): cut short"))
        flipped = bytearray(self.good)
        flipped[b["zip_at"] + 30 + 5 + 100] ^= 0x55  # inside b.bin's data
        cases.append(("flipped byte in an image", bytes(flipped),
                      "record 2 (src\\b.bin): ZIP image: error -1184"))
        longer = bytearray(self.good)
        at = b["zip_length_at"]
        longer[at:at + 4] = (b["zip_length"] + 1).to_bytes(4, "little")
        cases.append(("ZIP length one too long", bytes(longer),
                      "record 2 (src\\b.bin): ZIP image: its end record ends at"))
        zero = bytearray(self.good)
        zero[at:at + 4] = (0).to_bytes(4, "little")
        cases.append(("ZIP length zero", bytes(zero), "record 2 (src\\b.bin): ZIP length 0"))
        name_len = bytearray(self.good)
        name_len[r[2]["at"]:r[2]["at"] + 4] = (261).to_bytes(4, "little")
        cases.append(("name length 261", bytes(name_len),
                      "record 3: name length 261 is outside 1..260"))
        evil = bytearray(self.good)
        a = r[0]
        hostile = b"src\\..\\ab"
        self.assertEqual(len(a["name"]), len(hostile))
        evil[a["name_at"]:a["name_at"] + len(hostile)] = scramble(hostile)
        cases.append(("name leaving the folder", bytes(evil),
                      "record 1 (src\\..\\ab): damaged: a folder or file name in it is \".\", \"..\""))
        slash = bytearray(self.good)
        slashed = b"src\\x/a.t"
        self.assertEqual(len(a["name"]), len(slashed))
        slash[a["name_at"]:a["name_at"] + len(slashed)] = scramble(slashed)
        cases.append(("a '/' in a name", bytes(slash), "record 1 (src\\x/a.t): damaged: the name holds a '/'"))
        version = bytearray(self.good)
        set_descriptor_number(version, self.pkg.descriptor_offset, "version", 7)
        cases.append(("descriptor version 7", bytes(version), "expected 404 and 6"))
        blocks = bytearray(self.good)
        set_descriptor_number(blocks, self.pkg.descriptor_offset, "total_blocks",
                              self.pkg.total_blocks + 1)
        cases.append(("block count off by one", bytes(blocks), "blocks but the records hold"))
        for what, data, message in cases:
            with self.subTest(what=what):
                self.check(data, message)
        # extract refuses the hostile name before writing anything.
        with open(self.path("evil.exe"), "wb") as f:
            f.write(bytes(evil))
        code, _, err = self.vsfx("extract", "evil.exe", "x", expect=1)
        self.assertIn("nothing was extracted", err)
        self.assertFalse(os.path.exists(self.path("x")))

    def test_trailing_data_is_allowed(self):
        with open(self.path("tail.exe"), "wb") as f:
            f.write(self.good + b"\0" * 8 + b"appended signature")
        self.vsfx("verify", "tail.exe")


def shared_data_stub(stub, count, blob):
    """A copy of `stub` (a program linked with its resource section last)
    whose resource section holds the stub's two package resources and
    `count` RCDATA resources (type 10, ids 1..count) whose data entries all
    name the one `blob`: a small file that a reader copying each resource's
    data would hold `count` times."""
    pe = import_pefile().PE(data=stub)
    found = pe_resources(stub)
    named = [("MYRESOURCE", found[(1024, "MYRESOURCE", 1033)]),
             ("VSFXOPTIONS", found[(1024, "VSFXOPTIONS", 1033)])]
    section = pe.sections[-1]
    rva = section.VirtualAddress
    # Layout: root, the two type directories, the language directories,
    # the data entries, the name strings, then the data (8-byte aligned).
    types_at = 16 + 8 * 2
    rcdata_at, package_at = types_at, types_at + 16 + 8 * count
    languages_at = package_at + 16 + 8 * 2
    entries_at = languages_at + 24 * (count + 2)
    strings_at = entries_at + 16 * (count + 2)
    strings = b"".join(struct.pack("<H", len(n)) + n.encode("utf-16-le") for n, _ in named)
    data_at = (strings_at + len(strings) + 7) & ~7
    tree = bytearray(data_at)
    tree[strings_at:strings_at + len(strings)] = strings
    places, out = [], bytearray()
    for _, data in named:
        places.append((data_at + len(out), len(data)))
        out += data + bytes(-len(data) % 8)
    blob_at = data_at + len(out)
    tree += out + blob
    struct.pack_into("<HH", tree, 12, 0, 2)
    struct.pack_into("<IIII", tree, 16, 10, 0x80000000 | rcdata_at, 1024, 0x80000000 | package_at)
    leaves = [(blob_at, len(blob))] * count + places
    struct.pack_into("<HH", tree, rcdata_at + 12, 0, count)
    for i in range(count):
        struct.pack_into("<II", tree, rcdata_at + 16 + 8 * i, i + 1,
                         0x80000000 | (languages_at + 24 * i))
    struct.pack_into("<HH", tree, package_at + 12, 2, 0)
    string = strings_at
    for k, (name, _) in enumerate(named):
        struct.pack_into("<II", tree, package_at + 16 + 8 * k, 0x80000000 | string,
                         0x80000000 | (languages_at + 24 * (count + k)))
        string += 2 + 2 * len(name)
    for i, (at, size) in enumerate(leaves):
        directory = languages_at + 24 * i
        struct.pack_into("<HH", tree, directory + 12, 0, 1)
        struct.pack_into("<II", tree, directory + 16, 1033, entries_at + 16 * i)
        struct.pack_into("<II", tree, entries_at + 16 * i, rva + at, size)
    file_align = pe.OPTIONAL_HEADER.FileAlignment
    section_align = pe.OPTIONAL_HEADER.SectionAlignment
    raw = tree + bytes(-len(tree) % file_align)
    data = bytearray(stub[:section.PointerToRawData]) + raw
    header = section.get_file_offset()
    struct.pack_into("<I", data, header + 8, len(tree))
    struct.pack_into("<I", data, header + 16, len(raw))
    optional = pe.OPTIONAL_HEADER.get_file_offset()
    struct.pack_into("<I", data, optional + 56,
                     rva + (len(tree) + section_align - 1) // section_align * section_align)
    struct.pack_into("<I", data, pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].get_file_offset() + 4,
                     len(tree))
    return bytes(data)


def shared_image_ico(count, image):
    """An .ico file of `count` entries that all name the one `image`."""
    at = 6 + 16 * count
    head = struct.pack("<HHH", 0, 1, count) + b"".join(
        struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(image), at) for _ in range(count))
    return head + image


class Memory(VsfxCase):
    """A build's memory does not grow with a file's size; too little memory
    is one error line and no partial package, never an abort."""
    resource_stubs = True

    def setUp(self):
        if self.windows:
            self.skipTest("peak memory and address-space limits are read and set the POSIX way")
        super().setUp()

    def peak_kib(self, *args):
        """Runs vsfx in a child of its own; returns its exit code and peak RSS."""
        probe = ("import resource, subprocess, sys\n"
                 "code = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode\n"
                 "print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
        result = subprocess.run([sys.executable, "-c", probe, ARGS.vsfx] + list(args),
                                cwd=self.dir, stdout=subprocess.PIPE, check=True)
        code, peak = result.stdout.split()
        return int(code), int(peak)

    def test_a_large_file_is_not_held_in_memory(self):
        make_tree(self.path("small"), {"a.txt": b"a"})
        make_tree(self.path("large"), {"a.txt": b"a", "large.bin": os.urandom(64 << 20)})
        common = ["-q", "--level", "1", "--stub", "stub32.exe"]
        code, small = self.peak_kib("build", "small", "-o", "small.exe", *common)
        self.assertEqual(0, code)
        code, large = self.peak_kib("build", "large", "-o", "large.exe", *common)
        self.assertEqual(0, code)
        # Holding the file's image even once would take 64 MiB more.
        self.assertLess(large - small, 24 << 10, (small, large))
        self.vsfx("verify", "large.exe")

    def test_shared_bytes_are_not_copied_per_entry(self):
        # 1,000 resources, or icon images, naming one blob of 1 MiB: a file
        # of about 1 MiB that costs 1 GiB to a reader that copies each. Read
        # as views (list, verify) or refused (an icon file whose images
        # overlap, a stub whose resources would not fit a section), each
        # stays far below 64 MiB.
        blob = b"\x89PNG\r\n\x1a\n" + noise(1 << 20)
        with open(self.path("shared.exe"), "wb") as f:
            f.write(shared_data_stub(self.read("res32.exe"), 1000, blob))
        with open(self.path("shared.ico"), "wb") as f:
            f.write(shared_image_ico(1000, blob))
        make_tree(self.path("src"), {"SETUP.EXE": b"MZ"})
        self.build(stub="shared.exe", out="shared-package.exe", extra=["--run", "SETUP.EXE"])
        self.assertGreater(os.path.getsize(self.path("shared-package.exe")), 1 << 20)
        sanitized = b"AddressSanitizer" in open(ARGS.vsfx, "rb").read()
        for label, args, expected in [
                ("list", ["list", "shared-package.exe"], 0),
                ("verify", ["verify", "shared-package.exe"], 0),
                ("build --icon", ["build", "src", "-o", "icon.exe", "--stub", "res32.exe",
                                  "--run", "SETUP.EXE", "--icon", "shared.ico"], 2),
                ("build on the shared stub", ["build", "src", "-o", "version.exe", "--stub",
                                              "shared.exe", "--run", "SETUP.EXE",
                                              "--version", "1.0"], 2)]:
            with self.subTest(label):
                code, peak = self.peak_kib(*args)
                self.assertEqual(expected, code)
                # A sanitizer's shadow memory and quarantine cost more than
                # the limit; the run itself still has to succeed or refuse.
                if not sanitized:
                    self.assertLess(peak, 64 << 10, "peak %d KiB" % peak)

    def test_too_little_memory_is_one_clean_error(self):
        import resource

        def limited(megabytes, *args):
            def limit():
                resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, megabytes << 20))
            return subprocess.run([ARGS.vsfx] + list(args), cwd=self.dir, preexec_fn=limit,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        # The least address space the program starts in; a sanitizer's
        # shadow memory needs more than any limit here.
        start = next((m for m in range(8, 257, 8) if limited(m, "--version").returncode == 0),
                     None)
        if start is None:
            self.skipTest("vsfx does not start under an address-space limit")
        make_tree(self.path("src"), {"f%d.bin" % i: os.urandom(3 << 20) for i in range(8)})
        for megabytes in range(start, start + 256, 8):
            with self.subTest(megabytes=megabytes):
                result = limited(megabytes, "build", "src", "-o", "out.exe", "-q",
                                 "--level", "1", "--stub", "stub32.exe")
                err = result.stderr.decode("utf-8", "replace")
                leftovers = [n for n in os.listdir(self.dir) if ".partial" in n]
                self.assertEqual([], leftovers, err)
                if result.returncode == 0:
                    self.vsfx("verify", "out.exe")
                    break
                self.assertEqual(1, result.returncode, err)
                self.assertEqual(1, err.count("\n"), err)
                self.assertIn("not enough memory", err)


class Signing(VsfxCase):
    """A package signed afterwards still verifies."""

    def test_osslsigncode(self):
        make_tree(self.path("src"), sample_tree())
        self.build("stub64.exe")
        self.assertRan(0, sign_package(self.path("out.exe"), self.path("signed.exe")), "signing")
        self.assertGreater(len(self.read("signed.exe")), len(self.read("out.exe")))
        self.vsfx("verify", "signed.exe")
        self.vsfx("extract", "signed.exe", "x")
        self.assertEqual(sample_tree()["readme.txt"], self.read("x", "readme.txt"))
        # list says whether a signature follows, in text and in JSON; bytes
        # merely appended are no signature.
        with open(self.path("appended.exe"), "wb") as f:
            f.write(self.read("out.exe") + b"\0" * 8 + b"not a signature")
        for package, signed in (("signed.exe", True), ("out.exe", False),
                                ("appended.exe", False)):
            with self.subTest(package=package):
                code, out, _ = self.vsfx("list", package)
                self.assertEqual(signed, "an Authenticode signature follows the payload" in out)
                code, out, _ = self.vsfx("list", "--json", package)
                self.assertEqual(signed, json.loads(out)["settings"]["signed"])


class Determinism(VsfxCase):
    """Same files and times give the same bytes; SOURCE_DATE_EPOCH clamps."""

    def test_byte_identical_and_clamped(self):
        files = sample_tree()
        for copy in ("src", "copy"):
            make_tree(self.path(copy), files)
            for i, rel in enumerate(sorted(files)):
                t = 1500000000 + 1000 * i + (0 if copy == "src" else 7)
                os.utime(self.path(copy, *rel.split("/")), (t, t))
        self.build(out="one.exe")
        self.build(out="two.exe")
        self.assertEqual(self.read("one.exe"), self.read("two.exe"))
        # A copy with other (later) times gives the same package once the
        # epoch lies before all of them.
        env = {"SOURCE_DATE_EPOCH": "1400000000"}
        self.build(out="three.exe", env=env)
        self.vsfx("build", "copy", "-o", "four.exe", "--stub", "stub32.exe", "--prefix", "src\\",
                  env=env)
        self.assertEqual(self.read("three.exe"), self.read("four.exe"))
        self.assertNotEqual(self.read("one.exe"), self.read("three.exe"))
        p = Package(self.read("three.exe"), self.read("stub32.exe"))
        t = time.localtime(1400000000)
        self.assertTrue(all(r["date"] == ((t.tm_year - 1980) << 9 | t.tm_mon << 5 | t.tm_mday)
                            for r in p.records))


class CrossBuild(VsfxCase):
    """The Linux and the Windows builder make the same bytes of the same tree."""
    resource_stubs = True

    def test_linux_and_windows_packages_are_identical(self):
        if not self.windows or not ARGS.native_vsfx:
            self.skipTest("needs the Windows program and --native-vsfx")
        if not os.path.isfile(ARGS.native_vsfx):
            self.fail("no Linux builder at %s; build the native preset first" % ARGS.native_vsfx)
        files = sample_tree()
        files["big/text.txt"] = b"".join(b"line %d of a larger file\r\n" % i
                                         for i in range(400000))
        make_tree(self.path("src"), files)
        for i, rel in enumerate(sorted(files)):
            t = 1300000001 + 86400 * 37 * i
            os.utime(self.path("src", *rel.split("/")), (t, t))
        os.chmod(self.path("src", "readme.txt"), 0o444)
        with open(self.path("brand.ico"), "wb") as f:
            f.write(make_ico([(16, 4), (32, 32)]))
        with open(self.path("texts.txt"), "wb") as f:
            f.write("progress_text = Bitte warten \u2013 wird entpackt\n".encode("utf-8"))
        options = ["--run", "setup.exe /q", "--product", "Cross", "--password", "pw", "-q"]
        branded = options + ["--icon", "brand.ico", "--version", "2.0.1", "--company",
                             "Acme", "--caption", "Cross Setup", "--texts", "texts.txt",
                             "--elevation", "highest"]
        for stub, extra in (("stub32.exe", options), ("stub64.exe", options),
                            ("res32.exe", branded), ("res64.exe", branded)):
            with self.subTest(stub=stub):
                # One file name for both: the version resource holds it.
                for folder in ("windows", "linux"):
                    remove_tree(self.path(folder))
                    os.makedirs(self.path(folder))
                self.build(stub, "windows/package.exe", extra)
                self.assertRan(0, build_package(ARGS.native_vsfx, "src", "linux/package.exe",
                                                stub, extra, cwd=self.dir), "the Linux vsfx")
                self.assertEqual(self.read("linux", "package.exe"),
                                 self.read("windows", "package.exe"))


def string_table(block):
    """The 16 strings of a string-table block."""
    strings, at = [], 0
    for _ in range(16):
        length, = struct.unpack_from("<H", block, at)
        strings.append(block[at + 2:at + 2 + 2 * length].decode("utf-16-le"))
        at += 2 + 2 * length
    return strings


def dialog_texts(template):
    """The title of a classic dialog template and its items' texts by id."""
    def sz_or_ordinal(at):
        if struct.unpack_from("<H", template, at)[0] == 0xFFFF:
            return None, at + 4
        end = at
        while struct.unpack_from("<H", template, end)[0] != 0:
            end += 2
        return template[at:end].decode("utf-16-le"), end + 2
    style, = struct.unpack_from("<I", template, 0)
    count, = struct.unpack_from("<H", template, 8)
    _, at = sz_or_ordinal(18)               # menu
    _, at = sz_or_ordinal(at)               # class
    title, at = sz_or_ordinal(at)
    if style & 0x40:                        # DS_SETFONT: point size, typeface
        _, at = sz_or_ordinal(at + 2)
    texts = {}
    for _ in range(count):
        at = (at + 3) & ~3
        item_id, = struct.unpack_from("<H", template, at + 16)
        _, at = sz_or_ordinal(at + 18)      # class
        text, at = sz_or_ordinal(at)
        extra, = struct.unpack_from("<H", template, at)
        at += 2 + extra
        texts[item_id] = text
    return title, texts


def ico_images(ico):
    """(width, height, bits, bytes) of each image of an .ico file."""
    count, = struct.unpack_from("<H", ico, 4)
    out = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        out.append((w, h, bits, ico[offset:offset + size]))
    return out


class Identity(VsfxCase):
    """The publisher's identity: each option read back by pefile, an
    independent PE reader; the checksum; refusals."""
    resource_stubs = True

    TEXTS = ("# German texts\n"
             "progress_text = Bitte warten Sie, w\u00e4hrend die Dateien entpackt werden.\n"
             "confirm = %s wird installiert. M\u00f6chten Sie fortfahren?\n"
             "cannot_create = Die Datei %s kann nicht angelegt werden.\\nFehler %d\n"
             "ok_button = Weiter\n")

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def resources(self, name):
        return pe_resources(self.read(name))

    def test_options_read_back_by_pefile(self):
        make_tree(self.path("src"), sample_tree())
        images = [(16, 4), (32, 8), (48, 32), (256, "png")]
        self.write("brand.ico", make_ico(images))
        self.write("de.txt", self.TEXTS.encode("utf-8"))
        every = ["--icon", "brand.ico", "--version", "3.14.159.2653", "--company", "Acme GmbH",
                 "--description", "Widget Installer", "--copyright", "\u00a9 2026 Acme",
                 "--product-name", "Widget", "--caption", "Widget Setup", "--texts", "de.txt",
                 "--elevation", "admin"]
        cases = [
            ("version only", ["--version", "7"], {"version": (7, 0, 0, 0)}),
            ("version from --product", ["--version", "1.2", "--product", "Gadget"],
             {"version": (1, 2, 0, 0), "ProductName": "Gadget",
              "FileDescription": "Gadget Setup"}),
            ("caption", ["--caption", "Gadget \u00c9dition"], {"caption": "Gadget \u00c9dition"}),
            ("elevation highest", ["--elevation", "highest"], {"level": "highestAvailable"}),
            ("elevation invoker", ["--elevation", "invoker"], {"level": "asInvoker"}),
            ("icon", ["--icon", "brand.ico"], {"icon": True}),
            ("texts", ["--texts", "de.txt"], {"texts": True}),
            ("every option", every,
             {"version": (3, 14, 159, 2653), "CompanyName": "Acme GmbH",
              "FileDescription": "Widget Installer", "LegalCopyright": "\u00a9 2026 Acme",
              "ProductName": "Widget", "caption": "Widget Setup", "level": "requireAdministrator",
              "icon": True, "texts": True}),
        ]
        for stub in ("res32.exe", "res64.exe"):
            original = self.resources(stub)
            for label, options, expect in cases:
                with self.subTest(stub=stub, case=label):
                    self.build(stub, "out.exe", options + ["-q"])
                    self.check_package(stub, original, options, expect, ico_images(
                        self.read("brand.ico")))

    def check_package(self, stub, original, options, expect, images):
        data = self.read("out.exe")
        pe = import_pefile().PE(data=data)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum(), "checksum")
        last = max(pe.sections, key=lambda s: s.VirtualAddress)
        self.assertEqual(b".rsrc", last.Name.rstrip(b"\0"))
        image_end = last.PointerToRawData + last.SizeOfRawData
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage,
                         (last.VirtualAddress + last.Misc_VirtualSize + 0xFFF) & ~0xFFF)
        p = Package(data, data)
        self.assertEqual(image_end, p.payload_offset, "payload offset")
        self.assertEqual(len(data), p.package_size, "package size")
        got = pe_resources(data)
        touched = set()
        if "version" in expect:
            touched.add((16, 1, 1033))
            fixed = pe.VS_FIXEDFILEINFO[0]
            numbers = expect["version"]
            self.assertEqual((numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]),
                             (fixed.FileVersionMS, fixed.FileVersionLS))
            self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS),
                             (fixed.ProductVersionMS, fixed.ProductVersionLS))
            table = [t for info in pe.FileInfo[0] if hasattr(info, "StringTable")
                     for t in info.StringTable][0]
            self.assertEqual(b"040904B0", table.LangID.upper())
            fields = {k.decode(): v.decode("utf-8") for k, v in table.entries.items()}
            number = "%d.%d.%d.%d" % numbers
            self.assertEqual(number, fields.pop("FileVersion"))
            self.assertEqual(number, fields.pop("ProductVersion"))
            self.assertEqual("out.exe", fields.pop("OriginalFilename"))
            self.assertEqual({k: v for k, v in expect.items() if k[0].isupper()}, fields)
        strings = string_table(got[(6, 1, 1033)])
        progress_title, progress = dialog_texts(got[(5, 101, 1033)])
        password_title, password = dialog_texts(got[(5, 102, 1033)])
        if "caption" in expect:
            touched |= {(6, 1, 1033), (5, 101, 1033), (5, 102, 1033)}
            self.assertEqual([expect["caption"]] * 3, [strings[1], progress_title, password_title])
        if "texts" in expect:
            touched |= {(6, 1, 1033), (5, 101, 1033), (5, 102, 1033)}
            self.assertTrue(progress[200].startswith("Bitte warten Sie, w\u00e4hrend"))
            self.assertEqual("%s wird installiert. M\u00f6chten Sie fortfahren?", strings[8])
            self.assertEqual("Die Datei %s kann nicht angelegt werden.\r\nFehler %d", strings[5])
            self.assertEqual("Weiter", password[1])
            self.assertEqual(string_table(original[(6, 1, 1033)])[10], strings[10])
        if "level" in expect:
            touched.add((24, 1, 1033))
            self.assertIn(b'level="%s"' % expect["level"].encode(), got[(24, 1, 1033)])
        if "icon" in expect:
            group = got[(14, 99, 1033)]
            count, = struct.unpack_from("<H", group, 4)
            self.assertEqual(len(images), count)
            for i, (w, h, bits, blob) in enumerate(images):
                gw, gh, _, _, _, gbits, size, icon_id = struct.unpack_from("<BBBBHHIH", group,
                                                                          6 + 14 * i)
                self.assertEqual((w, h, bits, len(blob)), (gw, gh, gbits, size))
                self.assertEqual(blob, got[(3, icon_id, 1033)])
                touched.add((3, icon_id, 1033))
            touched.add((14, 99, 1033))
            old = [k for k in original if k[0] == 3 and k not in got]
            self.assertEqual(2, len(old), "the two images of the old program icon are gone")
        # Everything else is kept byte for byte; the descriptor is the
        # package's own.
        for key, value in original.items():
            if key[0] == 1024 or key in touched or key not in got:
                continue
            self.assertEqual(value, got[key], "resource %s" % (key,))
        self.assertEqual(len(original) + ("version" in expect),
                         len(got) + ("icon" in expect) * (2 - len(images)))
        self.vsfx("verify", "out.exe")
        remove_tree(self.path("x"))
        self.vsfx("extract", "out.exe", "x")
        self.assertEqual(sample_tree()["readme.txt"], self.read("x", "readme.txt"))

    def test_without_identity_options_the_stub_is_copied_unchanged(self):
        make_tree(self.path("src"), sample_tree())
        for stub in ("res32.exe", "stub64.exe"):
            with self.subTest(stub=stub):
                self.build(stub, "out.exe", ["-q", "--product", "Plain"])
                data, stub_bytes = self.read("out.exe"), self.read(stub)
                at = stub_descriptor_offset(stub_bytes)
                self.assertEqual(stub_bytes[:at], data[:at])
                self.assertEqual(stub_bytes[at + DESCRIPTOR_SIZE:], data[at + DESCRIPTOR_SIZE:
                                                                         len(stub_bytes)])

    def test_refusals_leave_nothing(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        good = make_ico([(16, 4)])
        damaged_icons = [
            ("empty.ico", b"", "--icon empty.ico is empty"),
            ("none.ico", b"\0\0\1\0\0\0", "holds no images"),
            ("cut.ico", good[:40], "image 1 lies outside the file"),
            ("text.ico", b"not an icon at all", "is not an icon file"),
        ]
        for name, data, _ in damaged_icons:
            self.write(name, data)
        texts = [
            ("swapped.txt", "cannot_create = Fehler %d bei %s\n",
             '"cannot_create" must hold the placeholders %s%d in this order'),
            ("lost.txt", "confirm = Installieren?\n", '"confirm" must hold the placeholders %s'),
            ("added.txt", "corrupt = Kaputt: %s\n", '"corrupt" must hold no placeholder'),
            ("unknown.txt", "titel = x\n", 'line 1: unknown key "titel"'),
            ("greek.txt", "corrupt = \u03b1\u03b2\u03b3\n",
             'the text of "corrupt" has characters that code page 1252 cannot hold'),
        ]
        for name, text, _ in texts:
            self.write(name, text.encode("utf-8"))
        self.write("latin1.txt", "corrupt = d\u00e9fectueux\n".encode("latin-1"))
        cases = [(["--icon", n], m) for n, _, m in damaged_icons]
        cases += [(["--texts", n], m) for n, _, m in texts]
        cases += [
            (["--texts", "latin1.txt"], "is not UTF-8 text"),
            (["--texts", "missing.txt"], "cannot read --texts missing.txt"),
            (["--icon", "missing.ico"], "cannot read --icon missing.ico"),
            (["--version", "1.2.3.4.5"], "--version must be one to four numbers"),
            (["--version", "65536"], "--version must be one to four numbers"),
            (["--version", "1..2"], "--version must be one to four numbers"),
            (["--company", "Acme"], "--company goes into the version resource; give --version"),
            (["--elevation", "root"], "--elevation must be invoker, highest or admin"),
            (["--caption", "x" * 128], "--caption is 128 bytes in code page 1252; at most 127"),
        ]
        if not self.windows:  # Wine hands a Windows program its arguments in code page 1252
            cases.append((["--caption", "\u65e5\u672c"],
                          "--caption has characters that code page 1252"))
        for options, message in cases:
            with self.subTest(options=options):
                _, _, err = self.build("res32.exe", "out.exe", options, expect=2)
                self.assertIn(message, err)
                self.assertEqual([], [n for n in os.listdir(self.dir) if n.startswith("out")])
        # A stub linked with a section after its resources cannot be rebuilt.
        _, _, err = self.build("stub32.exe", "out.exe", ["--version", "1"], expect=2)
        self.assertIn("has the section .reloc after its resources", err)
        self.assertFalse(os.path.exists(self.path("out.exe")))

    def test_list_shows_and_verify_checks_the_identity(self):
        make_tree(self.path("src"), sample_tree())
        self.write("brand.ico", make_ico([(16, 4), (32, 32)]))
        self.build("res32.exe", "out.exe", ["-q", "--icon", "brand.ico", "--version", "1.5",
                                             "--product-name", "Widget", "--caption", "Widget",
                                             "--elevation", "highest"])
        _, out, _ = self.vsfx("list", "out.exe")
        for line in ("icon:           16x16, 4 bits; 32x32, 32 bits", "version:        1.5.0.0",
                     "  ProductName        Widget", "  FileDescription    Widget Setup",
                     "caption:        Widget", "elevation:      highest", "correct"):
            self.assertIn(line, out)
        _, out, _ = self.vsfx("list", "--json", "out.exe")
        identity = json.loads(out)["identity"]
        self.assertEqual(["16x16, 4 bits", "32x32, 32 bits"], identity["icon"])
        self.assertEqual("Widget Setup", identity["version"]["FileDescription"])
        self.assertEqual(("Widget", "highest", True),
                         (identity["caption"], identity["elevation"], identity["checksumCorrect"]))
        # verify reads the PE structure: a wrong SizeOfImage (larger: a
        # smaller one leaves the resources outside the image, which the
        # resource lookup refuses first), a section cut away from the payload.
        data = bytearray(self.read("out.exe"))
        pe = import_pefile().PE(data=bytes(data))
        size_at = pe.OPTIONAL_HEADER.get_file_offset() + 56
        last = pe.sections[-1]
        for label, edit, message in [
                ("SizeOfImage",
                 lambda d: struct.pack_into("<I", d, size_at,
                                            pe.OPTIONAL_HEADER.SizeOfImage + 0x1000),
                 "gives SizeOfImage %d" % (pe.OPTIONAL_HEADER.SizeOfImage + 0x1000)),
                ("raw size", lambda d: struct.pack_into("<I", d, last.get_file_offset() + 16,
                                                        last.SizeOfRawData + 0x200),
                 "has its program image end at")]:
            with self.subTest(label):
                damaged = bytearray(data)
                edit(damaged)
                self.write("damaged.exe", bytes(damaged))
                _, _, err = self.vsfx("verify", "damaged.exe", expect=1)
                self.assertIn(message, err)
                _, out, _ = self.vsfx("verify", "--json", "damaged.exe", expect=1)
                self.assertIn(message, json.loads(out)["problems"][0]["message"])

    def test_signed_branded_package_verifies(self):
        make_tree(self.path("src"), sample_tree())
        self.build("res64.exe", "out.exe", ["-q", "--version", "1.0", "--company", "Acme",
                                             "--caption", "Acme Setup"])
        self.assertRan(0, sign_package(self.path("out.exe"), self.path("signed.exe")), "signing")
        self.assertRan(0, run_tool(["osslsigncode", "verify", "-CAfile", self.path("cert.pem"),
                                    "-in", self.path("signed.exe")]), "osslsigncode verify")
        self.vsfx("verify", "signed.exe")
        _, out, _ = self.vsfx("list", "signed.exe")
        self.assertIn("an Authenticode signature follows the payload", out)


class Options(VsfxCase):
    """The package options record: written by build, shown by list, judged
    by verify."""

    # (build options, version, flags and wait mode in the record, list's
    # lines, JSON). Without an option the bare stub's blank record stays.
    ROWS = [
        ([], 0, 0, WAIT_SETUP,
         ["options record: blank (every option off)",
          "wait for:       setup (the setup program)",
          "-sms:           appended when the command holds SETUP",
          "pass arguments: first (before the command's own)",
          "leftovers:      not marked"],
         {"record": "blank", "wait": "setup", "noSms": False, "passArgs": "first",
          "removeLeftovers": False}),
        (["--wait", "tree", "--no-sms", "--pass-args", "last", "--remove-leftovers"], 1,
         OPTION_NO_SMS | OPTION_PASS_ARGS_LAST | OPTION_REMOVE_LEFTOVERS, WAIT_TREE,
         ["options record: set",
          "wait for:       tree (the setup program and all it started)",
          "-sms:           never appended",
          "pass arguments: last (after the command's own)",
          "leftovers:      removed by a later run"],
         {"record": "set", "wait": "tree", "noSms": True, "passArgs": "last",
          "removeLeftovers": True}),
        (["--pass-args", "first", "--wait", "setup"], 0, 0, WAIT_SETUP, None, None),
        (["--wait", "tree"], 1, 0, WAIT_TREE, None, None),
    ]

    def test_written_listed_and_verified(self):
        make_tree(self.path("src"), {"setup.exe": b"MZ", "a.txt": b"a"})
        self.assertEqual({"at": read_options(self.read("stub32.exe"))["at"], "version": 0,
                          "flags": 0, "wait": 0}, read_options(self.read("stub32.exe")),
                         "the stand-in's blank record")
        for extra, version, flags, wait, lines, doc in self.ROWS:
            for stub in ("stub32.exe", "stub64.exe"):
                with self.subTest(extra=extra, stub=stub):
                    self.build(stub, extra=["--run", "setup.exe", "-q"] + extra)
                    record = read_options(self.read("out.exe"))
                    self.assertEqual((version, flags, wait),
                                     (record["version"], record["flags"], record["wait"]))
                    self.assertEqual(read_options(self.read(stub))["at"], record["at"],
                                     "patched in place")
                    if lines is None:
                        continue
                    code, out, err = self.vsfx("list", "out.exe")
                    for line in lines:
                        self.assertIn(line + "\n", out.replace("\r\n", "\n"))
                    code, out, err = self.vsfx("list", "--json", "out.exe")
                    self.assertEqual(doc, json.loads(out)["settings"]["options"])
                    self.vsfx("verify", "out.exe")

    def test_damaged_record_fails_verify(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        self.build(extra=["-q", "--wait", "tree"])
        good = self.read("out.exe")
        at = read_options(good)["at"]
        # (what, offset in the record, new 32-bit value)
        for what, offset, value in (("version 2", 12, 2), ("unknown flag", 16, 8),
                                    ("wait mode 2", 20, 2), ("reserved", 24, 1),
                                    ("blank with a flag", 12, 0)):
            with self.subTest(what=what):
                data = bytearray(good)
                struct.pack_into("<I", data, at + offset, value)
                with open(self.path("bad.exe"), "wb") as f:
                    f.write(data)
                code, out, err = self.vsfx("verify", "bad.exe", expect=1)
                self.assertIn("the options record is damaged", err)
                code, out, err = self.vsfx("verify", "--json", "bad.exe", expect=1)
                doc = json.loads(out)
                self.assertEqual("damaged", doc["problems"][0]["class"])

    def test_bad_values_and_stubs_without_the_record(self):
        make_tree(self.path("src"), {"a.txt": b"a"})
        for extra, message in ((["--wait", "all"], "--wait must be setup or tree"),
                               (["--pass-args", "middle"], "--pass-args must be first or last")):
            with self.subTest(extra=extra):
                code, out, err = self.build(extra=extra, expect=2)
                self.assertIn(message, err)
        # A stub whose resource has another name carries no options record:
        # it still builds packages as before, but takes no options.
        name = "VSFXOPTIONS".encode("utf-16-le")
        stub = self.read("stub32.exe")
        self.assertEqual(1, stub.count(name))
        with open(self.path("old.exe"), "wb") as f:
            f.write(stub.replace(name, "VSFXOPTIONZ".encode("utf-16-le")))
        self.build("old.exe", extra=["-q"])
        code, out, err = self.vsfx("list", "out.exe")
        self.assertIn("options record: none (every option off)\n", out.replace("\r\n", "\n"))
        self.vsfx("verify", "out.exe")
        code, out, err = self.build("old.exe", extra=["-q", "--no-sms"], expect=2)
        self.assertIn("takes no --wait, --no-sms", err)


def pe_like(size, seed):
    """Bytes that start like a PE file for i386 ("MZ", e_lfanew at 60
    pointing at "PE\\0\\0" and the machine 0x14C) and hold call
    instructions among noise and text."""
    body = bytearray(noise(size // 8, seed) * 8 + bytes(size % 8))
    for i in range(0x200, size - 5, 29):
        body[i:i + 5] = b"\xE8" + struct.pack("<i", (i * 7) % 4096)
    for i in range(0x400, size - 40, 400):
        body[i:i + 32] = b"install the product's files here"
    body[0:2] = b"MZ"
    body[60:64] = struct.pack("<I", 0x80)
    body[0x80:0x86] = b"PE\0\0\x4c\x01"  # for i386
    return bytes(body)


def xz_member(image):
    """The one member of a ZIP image, read from its local header: (version
    needed, method, CRC-32, declared size, the member's data)."""
    version, _, method = struct.unpack_from("<HHH", image, 4)
    crc, packed, size, name_length, extra_length = struct.unpack_from("<IIIHH", image, 14)
    start = 30 + name_length + extra_length
    return version, method, crc, size, image[start:start + packed]


def xz_facts(stream):
    """The check kind, the filter IDs of the first block and its LZMA2
    dictionary size, from an xz stream's headers."""
    check = stream[7] & 0x0F
    at = 12
    flags = stream[at + 1]
    at += 2

    def varint():
        nonlocal at
        value, shift = 0, 0
        while True:
            byte = stream[at]
            at += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                return value
    for bit in (0x40, 0x80):
        if flags & bit:
            varint()
    filters, dictionary = [], None
    for _ in range((flags & 3) + 1):
        fid = varint()
        length = varint()
        props = stream[at:at + length]
        at += length
        filters.append(fid)
        if fid == 0x21:
            bits = props[0]
            dictionary = (2 | (bits & 1)) << (bits // 2 + 11)
    return check, filters, dictionary


def with_last_member_data(package, stub, member_data):
    """The package with the member data of its last record's one-member ZIP
    image replaced by `member_data`: the sizes in the local header, the
    central record and the end record, the record's length and the
    descriptor's package size and block count follow."""
    at = stub_descriptor_offset(stub)
    records = payload_records(package, at)
    last = records[-1]
    image = bytearray(package[last["zip"]:last["zip"] + last["zip_length"]])
    name_length, extra_length = struct.unpack_from("<HH", image, 26)
    start = 30 + name_length + extra_length
    old_length = struct.unpack_from("<I", image, 18)[0]
    central = image.index(b"PK\1\2", start + old_length)
    image = image[:start] + member_data + image[start + old_length:]
    moved = len(member_data) - old_length
    struct.pack_into("<I", image, 18, len(member_data))
    struct.pack_into("<I", image, central + moved + 20, len(member_data))
    end = image.index(b"PK\5\6", central + moved)
    struct.pack_into("<I", image, end + 16, central + moved)
    out = bytearray(package[:last["start"]]) + pack_record(last["name"], last["date"],
                                                           last["time"], bytes(image))
    blocks = sum(blocks_for(r["zip_length"]) for r in records[:-1]) + blocks_for(len(image))
    for field, value in (("package_size", len(out)), ("total_blocks", blocks)):
        set_descriptor_number(out, at, field, value)
    return bytes(out)


class Xz(VsfxCase):
    """--method xz: each image's member is an xz stream that Python's lzma
    reads, x86 PE files behind the x86 filter, dictionaries fitted to the file;
    verify and extract read the packages back."""

    def tree(self):
        files = sample_tree()
        files["setup.exe"] = pe_like(60000, 11)
        files["lib/helper.dll"] = pe_like(150000, 12)
        files["lib/not_a_pe.dll"] = b"MZ" + b"text, not a program. " * 3000
        return files

    def test_members_are_xz_streams_that_lzma_reads(self):
        files = self.tree()
        make_tree(self.path("src"), files)
        for stub, level in (("stub32.exe", "9"), ("stub64.exe", "2")):
            with self.subTest(stub=stub, level=level):
                out = "xz-" + stub
                self.build(stub, out, ["--method", "xz", "--level", level, "-q"])
                p = Package(self.read(out), self.read(stub))
                by_name = {r["name"].split("\\", 1)[1].replace("\\", "/"): r for r in p.records}
                self.assertEqual(sorted(files), sorted(by_name))
                for rel, contents in files.items():
                    r = by_name[rel]
                    image = p.data[r["zip_at"]:r["zip_at"] + r["zip_length"]]
                    version, method, crc, size, data = xz_member(image)
                    self.assertEqual(len(contents), size, rel)
                    self.assertEqual(zlib.crc32(contents), crc, rel)
                    if method == 0:  # compressing did not shrink it
                        self.assertIn(rel, ("data/noise.bin", "data/exactly16k.bin",
                                            "empty.dat", "docs/Caf\u00e9.txt"), rel)
                        self.assertEqual((20, contents), (version, data), rel)
                        continue
                    self.assertEqual((63, 95), (version, method), rel)
                    self.assertEqual(contents, lzma.decompress(data, format=lzma.FORMAT_XZ), rel)
                    # Another ZIP reader takes the image as it is.
                    with open(self.path("image.zip"), "wb") as f:
                        f.write(image)
                    ran = subprocess.run(["bsdtar", "-xOf", self.path("image.zip")],
                                         capture_output=True)
                    self.assertEqual((0, contents), (ran.returncode, ran.stdout), rel + ": bsdtar")
                    check, filters, dictionary = xz_facts(data)
                    self.assertEqual(1, check, rel + ": CRC-32")
                    program = rel in ("setup.exe", "lib/helper.dll")
                    self.assertEqual([0x04, 0x21] if program else [0x21], filters, rel)
                    self.assertLessEqual(dictionary, max(4096, len(contents) * 3 // 2), rel)
                self.vsfx("verify", out)
                target = "x-" + stub
                self.vsfx("extract", out, target, env={"TZ": "UTC"})
                for rel, contents in files.items():
                    self.assertEqual(contents, self.read(target, *rel.split("/")), rel)
        # xz makes this tree smaller than deflate does.
        self.build("stub32.exe", "deflate.exe", ["-q"])
        self.assertLess(len(self.read("xz-stub32.exe")), len(self.read("deflate.exe")))

    def test_method_choice_and_reproducible_bytes(self):
        files = self.tree()
        make_tree(self.path("src"), files, mtime=1500000000)
        self.build(out="one.exe", extra=["--method", "xz", "-q"])
        self.build(out="two.exe", extra=["--method", "xz", "-q"])
        self.assertEqual(self.read("one.exe"), self.read("two.exe"))
        if self.windows and ARGS.native_vsfx:
            self.assertRan(0, build_package(ARGS.native_vsfx, "src", "linux.exe", "stub32.exe",
                                            ["--method", "xz", "-q"], cwd=self.dir),
                           "the Linux vsfx")
            self.assertEqual(self.read("linux.exe"), self.read("one.exe"))
        # Deflate named is deflate unnamed; store stores every member.
        self.build(out="plain.exe", extra=["-q"])
        self.build(out="named.exe", extra=["--method", "deflate", "-q"])
        self.assertEqual(self.read("plain.exe"), self.read("named.exe"))
        self.build(out="store.exe", extra=["--method", "store", "--level", "9", "-q"])
        p = Package(self.read("store.exe"), self.read("stub32.exe"))
        for r in p.records:
            image = p.data[r["zip_at"]:r["zip_at"] + r["zip_length"]]
            self.assertEqual(0, xz_member(image)[1], r["name"])
        self.vsfx("verify", "store.exe")
        code, _, err = self.build(out="bad.exe", extra=["--method", "lzma"], expect=2)
        self.assertIn("--method must be deflate, xz or store", err)
        self.assertFalse(os.path.exists(self.path("bad.exe")))

    def test_verify_judges_filters_and_trailing_bytes_as_the_stub_does(self):
        # The last record's member is given other xz data, written by Python's
        # lzma; the stub's decoder-only liblzma knows LZMA2 and x86 only, and
        # verify must call damaged what the stub would.
        contents = b"".join(b"%d;" % (i * i) for i in range(4000))
        make_tree(self.path("src"), {"a.txt": b"a", "z.txt": contents})
        self.build(extra=["--method", "xz", "-q"])
        data, stub = self.read("out.exe"), self.read("stub32.exe")

        def xz(*filters):
            return lzma.compress(contents, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32,
                                 filters=list(filters) + [{"id": lzma.FILTER_LZMA2, "preset": 6}])
        plain = xz()
        for label, stream, damage in (
                ("LZMA2 alone", plain, None),
                ("x86 then LZMA2", xz({"id": lzma.FILTER_X86}), None),
                ("delta", xz({"id": lzma.FILTER_DELTA, "dist": 3}), "filters other than LZMA2"),
                ("ARM", xz({"id": lzma.FILTER_ARM}), "filters other than LZMA2"),
                ("SPARC", xz({"id": lzma.FILTER_SPARC}), "filters other than LZMA2"),
                ("70 bytes after the stream", plain + b"j" * 70,
                 "go on for 70 bytes after the end of their xz stream")):
            with self.subTest(label):
                with open(self.path("crafted.exe"), "wb") as f:
                    f.write(with_last_member_data(data, stub, stream))
                code, out, err = self.vsfx("verify", "crafted.exe", expect=0 if damage is None
                                           else 1)
                if damage is not None:
                    self.assertIn("z.txt", err)
                    self.assertIn(damage, err)

    def test_large_file_dictionary_and_memory_stay_bounded(self):
        if self.windows:
            self.skipTest("address-space limits are set the POSIX way")
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (600 << 20, 600 << 20))
        if subprocess.run([ARGS.vsfx, "--version"], preexec_fn=limit,
                          stdout=subprocess.DEVNULL).returncode != 0:
            self.skipTest("vsfx does not start in 600 MiB of address space (a sanitizer)")
        # 65 MiB: past the size compressed straight into the package, and
        # level 9's own dictionary would be 64 MiB, about 670 MiB to encode;
        # the capped one (32 MiB) takes about 370 MiB.
        make_tree(self.path("src"), {"zeros.bin": bytes(65 << 20), "a.txt": b"a"})
        result = subprocess.run([ARGS.vsfx, "build", "src", "-o", "out.exe", "-q", "--stub",
                                 "stub32.exe", "--method", "xz", "--level", "9"],
                                cwd=self.dir, preexec_fn=limit, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.assertEqual(0, result.returncode, result.stderr)
        p = Package(self.read("out.exe"), self.read("stub32.exe"))
        r = [r for r in p.records if r["name"].endswith("zeros.bin")][0]
        _, method, _, _, data = xz_member(p.data[r["zip_at"]:r["zip_at"] + r["zip_length"]])
        self.assertEqual(95, method)
        self.assertEqual(32 << 20, xz_facts(data)[2])
        self.vsfx("verify", "out.exe")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("suite")
    parser.add_argument("--vsfx", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--standins", required=True)
    parser.add_argument("--native-vsfx", default="",
                        help="the Linux builder, for comparing with a Windows one")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    ARGS = parser.parse_args()
    sys.exit(run_suite(globals()[ARGS.suite], ARGS.only))


if __name__ == "__main__":
    main()
