#!/usr/bin/env python3
"""End-to-end tests of the stub: real packages, built with the native
`vsfx` around the probe setup program, run under Wine on the virtual
display through the harness, which answers the dialogs and prints the full
exit code.

    stub_e2e.py --group NAME --stub STUB.exe --vsfx VSFX --tools DIR
                --scratch DIR --wine-run scripts/wine-run [--only TEXT]

Each group is a TestCase class below (one ctest test each); --only runs the
cases whose name holds TEXT. Each case works in a folder of its own below
--scratch, with its own TEMP, so that "nothing left behind" can be checked
by looking into it; the folders stay after the run for inspection.
Damaged packages are made from sound ones by editing their bytes; the
record layout read here is package/package_format.py's, written from the
tables in package/package_format.h.
"""
import argparse
import io
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import (MACHINE_I386, E2ECase, build_package, files_below,  # noqa: E402
                 fresh_folder, make_ico, make_tree, pe_machine, run_suite, run_tool,
                 sign_package, windows_path)
from resource_edits import (data_at, data_size, lower_case, swap_names,  # noqa: E402
                            two_languages)
from package_format import (DESCRIPTOR_TEXTS, blocks_for, descriptor_offset,  # noqa: E402
                            dos_date_time, pack_record, payload_records, read_descriptor,
                            read_options, scramble, set_descriptor_number)

ARGS = None

# Texts of the stub's string table.
MSG_NO_SPACE = "Could not find enough disk space for extracting files."
MSG_LAUNCH = "WinExec failed: return=%d"
MSG_EXTRACT = "Extract failed: return from extract=%d"
MSG_PASSWORD = "You have entered an incorrect password."
MSG_CONFIRM = "This will install %s. Do you wish to continue?"
MSG_CORRUPT = "This file is not the correct size or is corrupt, and is unusable."
MSG_CANNOT_CREATE = "Could not create destination file %s.  Error number: %d"
MSG_NO_DIRECTORY = "Could not create the directory %s."
MSG_TOO_LONG = ("The path of %s is too long for the TEMP folder. Set TEMP to a shorter folder "
                "and run this file again.")
MSG_DECOMPRESS = ("The decompression of %s failed. There may not be enough free disk space "
                  "available in the TEMP directory.")

# A fixed time for the packaged files: 2021-06-15 10:20:30 UTC (even
# seconds, as MS-DOS times keep them).
FILE_TIME = 1623752430
FILE_TIME_TEXT = "2021-06-15 10:20:30"
# The builder and Wine run in UTC unless a case says otherwise.
BASE_ENV = {"TZ": "UTC"}


class Result:
    """What the harness printed about a run, and the probe's report."""

    def __init__(self, stdout, folder):
        self.stdout = stdout
        self.messages = []
        self.questions = []
        self.password_dialog = False
        self.session_ended = False
        self.watch_ms = None
        self.vrdelete_at_exit = None
        self.exit = None
        self.progress_window = None
        self.measured_at_end = None
        self.measured_largest = None
        for line in stdout.splitlines():
            key, _, value = line.partition(": ")
            if key == "message":
                self.messages.append(value)
            elif key == "question":
                self.questions.append(value)
            elif key == "progress window":
                self.progress_window = value
            elif line == "password dialog":
                self.password_dialog = True
            elif line == "session ended" or line.startswith("session ended at "):
                self.session_ended = True
            elif key == "watch-to-exit ms":
                self.watch_ms = None if value == "none" else int(value)
            elif key == "vrdelete at exit":
                self.vrdelete_at_exit = value == "yes"
            elif key == "measured at session end":
                self.measured_at_end = int(value)
            elif key == "measured largest after":
                self.measured_largest = int(value)
            elif key == "exit code":
                self.exit = value if value == "terminated" else int(value)
        self.report = read_report(os.path.join(folder, "report.txt"))


def read_report(path):
    """The probe's report (None when the setup program did not run)."""
    if not os.path.exists(path):
        return None
    report = {"args": [], "files": {}, "dirs": []}
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            key, _, value = line.partition(": ")
            if key == "arg":
                report["args"].append(value)
            elif key == "file":
                name, rest = value.split(" size=")
                size, rest = rest.split(" mtime=")
                mtime, attrs = rest.split(" attrs=")
                report["files"][name] = (int(size), mtime, int(attrs, 16))
            elif key == "dir":
                report["dirs"].append(value)
            else:
                report[key] = value
    return report


def edit_package(package, edit):
    """Rewrites the package file with edit(bytearray): edited in place, or
    replaced by what edit returns."""
    with open(package, "rb") as f:
        data = bytearray(f.read())
    data = edit(data) or data
    with open(package, "wb") as f:
        f.write(data)


def rename_record(data, index, new_name):
    record = payload_records(bytes(data))[index]
    encoded = scramble(new_name.encode("latin-1"))
    if len(encoded) != record["name_length"]:
        raise ValueError("a new name must keep the length of the old one")
    data[record["name_at"]:record["tail"]] = encoded


def zip_image(members, comment=b""):
    """A ZIP image of `members` (name, bytes), stored, written by Python's
    zipfile."""
    image = io.BytesIO()
    with zipfile.ZipFile(image, "w", zipfile.ZIP_STORED) as z:
        for name, contents in members:
            z.writestr(zipfile.ZipInfo(name, (2021, 6, 15, 10, 20, 30)), contents)
        z.comment = comment
    return image.getvalue()


def replace_last_image(data, members, raw=None):
    """Puts a ZIP image of `members` (or the bytes `raw`) in place of the
    last record's image, the descriptor's package size made to follow (the
    stub refuses an image that runs past it, before its bytes are read)."""
    return with_last_image(data, raw if raw is not None else zip_image(members))


def replace_last_record(data, name, members):
    """Rewrites the last record with another name and an image of
    `members`; the image's comment keeps the package at least as long as
    the descriptor says it is."""
    record = payload_records(bytes(data))[-1]

    def rewritten(image):
        return data[:record["start"]] + pack_record(name.encode("latin-1"), record["date"],
                                                    record["time"], image)
    out = rewritten(zip_image(members))
    short = len(data) - len(out)
    if short > 0:
        out = rewritten(zip_image(members, comment=b" " * short))
    return out


def damaged_member(compression, **fields):
    """A ZIP image of readonly.txt (the last record's file), written by
    Python's zipfile, with `fields` of its local header and its central
    record changed alike: flags, method, crc (XORed in), sizes, signature
    (of the local header), data (the member's bytes)."""
    image = io.BytesIO()
    with zipfile.ZipFile(image, "w", compression) as z:
        z.writestr(zipfile.ZipInfo("readonly.txt", (2021, 6, 15, 10, 20, 30)), b"keep me\r\n",
                   compress_type=compression)
    data = bytearray(image.getvalue())
    central = data.find(b"PK\1\2")
    name_end = 30 + len("readonly.txt")
    # Field offsets in the local header and in the central record.
    for name, local, central_at, size in [("flags", 6, 8, "<H"), ("method", 8, 10, "<H"),
                                          ("crc", 14, 16, "<I"), ("compressed", 18, 20, "<I"),
                                          ("size", 22, 24, "<I")]:
        if name not in fields:
            continue
        value = fields[name]
        for at in (local, central + central_at):
            if name == "crc":
                value = struct.unpack_from(size, data, at)[0] ^ fields[name]
            struct.pack_into(size, data, at, value)
    if "signature" in fields:
        data[0:4] = fields["signature"]
    if "data" in fields:
        length = struct.unpack_from("<I", data, 18)[0]
        data[name_end:name_end + length] = fields["data"](data[name_end:name_end + length])
    return [bytes(data)]


def stop_private_prefix(prefix):
    """Stops the prefix's server; returns the working folders left in its
    Windows folder and in C:\\users\\Public."""
    server = "/usr/lib/wine/wineserver64"
    if not os.path.exists(server):
        server = "/usr/lib/wine/wineserver32"
    subprocess.run([server, "-k"], env=dict(os.environ, WINEPREFIX=prefix))
    left = []
    for base in (os.path.join(prefix, "drive_c", "windows"),
                 os.path.join(prefix, "drive_c", "users", "Public")):
        left += [os.path.join(base, n) for n in os.listdir(base) if n.upper().startswith("~EXB")]
    return left


def stored_zip(name, contents):
    """A one-member ZIP image (stored) whose member carries the raw bytes
    `name`, as the package's record names it."""
    crc = zlib.crc32(contents)
    size = len(contents)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, crc, size, size,
                        len(name), 0) + name + contents
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0, 0x21, crc, size,
                          size, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def xz_zip(name, contents, stream):
    """A one-member ZIP image whose member (method 95) holds the xz `stream`
    of `contents`."""
    crc = zlib.crc32(contents)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, 95, 0, 0x21, crc, len(stream),
                        len(contents), len(name), 0) + name + stream
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, 0, 95, 0, 0x21, crc,
                          len(stream), len(contents), len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def with_last_image(data, image):
    """The package with `image` as its last record's image, its size and
    block count in the descriptor made to follow."""
    records = payload_records(bytes(data))
    last = records[-1]
    out = bytearray(data[:last["start"]]) + pack_record(last["name"], last["date"], last["time"],
                                                        image)
    at = descriptor_offset(bytes(out))
    blocks = sum(blocks_for(r["zip_length"]) for r in records[:-1]) + blocks_for(len(image))
    for field, value in (("package_size", len(out)), ("total_blocks", blocks)):
        set_descriptor_number(out, at, field, value)
    return out


# Each row: stored names below the prefix, the class both verify and the
# stub must give (sound, damaged or unwritable), the code page (the stub's
# through its locale), and for unwritable rows the message the stub shows
# with the path below the working folder that it cannot create.
RULE_ROWS = [
    ("sound", [b"sub\\ok.txt", b"sub\\deep\\two.txt", b"\xe9t\xe9"], "sound", 1252, None),
    ("dot folder", [b"sub\\.\\x"], "damaged", 1252, None),
    ("empty folder", [b"sub\\\\x"], "damaged", 1252, None),
    ("dot file", [b"."], "damaged", 1252, None),
    ("temporary copy folder", [b"~VR_CMPX.~~~\\x"], "damaged", 1252, None),
    ("file where a folder is needed", [b"sub", b"sub\\x"], "damaged", 1252, None),
    ("same name twice", [b"sub\\x", b"sub\\x"], "damaged", 1252, None),
    ("same name but for case", [b"Sub\\X", b"sub\\x"], "damaged", 1252, None),
    ("same Latin-1 name but for case", [b"\xe9t\xe9", b"\xc9T\xc9"], "damaged", 1252, None),
    ("lone lead byte", [b"sub\\\x81"], "damaged", 932, None),
    ("star", [b"sub\\a*b"], "unwritable", 1252, (MSG_CANNOT_CREATE, "sub\\a*b")),
    ("tab", [b"a\tb"], "unwritable", 1252, (MSG_CANNOT_CREATE, "a\tb")),
    ("control character", [b"a\x01"], "unwritable", 1252, (MSG_CANNOT_CREATE, "a\x01")),
    ("pipe in a folder", [b"x\\p|q\\f"], "unwritable", 1252, (MSG_NO_DIRECTORY, "x\\p|q")),
]


CP_LOCALE = {1252: None, 932: "ja_JP.UTF-8"}


class StubCase(E2ECase):
    """Packages of the probe, built and run through the harness."""

    @classmethod
    def setUpClass(cls):
        cls.stub = os.path.abspath(ARGS.stub)
        cls.vsfx = os.path.abspath(ARGS.vsfx)
        cls.harness = os.path.abspath(os.path.join(ARGS.tools, "stub_harness.exe"))
        cls.probe = os.path.abspath(os.path.join(ARGS.tools, "stub_probe.exe"))
        cls.scratch = os.path.abspath(ARGS.scratch)
        cls.wine_run = os.path.abspath(ARGS.wine_run)

    def folder(self, name):
        """The case's own folder below the scratch folder, emptied, with
        an empty temp folder in it."""
        path = fresh_folder(os.path.join(self.scratch, name))
        os.makedirs(os.path.join(path, "temp"))
        return path

    def product(self, folder, extra=None, readonly=True):
        """A product folder: the probe as SETUP.EXE, a text file, a file of
        three copy blocks in a nested folder, and a read-only file."""
        src = os.path.join(folder, "product")
        with open(self.probe, "rb") as f:
            files = {
                "SETUP.EXE": f.read(),
                "data/readme.txt": b"Read me.\r\n",
                "data/deep/big.bin": bytes((i * 7 + i // 13) % 251 for i in range(20000)),
                "readonly.txt": b"keep me\r\n",
            }
        files.update(extra or {})
        make_tree(src, files, mtime=FILE_TIME)
        if readonly:
            os.chmod(os.path.join(src, "readonly.txt"), 0o444)
        return src

    def build(self, folder, run="SETUP.EXE", product=None, password=None, src=None, prefix=None,
              unix_env=None, extra=(), name="package.exe"):
        """folder/NAME, built quietly from src (else the product) with the
        `extra` options."""
        src = src or self.product(folder)
        package = os.path.join(folder, name)
        options = ["--quiet"] + list(extra)
        for option, value in (("--run", run), ("--product", product),
                              ("--password", password), ("--prefix", prefix)):
            if value is not None:
                options += [option, value]
        ran = build_package(self.vsfx, src, package, self.stub, options,
                            env=dict(BASE_ENV, **(unix_env or {})))
        self.assertRan(0, ran, "vsfx build")
        return package

    def verify(self, package, *options):
        return run_tool([self.vsfx, "verify", package] + list(options), env=BASE_ENV)

    def run_package(self, folder, package, args=(), temp="own", confirm=None, password=None,
            vrdelete=False, end_session=False, watch=True, env=None, unix_env=None, root=None,
            last_arg=None, end_session_at=None, measure=None, read_only=(), report_arg=True):
        """Runs the package through the harness; TEMP is the case's own temp
        folder unless `temp` says otherwise (None: unset). The folders in
        `read_only` are mounted read-only for this run alone. The probe's
        --report= goes last unless `report_arg` is false."""
        report = os.path.join(folder, "report.txt")
        if os.path.exists(report):
            os.remove(report)
        command = [self.wine_run, self.harness]
        if temp == "own":
            command += ["--env", "TEMP=" + windows_path(os.path.join(folder, "temp"))]
        elif temp is None:
            command += ["--env", "TEMP="]
        else:
            command += ["--env", "TEMP=" + temp]
        for e in env or []:
            command += ["--env", e]
        if confirm:
            command += ["--confirm", confirm]
        if password is not None:
            command += ["--password", password]
        if watch:
            command += ["--watch", windows_path(report)]
        if vrdelete:
            command += ["--vrdelete"]
        if end_session_at is not None:
            command += ["--end-session-at-progress", str(end_session_at)]
        if measure is not None:
            command += ["--measure", measure]
        if last_arg is not None:
            path = os.path.join(folder, "last-arg.txt")
            with open(path, "w") as f:
                f.write(last_arg)
            command += ["--last-arg", windows_path(path)]
        if end_session:
            command += ["--end-session-when", windows_path(report)]
        command += ["--", windows_path(package)] + list(args)
        if report_arg:
            command += ["--report=" + windows_path(report)]
        if read_only:
            mount = ('n=$1; shift; while [ "$n" -gt 0 ]; do '
                     'mount --bind -o ro "$1" "$1" || exit 125; shift; n=$((n - 1)); done; '
                     'exec "$@"')
            command = (["unshare", "--mount", "sh", "-c", mount, "sh", str(len(read_only))]
                       + list(read_only) + command)
        run_env = dict(BASE_ENV, **(unix_env or {}))
        if root:
            run_env["VSFX_ROOT"] = root
        ran = run_tool(command, cwd=folder, env=run_env, timeout=400)
        result = Result(ran.out, folder)
        self.assertIsNotNone(result.exit,
                             "the harness reported no exit code:\n%s%s" % (ran.out, ran.err))
        log = os.path.join(folder, "SETUP.LOG")
        if os.path.exists(log):
            with open(log, encoding="latin-1", newline="") as f:
                result.log = f.read()
        else:
            result.log = None
        return result

    def assert_clean(self, folder, what="TEMP"):
        left = files_below(os.path.join(folder, "temp"))
        self.assertTrue(not left, "%s still holds %s" % (what, left))
    def expect_installed(self, report, temp_win=None):
        """The probe saw every packaged file beside it, with the packaged times."""
        self.assertTrue(report is not None, "the setup program did not run")
        files = report["files"]
        for name, size in [("SETUP.EXE", None), ("data\\readme.txt", 10),
                           ("data\\deep\\big.bin", 20000), ("readonly.txt", 9)]:
            self.assertTrue(name in files, "%s was not extracted: %s" % (name, sorted(files)))
            if size is not None:
                self.assertEqual(size, files[name][0], name + " size")
            self.assertEqual(FILE_TIME_TEXT, files[name][1], name + " time")
        self.assertEqual(0x01, files["readonly.txt"][2] & 0x01, "readonly.txt read-only bit")
        self.assertTrue(not any("~VR_CMPX" in n or "~zr~" in n for n in files),
                        "temporary files left: %s" % files)
        if temp_win is not None:
            self.assertTrue(report["exe"].upper().startswith((temp_win + "\\~EXB").upper()),
                            "setup did not run from a working folder under TEMP: " + report["exe"])


class Install(StubCase):
    """The main path: files, times, arguments and exit codes."""

    def test_silent_install_passes_arguments_and_exit_code(self):
        folder = self.folder("silent")
        package = self.build(folder, run="SETUP.EXE /q")
        r = self.run_package(folder, package,
                             ["-s", "-pNotAsked", "-P", "two words", "--exit=3010"])
        self.assertEqual(3010, r.exit, "exit code (the setup's own)")
        self.expect_installed(r.report, windows_path(os.path.join(folder, "temp")))
        working = r.report["exe"][:-len("SETUP.EXE")]
        self.assertEqual('"%sSETUP.EXE" -s -P "two words" --exit=3010 --report=%s /q -sms'
                         % (working, windows_path(os.path.join(folder, "report.txt"))),
                         r.report["cmdline"], "setup command line")
        report = "--report=" + windows_path(os.path.join(folder, "report.txt"))
        self.assertEqual(["-s", "-P", "two words", "--exit=3010", report, "/q", "-sms"],
                         r.report["args"], "arguments as the setup program splits them")
        self.assertEqual(windows_path(folder), r.report["cwd"],
                         "setup's current folder (the extractor's)")
        self.assertEqual("", r.log, "log of a silent run without messages")
        self.assert_clean(folder)

    def test_no_setup_word_no_sms_and_spaces_in_temp(self):
        folder = self.folder("plain")
        src = self.product(folder, {"INSTALL.EXE": open(self.probe, "rb").read()})
        package = self.build(folder, run="INSTALL.EXE", src=src)
        temp = os.path.join(folder, "temp", "with blanks")
        os.makedirs(temp)
        r = self.run_package(folder, package, ["-s", "--exit=0"], temp=windows_path(temp))
        self.assertEqual(0, r.exit, "exit code")
        self.assertTrue(r.report is not None, "the setup program did not run")
        self.assertTrue("-sms" not in r.report["args"], "-sms without SETUP in the command")
        self.assertTrue(r.report["exe"].startswith(windows_path(temp) + "\\~EXB"),
                        "working folder under TEMP")
        self.assertEqual([], files_below(temp), "TEMP with blanks afterwards")

    def test_nothing_to_run_exits_zero_and_keeps_the_files(self):
        folder = self.folder("norun")
        package = self.build(folder, run=None)
        r = self.run_package(folder, package, ["-s"])
        self.assertEqual(0, r.exit, "exit code")
        left = files_below(os.path.join(folder, "temp"))
        # An extract-only package leaves its files for the user.
        self.assertTrue("~EXB0000" in left
                        and os.path.join("~EXB0000", "data", "readme.txt") in left,
                        "extracted files: %s" % left)

    def test_window_less_run_does_not_crash(self):
        # A real Windows session always has a display; Wine without one makes no
        # window at all. The silent run must still work.
        folder = self.folder("nodisplay")
        package = self.build(folder)
        r = self.run_package(folder, package, ["-s", "--exit=7"], unix_env={"DISPLAY": None})
        self.assertEqual(7, r.exit, "exit code")
        self.expect_installed(r.report)
        self.assert_clean(folder)

    def test_record_time_stamps_each_file_read_only_too(self):
        # The records of readme.txt and readonly.txt (read-only once extracted)
        # carry 2020-02-03 04:05:06, their ZIP members the files' own time: the
        # record's time wins for both. (Wine running as root opens a read-only
        # file for writing all the same; Windows does not, which is why the
        # stamp opens the file for its attributes only.)
        folder = self.folder("stamp")
        package = self.build(folder)

        def stamp(data):
            for record in payload_records(bytes(data))[2:4]:
                struct.pack_into("<HH", data, record["tail"], (40 << 9) | (2 << 5) | 3,
                                 (4 << 11) | (5 << 5) | 3)
        edit_package(package, stamp)
        r = self.run_package(folder, package, ["-s", "--exit=0"])
        self.assertEqual(0, r.exit, "exit code")
        for name in ("data\\readme.txt", "readonly.txt"):
            self.assertEqual("2020-02-03 04:05:06", r.report["files"][name][1], name + " time")
        self.assertEqual(FILE_TIME_TEXT, r.report["files"]["SETUP.EXE"][1], "SETUP.EXE time")
        self.assert_clean(folder)

    def test_record_times_are_local_times(self):
        # Builder and Wine in UTC+5:30, a zone without summer time: the records
        # hold 15:50:30, and the probe must see the files' own 10:20:30 UTC. A
        # stub that took the record's time for UTC would show 15:50:30; one
        # that converted the wrong way, 04:50:30.
        zone = {"TZ": "<+0530>-5:30"}
        folder = self.folder("zone")
        package = self.build(folder, unix_env=zone)
        data = open(package, "rb").read()
        for record in payload_records(data):
            self.assertEqual((2021, 6, 15, 15, 50, 30),
                             dos_date_time(record["date"], record["time"]),
                             "the record's local time")
        r = self.run_package(folder, package, ["-s", "--exit=0"], unix_env=zone)
        self.assertEqual(0, r.exit, "exit code")
        self.expect_installed(r.report)
        self.assert_clean(folder)

    def test_record_date_windows_cannot_convert(self):
        # readme.txt's record carries month 15; the file keeps the time it was
        # extracted with (its ZIP member's), not a stamp of garbage.
        folder = self.folder("baddate")
        package = self.build(folder)

        def month_15(data):
            record = payload_records(bytes(data))[2]
            struct.pack_into("<H", data, record["tail"], (record["date"] & ~0x01E0) | (15 << 5))
        edit_package(package, month_15)
        r = self.run_package(folder, package, ["-s", "--exit=0"])
        self.assertEqual(0, r.exit, "exit code")
        self.expect_installed(r.report)
        self.assert_clean(folder)


class Options(StubCase):
    """The log file options."""

    def test_log_file_variants(self):
        folder = self.folder("log")
        package = self.build(folder, password="right")
        logs = os.path.join(folder, "logs")
        os.makedirs(logs)
        cases = [
            # (arguments, where the log must be, relative to `folder`)
            (["-s"], "SETUP.LOG"),
            (["-sms", "-f2"], "SETUP.LOG"),
            (["-s", "-f2mine.log"], "mine.log"),
            (["-s", "-f2" + windows_path(os.path.join(logs, "full.log"))], "logs/full.log"),
            (["-s", "-f2" + windows_path(os.path.join(logs, "x" * 300 + ".log"))], "SETUP.LOG"),
        ]
        for args, where in cases:
            path = os.path.join(folder, where)
            with open(path, "w") as f:
                f.write("an earlier run's log\r\n")
            r = self.run_package(folder, package, args)
            self.assertEqual(86, r.exit, "exit code of %s" % args)
            with open(path, newline="") as f:
                self.assertEqual(MSG_PASSWORD + "\r\n", f.read(), "log of %s" % args)
            os.remove(path)
            self.assert_clean(folder)

    def test_no_log_without_silent_mode(self):
        folder = self.folder("nolog")
        package = self.build(folder)
        log = os.path.join(folder, "mine.log")
        with open(log, "w") as f:
            f.write("untouched")
        r = self.run_package(folder, package, ["-f2mine.log", "--exit=0"])
        self.assertEqual(0, r.exit, "exit code")
        self.assertEqual("untouched", open(log).read(), "a log without -s")
        self.assert_clean(folder)


class Password(StubCase):
    """Passwords given on the command line."""

    def test_command_line_password(self):
        folder = self.folder("pw")
        secret = "Right-1"
        package = self.build(folder, password=secret)
        r = self.run_package(folder, package, ["-s", "-p" + secret, "--exit=5"])
        self.assertEqual(5, r.exit, "exit code with the right -p")
        self.expect_installed(r.report)
        self.assertTrue(not any(a.startswith("-p") for a in r.report["args"]),
                        "a -p reached setup")
        self.assert_clean(folder)
        for args in (["-s", "-pright-1"], ["-s"], ["-s", "-p"]):
            r = self.run_package(folder, package, args)
            self.assertEqual(86, r.exit, "exit code with %s" % args)
            self.assertTrue(r.report is None, "setup ran with %s" % args)
            self.assertEqual(MSG_PASSWORD + "\r\n", r.log, "log with %s" % args)
            self.assert_clean(folder)

    def test_over_long_password_never_matches(self):
        folder = self.folder("pwlong")
        secret = "p" * 39
        package = self.build(folder, password=secret)
        r = self.run_package(folder, package, ["-s", "-p" + secret + "X"])
        self.assertEqual(86, r.exit, "a 40-character -p whose first 39 match")
        self.assertTrue(r.report is None, "setup ran")
        r = self.run_package(folder, package, ["-s", "-p" + secret])
        self.assertEqual(0, r.exit, "the 39-character password")
        self.assert_clean(folder)


class Dialogs(StubCase):
    """The real windows: the confirmation question and the password dialog."""

    def test_confirmation_no_and_yes(self):
        folder = self.folder("confirm")
        package = self.build(folder, product="Demo Product")
        r = self.run_package(folder, package, ["--exit=0"], confirm="no")
        self.assertEqual([MSG_CONFIRM % "Demo Product"], r.questions, "question")
        self.assertEqual(1602, r.exit, "exit code after No")
        self.assertEqual([], r.messages, "messages after No")
        self.assertTrue(r.report is None, "setup ran after No")
        self.assert_clean(folder)
        r = self.run_package(folder, package, ["--exit=1641"], confirm="yes")
        self.assertEqual(1641, r.exit, "exit code after Yes")
        self.expect_installed(r.report)
        self.assert_clean(folder)

    def test_password_dialog_right_and_wrong(self):
        folder = self.folder("pwdialog")
        package = self.build(folder, password="Open Sesame")
        r = self.run_package(folder, package, ["--exit=0"], password="Open Sesame")
        self.assertTrue(r.password_dialog, "no password dialog")
        self.assertEqual(0, r.exit, "exit code with the right password")
        self.expect_installed(r.report)
        self.assert_clean(folder)
        r = self.run_package(folder, package, ["--exit=0"], password="open sesame")
        self.assertEqual(86, r.exit, "exit code with a wrong password")
        self.assertEqual([MSG_PASSWORD], r.messages, "messages")
        self.assertTrue(r.report is None, "setup ran")
        self.assert_clean(folder)


class Damaged(StubCase):
    """Damaged packages: exit 1392 and a message, nothing left behind."""

    def damaged(self, name, edit, args=("-s",)):
        folder = self.folder(name)
        package = self.build(folder)
        edit_package(package, edit)
        return folder, self.run_package(folder, package, list(args) + ["--exit=0"])

    def expect_damaged(self, folder, r, message):
        self.assertEqual(1392, r.exit, "exit code of a damaged package")
        self.assertTrue(r.report is None, "setup ran")
        self.assertEqual(message + "\r\n", r.log, "message")
        self.assert_clean(folder)

    def test_truncated_package(self):
        folder, r = self.damaged("truncated", lambda d: d[:-100])
        self.expect_damaged(folder, r, MSG_CORRUPT)

    def test_bad_lengths(self):
        def name_length(value):
            def edit(data):
                record = payload_records(bytes(data))[1]
                struct.pack_into("<i", data, record["start"], value)
            return edit

        def zip_length(data):
            record = payload_records(bytes(data))[1]
            struct.pack_into("<i", data, record["zip_length_at"], 0)

        for label, edit in [("name0", name_length(0)), ("name261", name_length(261)),
                            ("zip0", zip_length)]:
            folder, r = self.damaged("badlength-" + label, edit)
            self.expect_damaged(folder, r, MSG_EXTRACT % -7)

    def test_image_running_past_the_end(self):
        # The last image claims more bytes than the file holds: the copy stops
        # with a short read, and its temporary copy goes with the rest.
        def longer(data):
            record = payload_records(bytes(data))[-1]
            struct.pack_into("<i", data, record["zip_length_at"], record["zip_length"] + 20000)
        folder, r = self.damaged("pastend", longer)
        self.expect_damaged(folder, r, MSG_EXTRACT % -9)

    def test_damaged_images_are_reported_as_damage(self):
        # Whatever is wrong with an image's bytes, the user hears that the
        # package is damaged (message 10, ERROR_FILE_CORRUPT), never that the
        # disk may be full; the partly written file goes with the rest.
        def flip(data):
            record = payload_records(bytes(data))[-1]
            data[record["zip"] + 30 + len("readonly.txt") + 2] ^= 0x01
        stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
        images = {
            "bad-crc": damaged_member(stored, crc=0x00100000),
            "corrupt-deflate": damaged_member(deflated, data=lambda d: b"\xff" * len(d)),
            "deflate-cut-short": damaged_member(deflated, compressed=2),
            "unknown-method": damaged_member(stored, method=12),
            "encrypted": damaged_member(stored, flags=1),
            "larger-size": damaged_member(stored, size=20),
            "smaller-size": damaged_member(deflated, size=4),
            "bad-local-header": damaged_member(stored, signature=b"PK\7\7"),
        }
        edits = {"flipped-byte": flip}
        for label, image in images.items():
            edits[label] = lambda d, image=image: replace_last_image(d, [], raw=image[0])
        for label, edit in edits.items():
            folder, r = self.damaged("image-" + label, edit)
            self.expect_damaged(folder, r, MSG_CORRUPT)

    def test_file_where_an_earlier_record_made_a_folder(self):
        # The last record becomes data\deep, a folder that earlier records
        # need: the judging pass refuses the package before anything is
        # written, whichever of the two comes first.
        folder = self.folder("create-fails")
        package = self.build(folder)
        edit_package(package, lambda d: replace_last_record(d, "product\\data\\deep",
                                                            [("deep", b"keep me\r\n")]))
        r = self.run_package(folder, package, ["-s", "--exit=0"])
        self.expect_damaged(folder, r, MSG_CORRUPT)

    def test_image_that_is_not_one_member_of_the_records_name(self):
        # The last record is readonly.txt. Nothing of such an image is written:
        # no second file, no folder from a member's path, no temporary name for
        # a member without one.
        cases = {
            "two-members": [("readonly.txt", b"keep me\r\n"), ("extra.txt", b"x" * 50)],
            "a-folder": [("sub/readonly.txt", b"keep me\r\n")],
            "no-name": [("", b"nameless")],
            "empty": [],
        }
        for label, members in cases.items():
            folder, r = self.damaged("image-" + label, lambda d: replace_last_image(d, members))
            self.expect_damaged(folder, r, MSG_CORRUPT)

    def test_no_progress_mark(self):
        def zero_blocks(data):
            set_descriptor_number(data, descriptor_offset(bytes(data)), "total_blocks", 0)
        folder, r = self.damaged("zeroblocks", zero_blocks)
        self.expect_damaged(folder, r, MSG_EXTRACT % -2)

    def test_unsafe_names_write_nothing_outside(self):
        # Records are in byte order of their paths: 0 SETUP.EXE, 1 big.bin,
        # 2 readme.txt, 3 readonly.txt. Each case gives readme.txt's record,
        # "product\\data\\readme.txt", a name of the same length that leaves
        # the working folder, or one that its ZIP member does not carry.
        cases = {
            "dotdot": "product\\..\\..\\..\\xy.txt",
            "rooted": "product\\\\\\data\\rdme.txt",
            "drive": "product\\C:\\dat\\rdme.txt",
            "slash": "product\\data/../../x.tx",
            "harmless-slash": "product\\da/a\\readme.txt",
            "device": "product\\data\\nul.txtxxx",
            "other-member": "product\\data\\README.TXT",
        }
        for label, name in cases.items():
            folder, r = self.damaged("unsafe-" + label, lambda d: rename_record(d, 2, name))
            self.expect_damaged(folder, r, MSG_CORRUPT)
            self.assertEqual(["SETUP.LOG", "package.exe", "product", "temp"],
                             sorted(os.listdir(folder)),
                             "files beside the package (%s)" % label)
            self.assertTrue(not any(n.startswith("xy") for n in os.listdir(self.scratch)),
                            "a file was written outside the working folder (%s)" % label)

    def test_damage_shown_in_a_message_box(self):
        folder, r = self.damaged("truncated-gui", lambda d: d[:-100], args=())
        self.assertEqual(1392, r.exit, "exit code")
        self.assertEqual([MSG_CORRUPT], r.messages, "message box")
        self.assert_clean(folder)


class Launch(StubCase):
    """Starting the setup program and waiting for it and its helper windows."""

    def test_setup_that_cannot_start(self):
        folder = self.folder("nostart")
        package = self.build(folder)
        # vsfx refuses a program that is not among the files, so the
        # package's setup command is rewritten to name one.
        def name_a_missing_program(data):
            _, offset, width = next(t for t in DESCRIPTOR_TEXTS if t[0] == "setup")
            at = descriptor_offset(bytes(data)) + offset
            data[at:at + width] = scramble(b"MISSING.EXE".ljust(width, b"\0"))
        edit_package(package, name_a_missing_program)
        r = self.run_package(folder, package, ["-s"])
        self.assertEqual(2, r.exit, "exit code: the system error of the start")
        self.assertEqual(MSG_LAUNCH % 2 + "\r\n", r.log, "message")
        self.assert_clean(folder)

    def test_command_line_longer_than_windows_allows(self):
        folder = self.folder("longline")
        package = self.build(folder)
        # The package's own command line just fits; the setup's, with the
        # longer working folder path and " -sms", does not.
        own = windows_path(package)
        self.assertTrue(" " not in own, "the harness quotes a package path with blanks")
        report = " --report=" + windows_path(os.path.join(folder, "report.txt"))
        filler = "x" * (32766 - len(own) - len(" -s") - len(report) - 1)
        r = self.run_package(folder, package, ["-s"], watch=False, last_arg=filler)
        self.assertEqual(206, r.exit, "exit code: ERROR_FILENAME_EXCED_RANGE")
        self.assertEqual(MSG_LAUNCH % 206 + "\r\n", r.log, "message")
        self.assert_clean(folder)

    def test_helper_window_that_lingers_and_one_that_stays(self):
        folder = self.folder("vrdelete")
        package = self.build(folder)
        r = self.run_package(folder, package, ["-s", "--vrdelete=2000"])
        self.assertEqual(0, r.exit, "exit code")
        self.assertTrue(r.watch_ms is not None and r.watch_ms >= 1500,
                        "the stub did not wait for the helper window: %s ms" % r.watch_ms)
        self.assertEqual(False, r.vrdelete_at_exit, "helper window at the stub's exit")
        self.assert_clean(folder)
        r = self.run_package(folder, package, ["-s", "--vrdelete=12000"])
        self.assertEqual(0, r.exit, "exit code")
        self.assertTrue(r.watch_ms is not None and 4500 <= r.watch_ms < 11000,
                        "the stub waited %s ms for a helper window that stays" % r.watch_ms)
        self.assertEqual(True, r.vrdelete_at_exit, "helper window at the stub's exit")
        self.assert_clean(folder)

    def test_session_end_during_the_setup_wait(self):
        # In the launch group: "vrdelete" windows are seen by every stub on the
        # display, so the scenarios that hold one never run side by side.
        # The harness holds a "vrdelete" window, so the stub is still waiting
        # when the setup program has written its report; then the session ends
        # and the stub is terminated as soon as its handler returns.
        folder = self.folder("session")
        package = self.build(folder)
        r = self.run_package(folder, package, ["-s", "--exit=0"], vrdelete=True, end_session=True)
        self.assertTrue(r.session_ended, "the harness did not end the session:\n" + r.stdout)
        self.assertEqual("terminated", r.exit, "exit")
        self.expect_installed(r.report)
        self.assert_clean(folder)


class Folders(StubCase):
    """The working folder: where it is claimed, and when none can be."""

    def test_temp_unusable_falls_back_to_the_windows_folder(self):
        folder = self.folder("wintemp")
        package = self.build(folder)
        too_long = os.path.join(folder, "temp", "L" * 120)
        os.makedirs(too_long)
        for label, temp in [("unset", None),
                            ("missing", windows_path(os.path.join(folder, "missing"))),
                            ("too long", windows_path(too_long))]:
            r = self.run_package(folder, package, ["-s", "--exit=0"], temp=temp)
            self.assertEqual(0, r.exit, "exit code, TEMP %s" % label)
            self.assertTrue(r.report is not None
                            and r.report["exe"].upper().startswith("C:\\WINDOWS\\~EXB"),
                            "TEMP %s: setup ran from %s" % (label, r.report and r.report["exe"]))
        self.assertEqual(["L" * 120], files_below(os.path.join(folder, "temp")), "TEMP afterwards")
        windows = os.path.join(self.shared_prefix(), "drive_c", "windows")
        self.assertEqual([], [n for n in os.listdir(windows) if n.upper().startswith("~EXB")],
                         "working folders left in the Windows folder")

    def test_existing_working_folders_are_left_alone(self):
        folder = self.folder("taken")
        package = self.build(folder)
        taken = os.path.join(folder, "temp", "~EXB0000")
        os.makedirs(taken)
        with open(os.path.join(taken, "SETUP.EXE"), "w") as f:
            f.write("another package's file")
        with open(os.path.join(folder, "temp", "~EXB0001"), "w") as f:
            f.write("a file of that name")
        r = self.run_package(folder, package, ["-s", "--exit=0"])
        self.assertEqual(0, r.exit, "exit code")
        self.assertTrue(r.report["exe"].endswith("\\~EXB0002\\SETUP.EXE"),
                        "working folder: " + r.report["exe"])
        self.assertEqual(["~EXB0000", os.path.join("~EXB0000", "SETUP.EXE"), "~EXB0001"],
                         files_below(os.path.join(folder, "temp")), "TEMP afterwards")
        self.assertEqual("another package's file", open(os.path.join(taken, "SETUP.EXE")).read(),
                         "the other package's file")

    def test_full_disk_is_reported_and_cleaned(self):
        # TEMP on a 1 MiB file system: the package fits (the free-space check
        # passes), but 4 MiB of zeros, packed into a few KiB, do not.
        folder = self.folder("diskfull")
        src = self.product(folder, {"zeros.bin": bytes(4 << 20)})
        package = self.build(folder, src=src)
        small = os.path.join(folder, "small")
        os.makedirs(small)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", small], check=True)
        try:
            r = self.run_package(folder, package, ["-s", "--exit=0"], temp=windows_path(small))
            left = files_below(small)
        finally:
            subprocess.run(["umount", small], check=True)
        self.assertEqual(112, r.exit, "exit code: ERROR_DISK_FULL (log: %r)" % r.log)
        self.assertEqual(MSG_DECOMPRESS % "zeros.bin" + "\r\n", r.log, "message")
        self.assertTrue(r.report is None, "setup ran")
        self.assertEqual([], left, "the small TEMP afterwards")

    def private_prefix(self, folder, removable_c=False):
        """A Wine prefix of the scenario's own (hard links to the shared one),
        below folder/root; returns that root (for VSFX_ROOT) and the prefix.
        Files that Wine may rewrite in place (registry, .ini files) become
        copies of their own; the large DLLs stay shared, read only."""
        shared = self.shared_prefix()
        root = os.path.join(folder, "root")
        prefix = os.path.join(root, "build", "wine", os.path.basename(shared))
        os.makedirs(os.path.dirname(prefix))
        subprocess.run(["cp", "-al", shared, prefix], check=True)
        windows = os.path.join(prefix, "drive_c", "windows")
        for base in (prefix, windows):
            for name in os.listdir(base):
                path = os.path.join(base, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    data = open(path, "rb").read()
                    os.remove(path)
                    with open(path, "wb") as f:
                        f.write(data)
                        if removable_c and path == os.path.join(prefix, "system.reg"):
                            f.write(b'\n[Software\\\\Wine\\\\Drives] 1700000000\n"c:"="floppy"\n')
        return root, prefix

    def expect_nothing_written(self, folder, r, stray):
        self.assertEqual(112, r.exit, "exit code")
        self.assertEqual(MSG_NO_SPACE + "\r\n", r.log, "message")
        self.assertTrue(r.report is None, "setup ran")
        self.assertEqual([], stray, "working folders made")
        self.assert_clean(folder)
        self.assertEqual("the user's own file", open(os.path.join(folder, "readonly.txt")).read(),
                         "the user's file of a packaged name")
        self.assertEqual(["SETUP.LOG", "package.exe", "product", "readonly.txt", "temp"],
                         sorted(os.listdir(folder)), "the package's folder")

    def test_no_usable_folder_writes_nothing(self):
        # Drive C:, home of TEMP and of the Windows folder, is removable: no
        # base folder is usable. The package sits in the user's folder beside a
        # file of a packaged name, which must stay as it is.
        folder = self.folder("nofolder")
        package = self.build(folder)
        root, prefix = self.private_prefix(folder, removable_c=True)
        with open(os.path.join(folder, "readonly.txt"), "w") as f:
            f.write("the user's own file")
        try:
            r = self.run_package(folder, package, ["-s", "--exit=0"], temp="C:\\users\\Public",
                                 root=root,
                                 watch=False)
        finally:
            stray = stop_private_prefix(prefix)
            shutil.rmtree(root, ignore_errors=True)
        self.expect_nothing_written(folder, r, stray)

    def test_unwritable_temp_and_windows_folder_write_nothing(self):
        # Both bases exist on a fixed drive with room, but are mounted read-only
        # (in a mount namespace of the run's own, over a prefix of its own, as
        # root ignores permission bits): no folder can be claimed in either.
        folder = self.folder("readonly")
        package = self.build(folder)
        root, prefix = self.private_prefix(folder)
        with open(os.path.join(folder, "readonly.txt"), "w") as f:
            f.write("the user's own file")
        try:
            r = self.run_package(folder, package, ["-s", "--exit=0"], root=root, watch=False,
                                 read_only=[os.path.join(folder, "temp"),
                                 os.path.join(prefix, "drive_c", "windows")])
        finally:
            stray = stop_private_prefix(prefix)
            shutil.rmtree(root, ignore_errors=True)
        self.expect_nothing_written(folder, r, stray)

    def shared_prefix(self):
        """The Wine prefix that scripts/wine-run uses for the stub's kind."""
        with open(self.stub, "rb") as f:
            machine = pe_machine(f.read(4096))
        root = os.environ.get("VSFX_ROOT") or os.path.join(os.path.dirname(os.path.abspath(
            self.wine_run)), "..")
        return os.path.abspath(os.path.join(root, "build", "wine",
                                            "win32" if machine == MACHINE_I386 else "win64"))


class Session(StubCase):
    """The session ending while the stub extracts."""

    def test_session_end_during_extraction(self):
        # With files open and the archive library on the stack the handler only
        # raises a flag; the record loop stops at its next pump, and the entry
        # cleans up once. Nothing is written after that, and setup never runs.
        folder = self.folder("session-extract")
        # Large enough that the extraction outlasts a few of the harness's
        # 50 ms polls: the stub no longer pumps after every buffer, and an
        # 8 MiB member could come and go between two polls.
        src = self.product(folder, {"zz-random.bin": os.urandom(64 << 20)})
        package = self.build(folder, src=src, run="SETUP.EXE")
        r = self.run_package(folder, package, ["--exit=0"], end_session_at=5)
        self.assertTrue(r.session_ended, "the harness did not end the session:\n" + r.stdout)
        self.assertEqual(1115, r.exit, "exit code: ERROR_SHUTDOWN_IN_PROGRESS")
        self.assertTrue(r.report is None, "setup ran after the session ended")
        self.assertEqual([], r.messages, "messages")
        self.assert_clean(folder)

    def test_session_end_stops_a_long_member_at_once(self):
        # Windows may end the process as soon as the handler returns, so the
        # member being decoded must not go on growing: the library hears the
        # flag at its next buffer and the member fails there. Its partial file
        # goes with the entry's clean-up.
        size = 128 << 20
        contents = {"zz-long.bin": os.urandom(size)}
        # The harness polls the bar every 50 ms; on a loaded machine it may
        # see 36 % only once the member is written, and then there is nothing
        # to show: such a run is tried again, twice at most. (The copy ends
        # at 33 %; from there a stub that no longer pumps after every buffer
        # writes much of the member within a few polls, so any incomplete
        # member shows the stop.)
        for attempt in range(3):
            folder = self.folder("session-long-member-%d" % attempt)
            package = self.build(folder, src=self.product(folder, contents), run="SETUP.EXE")
            member = windows_path(os.path.join(folder, "temp")) + "\\~EXB*\\zz-long.bin"
            r = self.run_package(folder, package, ["--exit=0"], end_session_at=36, measure=member)
            self.assertTrue(r.session_ended, "the harness did not end the session:\n" + r.stdout)
            if r.measured_at_end is not None and 0 < r.measured_at_end < size:
                break
        self.assertTrue(r.measured_at_end is not None and 0 < r.measured_at_end < size,
                        "the session did not end during the member's extraction:\n" + r.stdout)
        # One lent run (48 KiB at most) may still have been on its way.
        self.assertTrue(r.measured_largest <= r.measured_at_end + (64 << 10),
                        "the member grew from %d to %d bytes after the handler returned"
                        % (r.measured_at_end, r.measured_largest))
        self.assertEqual(1115, r.exit, "exit code: ERROR_SHUTDOWN_IN_PROGRESS")
        self.assertTrue(r.report is None, "setup ran after the session ended")
        self.assertEqual([], r.messages, "messages")
        self.assert_clean(folder)


class Rules(StubCase):
    """One judgement of names, by verify and by the stub."""

    def crafted_package(self, folder, names):
        """A package of the probe as SETUP.EXE (built by vsfx) followed by one
        record per stored name below the prefix "product\", each holding a
        small file named by its name part."""
        src = os.path.join(folder, "product")
        os.makedirs(src)
        shutil.copy(self.probe, os.path.join(src, "SETUP.EXE"))
        package = self.build(folder, src=src)
        data = open(package, "rb").read()
        d = descriptor_offset(data)
        payload_offset = read_descriptor(data, d)["payload_offset"]
        setup = payload_records(data)[0]
        payload = bytearray(data[setup["start"]:setup["zip"] + setup["zip_length"]])
        blocks = blocks_for(setup["zip_length"])
        for relative in names:
            name = b"product\\" + relative
            image = stored_zip(name.rsplit(b"\\", 1)[-1], b"crafted\r\n")
            payload += pack_record(name, 0x21, 0, image)
            blocks += blocks_for(len(image))
        out = bytearray(data[:payload_offset]) + payload
        for field, value in (("file_count", 1 + len(names)), ("package_size", len(out)),
                             ("total_blocks", blocks)):
            set_descriptor_number(out, d, field, value)
        with open(package, "wb") as f:
            f.write(out)
        return package

    def test_verify_and_the_stub_judge_names_alike(self):
        failures = []
        for label, names, expected, code_page, message in RULE_ROWS:
            folder = self.folder("rule-" + label.replace(" ", "-"))
            package = self.crafted_package(folder, names)
            done = self.verify(package, "--codepage", str(code_page))
            verdict = ("sound" if done.code == 0 and "all sound" in done.out
                       else "damaged" if done.code == 1 and "damaged:" in done.err
                       else "unwritable" if done.code == 1 and "cannot be installed:" in done.err
                       else "other")
            locale = CP_LOCALE[code_page]
            r = self.run_package(folder, package, ["-s", "--exit=0"],
                                 unix_env={"LC_ALL": locale} if locale else None)
            log = r.log or ""
            if expected == "sound":
                stub = "sound" if r.exit == 0 and r.report is not None and log == "" else "other"
            elif expected == "damaged":
                stub = "damaged" if r.exit == 1392 and log == MSG_CORRUPT + "\r\n" else "other"
            else:
                working = windows_path(os.path.join(folder, "temp")) + "\\~EXB0000\\"
                text, path = message
                shown = text % ((working + path, 123) if text == MSG_CANNOT_CREATE
                                else (working + path,))
                stub = ("unwritable" if r.exit == 82 and log.startswith(shown + "\r\n")
                        and r.report is None else "other")
            left = files_below(os.path.join(folder, "temp"))
            if (verdict, stub, left) != (expected, expected, []):
                failures.append("%s: expected %s; verify %s (%s%s), stub %s (exit %s, log %r), "
                                "TEMP holds %s" % (label, expected, verdict, done.out.strip(),
                                                   done.err.strip(), stub, r.exit, log, left))
        self.assertTrue(not failures, "\n".join(failures))

    def test_path_too_long_for_temp_fails_cleanly_and_short_temp_installs(self):
        folder = self.folder("longpath")
        src = os.path.join(folder, "product")
        os.makedirs(src)
        shutil.copy(self.probe, os.path.join(src, "SETUP.EXE"))
        long_name = "a" * 200 + ".txt"
        with open(os.path.join(src, long_name), "wb") as f:
            f.write(b"long\r\n")
        package = os.path.join(folder, "package.exe")
        done = build_package(self.vsfx, src, package, self.stub, ["--run", "SETUP.EXE"],
                             env=BASE_ENV)
        self.assertRan(0, done, "vsfx build")
        self.assertTrue("at most 45 characters" in done.err and long_name in done.err,
                        "build warns of the long path: " + done.err)
        self.assertRan(0, self.verify(package), "vsfx verify")
        # Below this TEMP the 204-byte name passes 259 characters.
        temp = windows_path(os.path.join(folder, "temp"))
        self.assertTrue(len(temp) + 10 + len(long_name) > 259, "TEMP is long enough: " + temp)
        r = self.run_package(folder, package, ["-s", "--exit=0"])
        self.assertEqual(206, r.exit, "exit code of a path too long for TEMP")
        self.assertTrue(r.report is None, "setup ran")
        self.assertEqual(MSG_TOO_LONG % long_name + "\r\n", r.log, "message")
        self.assert_clean(folder)
        # Below a short TEMP the same package installs.
        short = tempfile.mkdtemp(prefix="vt", dir="/tmp")
        try:
            r = self.run_package(folder, package, ["-s", "--exit=0"], temp=windows_path(short))
            self.assertEqual(0, r.exit, "exit code under a short TEMP")
            self.assertTrue(r.report is not None and long_name in r.report["files"],
                            "the long name was installed: %s"
                            % (r.report and sorted(r.report["files"])))
            self.assertEqual([], files_below(short), "short TEMP afterwards")
        finally:
            shutil.rmtree(short, ignore_errors=True)


class Signing(StubCase):
    """Packages signed afterwards."""

    def test_signed_package_installs_and_verifies(self):
        folder = self.folder("signed")
        package = self.build(folder)
        signed = os.path.join(folder, "signed.exe")
        self.assertRan(0, sign_package(package, signed), "signing")
        self.assertTrue(os.path.getsize(signed) > os.path.getsize(package),
                        "no signature was appended")
        self.assertRan(0, self.verify(signed), "vsfx verify of the signed package")
        r = self.run_package(folder, signed, ["-s", "--exit=0"])
        self.assertEqual(0, r.exit, "exit code")
        self.expect_installed(r.report)
        self.assert_clean(folder)


class Xz(StubCase):
    """Packages built with --method xz: the stub installs them; a damaged
    xz member is a damaged package."""

    def build_xz(self, folder):
        """folder/package.exe of the product, every member xz-compressed
        where that shrinks it; checks that the setup program (a PE file) and
        big.bin are xz members."""
        package = os.path.join(folder, "package.exe")
        self.assertRan(0, build_package(self.vsfx, self.product(folder), package, self.stub,
                                        ["--quiet", "--run", "SETUP.EXE", "--method", "xz"],
                                        env=BASE_ENV), "vsfx build --method xz")
        with open(package, "rb") as f:
            data = f.read()
        methods = {r["name"].split(b"\\")[-1]: struct.unpack_from("<H", data, r["zip"] + 8)[0]
                   for r in payload_records(data)}
        self.assertEqual(95, methods[b"SETUP.EXE"], "SETUP.EXE's method")
        self.assertEqual(95, methods[b"big.bin"], "big.bin's method")
        return package

    def test_xz_package_installs_and_cleans_up(self):
        folder = self.folder("xz-install")
        package = self.build_xz(folder)
        r = self.run_package(folder, package, ["-s", "--exit=0"])
        self.assertEqual(0, r.exit, "exit code")
        self.expect_installed(r.report, windows_path(os.path.join(folder, "temp")))
        self.assertEqual("", r.log, "log of a silent run without messages")
        self.assert_clean(folder)

    def test_damaged_xz_member_is_a_damaged_package(self):
        def member(data, name):
            record = [r for r in payload_records(bytes(data)) if r["name"].endswith(name)][0]
            at = record["zip"]
            packed, = struct.unpack_from("<I", data, at + 18)
            name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
            return at + 30 + name_length + extra_length, packed

        def flip(data):  # inside the LZMA2 data: corrupt data or a wrong check
            start, packed = member(data, b"big.bin")
            data[start + packed // 2] ^= 0x40

        def cut(data):  # the stream ends before its index and footer
            start, packed = member(data, b"big.bin")
            data[start + packed - 40:start + packed] = bytes(40)

        def huge_dictionary(data):  # the header asks for 4 GiB: refused unread
            start, _ = member(data, b"big.bin")
            header_size = (data[start + 12] + 1) * 4
            props = data.index(b"\x21\x01", start + 14) + 2
            data[props] = 40
            block = bytes(data[start + 12:start + 12 + header_size - 4])
            struct.pack_into("<I", data, start + 12 + header_size - 4, zlib.crc32(block))

        for label, edit in [("flipped", flip), ("cut", cut), ("dictionary", huge_dictionary)]:
            with self.subTest(label):
                folder = self.folder("xz-" + label)
                package = self.build_xz(folder)
                edit_package(package, edit)
                r = self.run_package(folder, package, ["-s", "--exit=0"])
                self.assertEqual(1392, r.exit, "exit code of a damaged package")
                self.assertTrue(r.report is None, "setup ran")
                self.assertEqual(MSG_CORRUPT + "\r\n", r.log, "message")

    def test_xz_members_are_judged_as_verify_judges_them(self):
        # The last record (readonly.txt) becomes one xz member written by
        # Python's lzma; vsfx verify gives these rows the same verdicts
        # (tests/builder, Xz). Delta needs a filter the stub's liblzma lacks;
        # bytes after the stream were once ignored.
        contents = b"keep me\r\n"

        def xz(*filters):
            return lzma.compress(contents, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32,
                                 filters=list(filters) + [{"id": lzma.FILTER_LZMA2}])

        for label, stream, sound in (("lzma2", xz(), True),
                                     ("delta", xz({"id": lzma.FILTER_DELTA, "dist": 2}), False),
                                     ("junk", xz() + b"j" * 70, False)):
            with self.subTest(label):
                folder = self.folder("xz-member-" + label)
                package = self.build_xz(folder)
                edit_package(package, lambda d, stream=stream: with_last_image(
                    d, xz_zip(b"readonly.txt", contents, stream)))
                r = self.run_package(folder, package, ["-s", "--exit=0"])
                if sound:
                    self.assertEqual(0, r.exit, "exit code")
                    self.assertTrue(r.report is not None, "setup did not run")
                else:
                    self.assertEqual(1392, r.exit, "exit code of a damaged package")
                    self.assertTrue(r.report is None, "setup ran")
                    self.assertEqual(MSG_CORRUPT + "\r\n", r.log, "message")
                self.assert_clean(folder)


# Each row: a crafted resource tree of the package's stub copy, and the
# verdict that `vsfx verify` and the stub must both give.
RESOURCE_ROWS = [
    ("as built", lambda data: None, "sound"),
    ("descriptor at 0x00F00000", data_at("MYRESOURCE", 0x00F00000), "damaged"),
    ("descriptor at 0x7FFFFFF0", data_at("MYRESOURCE", 0x7FFFFFF0), "damaged"),
    ("descriptor at 0xFFFFFFF0", data_at("MYRESOURCE", 0xFFFFFFF0), "damaged"),
    ("options at 0x00F00000", data_at("VSFXOPTIONS", 0x00F00000), "damaged"),
    ("options at 0x7FFFFFF0", data_at("VSFXOPTIONS", 0x7FFFFFF0), "damaged"),
    ("options at 0xFFFFFFF0", data_at("VSFXOPTIONS", 0xFFFFFFF0), "damaged"),
    ("descriptor past the section", data_size("MYRESOURCE", 0x100000), "damaged"),
    ("descriptor in two languages", two_languages("MYRESOURCE"), "damaged"),
    ("options in two languages", two_languages("VSFXOPTIONS"), "damaged"),
    # The record and 32 zero bytes after it, inside the grown tree.
    ("options of 64 bytes", data_size("VSFXOPTIONS", 64, grow=32), "damaged"),
    ("names out of order", swap_names, "damaged"),
    ("descriptor named in lower case", lower_case("MYRESOURCE"), "damaged"),
    # Not the options record: every option off, for list and for the stub.
    ("options named in lower case", lower_case("VSFXOPTIONS"), "sound"),
]


class Resources(StubCase):
    """One lookup of the package resources, by verify and by the stub."""

    def test_verify_and_the_stub_judge_crafted_resource_trees_alike(self):
        failures = []
        for label, edit, expected in RESOURCE_ROWS:
            folder = self.folder("resources-" + label.replace(" ", "-"))
            package = self.build(folder, extra=["--wait", "tree"])
            edit_package(package, edit)
            done = self.verify(package)
            verdict = ("sound" if done.code == 0 and "all sound" in done.out
                       else "damaged" if done.code == 1 else "other")
            listed = run_tool([self.vsfx, "list", package], env=BASE_ENV)
            command = [line.split(":", 1)[1].strip() for line in listed.out.splitlines()
                       if line.startswith("setup command:")]
            r = self.run_package(folder, package, ["-s", "--exit=0"])
            if r.exit == 1392 and r.report is None and r.log in (
                    MSG_EXTRACT % -1 + "\r\n", MSG_EXTRACT % -2 + "\r\n"):
                stub = "damaged"
            elif (r.exit == 0 and r.report is not None and command
                  and r.report["exe"].upper().endswith("\\" + command[0].upper())):
                stub = "sound"
            else:
                stub = "other"
            left = files_below(os.path.join(folder, "temp"))
            if (verdict, stub, left) != (expected, expected, []):
                failures.append("%s: expected %s; verify %s (%s%s), list %s, stub %s "
                                "(exit %s, log %r, ran %s), TEMP holds %s"
                                % (label, expected, verdict, done.out.strip(), done.err.strip(),
                                   command, stub, r.exit, r.log,
                                   r.report and r.report.get("exe"), left))
        self.assertTrue(not failures, "\n".join(failures))


def wait_for_file(path, seconds=120):
    """The text of the file at `path` once it exists (None after `seconds`)."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, encoding="latin-1") as f:
                return f.read()
        time.sleep(0.25)
    return None


def read_counts(text):
    """The reader's report as (reads, failed)."""
    first = text.splitlines()[0].split()
    return int(first[1]), int(first[3])


class Tree(StubCase):
    """The package options with the probe: argument order and -sms, the
    wait for the setup program's whole tree, and leftovers of killed runs."""

    # The probe starts a copy of itself that reads two packaged files for
    # three seconds and exits at once, as a relaunching installer does.
    READER_RUN = ("SETUP.EXE --start=child.exe --start-args=--read-for=3000,"
                  "--read-file=data\\readme.txt,--read-file=readonly.txt")

    def reader_product(self, folder):
        return self.product(folder, {"child.exe": open(self.probe, "rb").read()})

    def test_arguments_last_and_no_sms(self):
        folder = self.folder("argslast")
        package = self.build(folder, run="SETUP.EXE /S",
                             extra=["--no-sms", "--pass-args", "last"])
        r = self.run_package(folder, package, ["-s", "-pNotPassed", "/D=C:\\X"])
        self.assertEqual(0, r.exit, "exit code")
        report = "--report=" + windows_path(os.path.join(folder, "report.txt"))
        self.assertEqual(["/S", "-s", "/D=C:\\X", report], r.report["args"],
                         "the command's arguments first, no -sms")
        self.assert_clean(folder)

    def test_wait_tree_serves_every_read_and_wait_setup_does_not(self):
        for wait in ("tree", "setup"):
            with self.subTest(wait=wait):
                folder = self.folder("reader-" + wait)
                package = self.build(folder, run=self.READER_RUN, src=self.reader_product(folder),
                                     extra=["--wait", wait, "--remove-leftovers"])
                read_report = os.path.join(folder, "read.txt")
                r = self.run_package(folder, package, ["-s"], watch=False,
                                     env=["PROBE_READ_REPORT=" + windows_path(read_report)])
                self.assertEqual(0, r.exit, "exit code")
                left = files_below(os.path.join(folder, "temp"))
                text = wait_for_file(read_report)
                self.assertIsNotNone(text, "the reader wrote no report")
                reads, failed = read_counts(text)
                print("    measured: --wait %s: %d reads, %d failed; left in TEMP at the "
                      "package's exit: %s; log: %r" % (wait, reads, failed, left, r.log))
                if wait == "tree":
                    self.assertEqual(0, failed, "reads that failed while the package waited")
                    self.assertTrue(reads > 0, "no read")
                    self.assertEqual("", r.log, "log")
                    self.assert_clean(folder)
                    continue
                # Today's wait: the files go while the reader still reads.
                self.assertTrue(failed > 0, "every read succeeded under --wait setup")
                if left:
                    # child.exe could not be deleted while it ran: named in
                    # the log, marked for the next run, which removes it.
                    self.assertIn("~EXB0000.run", left)
                    self.assertIn("child.exe; the next run of a package removes it.", r.log)
                    time.sleep(2)  # the reader has reported; let it end
                    normal = self.build(folder, extra=["--remove-leftovers"], name="normal.exe",
                                        src=self.reader_product(folder))
                    r = self.run_package(folder, normal, ["-s"])
                    self.assertEqual(0, r.exit, "exit code of the next run")
                    self.assert_clean(folder, "TEMP after the next run")

    def test_damaged_options_record_is_a_damaged_package(self):
        folder = self.folder("badoptions")
        package = self.build(folder, extra=["--wait", "tree"])

        def unknown_version(data):
            struct.pack_into("<I", data, read_options(bytes(data))["at"] + 12, 7)
        edit_package(package, unknown_version)
        r = self.run_package(folder, package, ["-s", "--exit=0"])
        self.assertEqual(1392, r.exit, "exit code")
        self.assertTrue(r.report is None, "setup ran")
        self.assertEqual(MSG_EXTRACT % -2 + "\r\n", r.log, "message")
        self.assert_clean(folder)

    def test_killed_run_is_removed_by_the_next(self):
        folder = self.folder("killed")
        src = self.product(folder)
        keep = self.build(folder, run=None, extra=["--remove-leftovers"], name="keep.exe",
                          src=src)
        killer = self.build(folder, run="SETUP.EXE --kill-parent", extra=["--remove-leftovers"],
                            name="killer.exe", src=src)
        normal = self.build(folder, extra=["--remove-leftovers"], name="normal.exe", src=src)
        temp = os.path.join(folder, "temp")
        # No setup command: the files stay, unmarked, for the user.
        r = self.run_package(folder, keep, ["-s"])
        self.assertEqual(0, r.exit, "exit code without a setup command")
        self.assertTrue(os.path.isdir(os.path.join(temp, "~EXB0000")), "files kept")
        self.assertEqual(["~EXB0000"], [n for n in os.listdir(temp)], "TEMP: no marker")
        # The setup program ends the package's process: its folder and
        # marker stay.
        r = self.run_package(folder, killer, ["-s"])
        print("    measured: killed run: exit %s, TEMP %s" % (r.exit, sorted(os.listdir(temp))))
        self.assertNotEqual(0, r.exit, "exit code of the killed run")
        self.assertEqual(["~EXB0000", "~EXB0001", "~EXB0001.run"], sorted(os.listdir(temp)))
        time.sleep(2)  # the probe that ended the package ends too
        r = self.run_package(folder, normal, ["-s", "--exit=5"])
        print("    measured: the next run: exit %s, TEMP %s" % (r.exit, sorted(os.listdir(temp))))
        self.assertEqual(5, r.exit, "exit code of the next run")
        self.expect_installed(r.report)
        self.assertEqual(["~EXB0000"], sorted(os.listdir(temp)),
                         "the killed run's folder removed, the kept files untouched")

    def test_sweep_never_follows_a_link(self):
        """Leftovers planted with links out of TEMP, as a user can before
        an elevated package runs: nothing outside TEMP changes, whatever
        the sweep removes. (Wine shows a Unix link to a folder as a
        reparse point but a link to a file as a plain file, opens the
        target even when asked for the link itself, and deletes the target
        when asked to delete the link.)"""
        folder = self.folder("sweep-links")
        temp = os.path.join(folder, "temp")
        outside = os.path.join(folder, "outside")
        outside_files = {"folder/a.txt": b"a\r\n", "folder/readonly.txt": b"r\r\n",
                         "marker-target.txt": b"m\r\n", "inner-folder/b.txt": b"b\r\n",
                         "inner-file.txt": b"i\r\n", "own-marker-target.txt": b"o\r\n"}
        make_tree(outside, outside_files)
        os.chmod(os.path.join(outside, "folder", "readonly.txt"), 0o444)

        def plant(name, files=None, link_to=None):
            path = os.path.join(temp, name)
            if link_to:
                os.symlink(os.path.join(outside, link_to), path)
            else:
                make_tree(path, files)
        # Each row: the working folder's number, its outside files (below
        # `outside`), and what the row plants in TEMP.
        cases = [
            ("folder is a link", 5, ["folder/a.txt", "folder/readonly.txt"],
             [("~EXB0005", None, "folder"), ("~EXB0005.run", {}, None)]),
            ("marker is a link", 6, ["marker-target.txt"],
             [("~EXB0006", {"left.txt": b"x"}, None), ("~EXB0006.run", None, "marker-target.txt")]),
            ("links inside", 7, ["inner-folder/b.txt", "inner-file.txt"],
             [("~EXB0007", {"left.txt": b"x", "sub/deeper.txt": b"y"}, None),
              ("~EXB0007/sub/folder-link", None, "inner-folder"),
              ("~EXB0007/file-link", None, "inner-file.txt"), ("~EXB0007.run", {}, None)]),
            # The run's own folder will be ~EXB0000: its marker's name is taken.
            ("own marker is a link", 0, ["own-marker-target.txt"],
             [("~EXB0000.run", None, "own-marker-target.txt")]),
        ]
        for _, _, _, planted in cases:
            for name, files, link_to in planted:
                if name.endswith(".run") and link_to is None:
                    open(os.path.join(temp, name), "wb").close()
                else:
                    plant(name, files, link_to)
        package = self.build(folder, extra=["--remove-leftovers"])
        r = self.run_package(folder, package, ["-s", "--exit=0"])
        left = files_below(temp)
        print("    measured: TEMP after the sweep: %s" % left)
        self.assertEqual(0, r.exit, "exit code")
        self.expect_installed(r.report)
        for case, number, targets, _ in cases:
            with self.subTest(case=case):
                for rel in targets:
                    path = os.path.join(outside, *rel.split("/"))
                    self.assertTrue(os.path.isfile(path), "%s outside TEMP was deleted" % rel)
                    with open(path, "rb") as f:
                        self.assertEqual(outside_files[rel], f.read(), rel)
                name = "~EXB%04X" % number
                below = [n for n in left if n.startswith(name + os.sep)]
                if case == "marker is a link":
                    # Refused: the folder is not touched.
                    self.assertEqual([os.path.join(name, "left.txt")], below)
                elif case == "links inside":
                    # Every plain file goes; a link goes itself or stays.
                    links = {os.path.join(name, "file-link"), os.path.join(name, "sub"),
                             os.path.join(name, "sub", "folder-link")}
                    self.assertTrue(set(below) <= links, below)
                    # A folder that stays keeps its marker.
                    self.assertEqual(name in left, name + ".run" in left, left)
        self.assertNotIn("~EXB0000", left, "the run's own folder")


SETUPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "setups")


class Setups(StubCase):
    """Real setup programs, made at test time: NSIS installers (makensis) and
    an .msi (wixl) that a .cmd file installs through msiexec."""

    def nsis(self, script, out, folder):
        """Builds setups/SCRIPT into OUT, its files taken from `folder`."""
        self.assertRan(0, run_tool(["makensis", "-V2", "-NOCD", "-DOUT=" + out,
                                    os.path.join(SETUPS, script)], cwd=folder),
                       "makensis " + script)

    def test_nsis_setup_that_starts_a_reader(self):
        for wait in ("tree", "setup"):
            with self.subTest(wait=wait):
                folder = self.folder("nsis-reader-" + wait)
                src = os.path.join(folder, "product")
                make_tree(src, {"payload.txt": b"payload " * 1000,
                                "child.exe": open(self.probe, "rb").read()})
                self.nsis("reader.nsi", os.path.join(src, "reader.exe"), src)
                package = self.build(folder, run="reader.exe", src=src,
                                     extra=["--wait", wait])
                read_report = os.path.join(folder, "read.txt")
                r = self.run_package(folder, package, ["-s"], watch=False, report_arg=False,
                                     env=["PROBE_READ_REPORT=" + windows_path(read_report)])
                left = files_below(os.path.join(folder, "temp"))
                text = wait_for_file(read_report)
                self.assertIsNotNone(text, "the reader wrote no report")
                reads, failed = read_counts(text)
                time.sleep(2)
                print("    measured: NSIS reader, --wait %s: exit %s, %d reads, %d failed; "
                      "TEMP at the package's exit: %s; after the reader: %s"
                      % (wait, r.exit, reads, failed, left,
                         files_below(os.path.join(folder, "temp"))))
                self.assertEqual(0, r.exit, "exit code")
                if wait == "tree":
                    self.assertEqual((True, 0), (reads > 0, failed), "reads, failed")
                    self.assert_clean(folder)
                else:
                    self.assertTrue(failed > 0, "every read succeeded under --wait setup")

    def test_nsis_installer_takes_silent_and_folder_last(self):
        folder = self.folder("nsis-install")
        src = os.path.join(folder, "product")
        make_tree(src, {"payload.txt": b"installed\r\n"})
        self.nsis("install.nsi", os.path.join(src, "install.exe"), src)
        os.remove(os.path.join(src, "payload.txt"))
        package = self.build(folder, run="install.exe /S", src=src,
                             extra=["--no-sms", "--pass-args", "last"])
        # NSIS takes /D= unquoted; the package quotes an argument with
        # blanks, so the folder here has none.
        target = os.path.join(folder, "installed-here")
        r = self.run_package(folder, package, ["-s", "/D=" + windows_path(target)],
                             watch=False, report_arg=False)
        print("    measured: NSIS /S /D=: exit %s, target %s" % (r.exit, files_below(target)))
        self.assertEqual(3010, r.exit, "the installer's exit code")
        with open(os.path.join(target, "payload.txt"), "rb") as f:
            self.assertEqual(b"installed\r\n", f.read())
        self.assert_clean(folder)

    def test_msi_installed_by_a_cmd_file(self):
        folder = self.folder("msi")
        src = os.path.join(folder, "product")
        make_tree(src, {"payload.txt": b"from the msi\r\n"})
        shutil.copy(os.path.join(SETUPS, "product.wxs"), src)
        self.assertRan(0, run_tool(["wixl", "-o", "product.msi", "product.wxs"], cwd=src), "wixl")
        for name in ("payload.txt", "product.wxs"):
            os.remove(os.path.join(src, name))
        shutil.copy(os.path.join(SETUPS, "install.cmd"), src)
        package = self.build(folder, run="install.cmd", src=src)
        target = os.path.join(folder, "msi target")
        # (the properties given to msiexec, its exit codes, what is installed):
        # FAILME makes a custom action fail, and the install is rolled back;
        # Windows's msiexec then exits 1603, Wine's 1627.
        for properties, codes, installed in (("FAILME=1", (1603, 1627), []),
                                             ("", (0,), ["payload.txt"])):
            with self.subTest(properties=properties):
                r = self.run_package(folder, package, ["-s"], watch=False, report_arg=False,
                                     env=["MSI_PROPERTIES=" + properties,
                                          "MSI_TARGET=" + windows_path(target)])
                print("    measured: msiexec through install.cmd with %r: exit %s, target %s"
                      % (properties, r.exit, files_below(target)))
                self.assertIn(r.exit, codes, "msiexec's exit code")
                self.assertEqual(installed, files_below(target), "installed")
                self.assert_clean(folder)
        with open(os.path.join(target, "payload.txt"), "rb") as f:
            self.assertEqual(b"from the msi\r\n", f.read())


class Identity(StubCase):
    """A package with the publisher's identity: it installs, Windows reads
    its version information and icon back, its windows show the caption and
    the translated texts, and it can be signed."""

    # German, in code page 1252.
    TEXTS = ("progress_text = Bitte warten Sie, w\u00e4hrend die Dateien f\u00fcr die "
             "Installation entpackt werden.\n"
             "corrupt = Diese Datei ist besch\u00e4digt.\n"
             "confirm = %s wird installiert. Fortfahren?\n")

    def branded(self, folder, extra_files=None, extra_options=()):
        """folder/package.exe of the product with every identity option."""
        icon = os.path.join(folder, "brand.ico")
        with open(icon, "wb") as f:
            f.write(make_ico([(16, 4), (32, 8), (48, 32), (256, "png")]))
        texts = os.path.join(folder, "de.txt")
        with open(texts, "wb") as f:
            f.write(self.TEXTS.encode("utf-8"))
        package = os.path.join(folder, "package.exe")
        options = ["--quiet", "--run", "SETUP.EXE", "--icon", icon, "--version", "4.3.2.1",
                   "--company", "Acme GmbH", "--description", "Widget Installer",
                   "--copyright", "\u00a9 2026 Acme", "--product-name", "Widget",
                   "--caption", "Widget Setup", "--texts", texts, "--elevation", "admin"]
        options += list(extra_options)
        src = self.product(folder, extra_files)
        self.assertRan(0, build_package(self.vsfx, src, package, self.stub, options,
                                        env=BASE_ENV), "vsfx build with the identity")
        return package

    def read_identity(self, package):
        reader = os.path.join(ARGS.tools, "stub_identity_reader.exe")
        ran = subprocess.run([self.wine_run, reader, windows_path(package)],
                             env=dict(os.environ, **BASE_ENV), stdout=subprocess.PIPE, timeout=300)
        self.assertEqual(0, ran.returncode, "identity_reader")
        # The reader prints in the ANSI code page, 1252 here.
        out = ran.stdout.decode("cp1252", "replace")
        return dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)

    def test_branded_package_installs_and_windows_reads_its_identity(self):
        folder = self.folder("branded")
        package = self.branded(folder)
        r = self.run_package(folder, package, ["-s", "--exit=3010"])
        self.assertEqual(3010, r.exit, "exit code (the setup's own)")
        self.expect_installed(r.report)
        self.assert_clean(folder)
        seen = self.read_identity(package)
        expected = {"version": "4.3.2.1", "product version": "4.3.2.1",
                    "CompanyName": "Acme GmbH", "FileDescription": "Widget Installer",
                    "FileVersion": "4.3.2.1", "LegalCopyright": "\u00a9 2026 Acme",
                    "OriginalFilename": "package.exe", "ProductName": "Widget",
                    "ProductVersion": "4.3.2.1", "translation": "0409 04b0", "icons": "2"}
        self.assertEqual(expected, {k: v for k, v in seen.items() if k != "large icon"})
        self.assertTrue(seen["large icon"].startswith("32x32 "), seen["large icon"])
        # The stub's own icon gives another picture; a bare stub has no version.
        plain = self.build(self.folder("plain"))
        seen_plain = self.read_identity(plain)
        self.assertEqual("none", seen_plain["version"])
        self.assertNotEqual(seen["large icon"], seen_plain["large icon"])

    def test_windowed_run_shows_caption_and_translated_text(self):
        folder = self.folder("windowed")
        shots = os.path.join(folder, "shots")
        os.makedirs(shots)
        # Enough stored data for the harness to see the bar pass 30 % and
        # hold the window for the screenshot, even on a fast machine.
        big = {"data/large.bin": random.Random(7).randbytes(24 << 20)}
        package = self.branded(folder, big, ["--level", "0"])
        # Wine draws the frame and caption itself (no window manager here),
        # so that the screenshot shows them.
        with open(self.stub, "rb") as f:
            bits = 32 if pe_machine(f.read(4096)) == MACHINE_I386 else 64
        root = os.environ.get("VSFX_ROOT") or os.path.join(os.path.dirname(ARGS.wine_run), "..")
        reg = os.path.join(root, "build", "wine", "win%d" % bits, "drive_c", "windows",
                           "system32", "reg.exe")
        run_tool([self.wine_run, reg, "add", "HKCU\\Software\\Wine\\X11 Driver", "/v",
                  "Decorated", "/d", "N", "/f"])
        command = [self.wine_run, self.harness, "--env",
                   "TEMP=" + windows_path(os.path.join(folder, "temp")), "--confirm", "yes",
                   "--pause-dir", windows_path(shots), "--", windows_path(package), "--exit=0",
                   "--report=" + windows_path(os.path.join(folder, "report.txt"))]
        harness = subprocess.Popen(command, cwd=folder, stdout=subprocess.PIPE,
                                   env=dict(os.environ, **BASE_ENV))
        screenshot = os.path.join(folder, "branded-progress.png")
        ready = os.path.join(shots, "progress.ready")
        for _ in range(3000):
            if os.path.exists(ready) or harness.poll() is not None:
                break
            time.sleep(0.1)
        if os.path.exists(ready):
            time.sleep(0.5)
            shot = run_tool(["import", "-window", "root", os.path.join(shots, "root.png")])
            if shot.code == 0:
                run_tool(["convert", os.path.join(shots, "root.png"), "-trim", "+repage",
                          screenshot])
            open(os.path.join(shots, "progress.go"), "w").close()
        out = harness.communicate(timeout=400)[0].decode("latin-1")
        r = Result(out, folder)
        self.assertEqual([], r.questions, "--product-name asks no question")
        self.assertEqual("Widget Setup | Bitte warten Sie, w\u00e4hrend die Dateien f\u00fcr die "
                         "Installation entpackt werden.", r.progress_window, out)
        self.assertEqual(0, r.exit, out)
        self.expect_installed(r.report)
        self.assert_clean(folder)
        self.assertTrue(os.path.exists(screenshot), "no screenshot was taken")

    def test_fullwidth_percent_signs_are_shown_as_they_stand(self):
        """A Japanese text passes the builder's check with fullwidth percent
        signs; on a 1252 machine LoadStringA turns them into '%' by best
        fit. The message must show them, not format with them."""
        folder = self.folder("fullwidth")
        texts = os.path.join(folder, "ja.txt")
        with open(texts, "wb") as f:
            f.write("extract_failed = \u30a8\u30e9\u30fc \uff05\uff50 \uff05\uff50 \uff05\uff53 "
                    "\u756a\u53f7 %d \uff05\uff05\n".encode("utf-8"))
        package = self.build(folder, extra=["--codepage", "932", "--texts", texts,
                                            "--wait", "tree"])

        def unknown_version(data):  # a damaged options record: message 3, number -2
            struct.pack_into("<I", data, read_options(bytes(data))["at"] + 12, 7)
        edit_package(package, unknown_version)
        r = self.run_package(folder, package, ["-s", "--exit=0"],
                             unix_env={"LC_ALL": "en_US.UTF-8"})
        self.assertEqual(1392, r.exit, "exit code")
        self.assertTrue(r.report is None, "setup ran")
        # Best fit keeps the ASCII look-alikes and makes the Japanese "?".
        self.assertEqual("??? %p %p %s ?? -2 %\r\n", r.log)
        self.assert_clean(folder)

    def test_signed_branded_package_verifies_and_installs(self):
        folder = self.folder("branded-signed")
        package = self.branded(folder)
        signed = os.path.join(folder, "signed.exe")
        self.assertRan(0, sign_package(package, signed), "signing")
        self.assertRan(0, run_tool(["osslsigncode", "verify", "-CAfile",
                                    os.path.join(folder, "cert.pem"), "-in", signed]),
                       "osslsigncode verify")
        self.assertRan(0, self.verify(signed), "vsfx verify of the signed package")
        r = self.run_package(folder, signed, ["-s", "--exit=0"])
        self.assertEqual(0, r.exit, "exit code")
        self.expect_installed(r.report)
        self.assert_clean(folder)
        # The branded messages: a damaged copy says so in German.
        damaged = os.path.join(folder, "damaged.exe")
        with open(package, "rb") as f:
            data = f.read()
        with open(damaged, "wb") as f:
            f.write(data[:-100])
        r = self.run_package(folder, damaged, ["-s", "--exit=0"])
        self.assertEqual(1392, r.exit, "exit code of a damaged package")
        self.assertEqual("Diese Datei ist besch\u00e4digt.\r\n", r.log)
        self.assert_clean(folder)


GROUPS = {cls.__name__.lower(): cls for cls in (Install, Options, Password, Dialogs, Damaged,
                                                   Launch, Folders, Session, Rules, Signing,
                                                   Xz, Tree, Setups, Identity, Resources)}


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--group", required=True, choices=sorted(GROUPS))
    parser.add_argument("--stub", required=True)
    parser.add_argument("--vsfx", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    ARGS = parser.parse_args()
    for path, what in [(ARGS.vsfx, "the native builder (./run build makes it)"),
                       (ARGS.stub, "the stub")]:
        if not os.access(path, os.X_OK if path == ARGS.vsfx else os.R_OK):
            print("FAILED: %s is missing: %s" % (what, path))
            return 1
    if not os.environ.get("DISPLAY"):
        print("FAILED: no display; run through ./run test, or under xvfb-run -a")
        return 1
    return run_suite(GROUPS[ARGS.group], ARGS.only)


if __name__ == "__main__":
    sys.exit(main())
