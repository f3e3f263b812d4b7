"""What the end-to-end suites (tests/builder/vsfx_e2e.py, tests/stub/stub_e2e.py)
share: cases are unittest.TestCase classes, one class per suite or group,
run by run_suite; programs run through run_tool; scratch folders, source
trees, Windows paths under Wine and packages built with vsfx come from here.

Importing this module also makes package/package_format.py importable, the
package layout both suites read packages with.
"""
import collections
import os
import shutil
import subprocess
import sys
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "package"))

# The machine field of a PE header.
MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664

Ran = collections.namedtuple("Ran", "code out err")


def run_tool(command, cwd=None, env=None, timeout=600):
    """Runs `command` and captures its output, decoded as UTF-8 (undecodable
    bytes replaced, line ends kept). `env` holds changes to this process's
    environment; a value of None removes the variable."""
    full_env = dict(os.environ)
    for name, value in (env or {}).items():
        if value is None:
            full_env.pop(name, None)
        else:
            full_env[name] = value
    done = subprocess.run(command, cwd=cwd, env=full_env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return Ran(done.returncode, done.stdout.decode("utf-8", "replace"),
               done.stderr.decode("utf-8", "replace"))


def build_package(vsfx, src, out, stub, options=(), runner=None, cwd=None, env=None,
                  timeout=600):
    """Runs `vsfx build SRC -o OUT --stub STUB OPTIONS...`, through the Wine
    runner script when one is given."""
    return run_tool(([runner] if runner else []) + [vsfx, "build", src, "-o", out, "--stub", stub]
                    + list(options), cwd=cwd, env=env, timeout=timeout)


def sign_package(package, signed):
    """Signs package into signed with a fresh self-signed certificate, made
    beside the package; returns osslsigncode's run."""
    folder = os.path.dirname(os.path.abspath(signed))
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    made = run_tool(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                     "-out", cert, "-days", "2", "-subj", "/CN=vsfx test signer"])
    if made.code != 0:
        return made
    return run_tool(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Test",
                     "-in", package, "-out", signed])


def make_ico(images):
    """The bytes of an .ico file holding `images`: (size, bits) pairs, each
    a bitmap of that size and depth with its mask, or (256, "png") for a
    PNG image. Pixels are a diagonal pattern, so every image differs."""
    import struct
    import zlib
    blobs, entries = [], []
    for size, bits in images:
        if bits == "png":
            rows = b"".join(b"\0" + b"".join(bytes(((x + y) % 256, x % 256, y % 256, 255))
                                              for x in range(size))
                            for y in range(size))

            def chunk(kind, body):
                return (struct.pack(">I", len(body)) + kind + body
                        + struct.pack(">I", zlib.crc32(kind + body)))
            blob = (b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
            entries.append((0, 0, 0, 1, 32, blob))
        else:
            colours = 1 << bits if bits <= 8 else 0
            row = (size * bits + 31) // 32 * 4
            mask_row = (size + 31) // 32 * 4
            pixels = bytes((x + y) % 256 for y in range(size) for x in range(row))
            header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0,
                                 len(pixels) + mask_row * size, 0, 0, 0, 0)
            palette = b"".join(struct.pack("<BBBB", i * 37 % 256, i * 91 % 256, i * 13 % 256, 0)
                               for i in range(colours))
            blob = header + palette + pixels + bytes(mask_row * size)
            entries.append((size % 256, size % 256, colours % 256, 1, bits, blob))
        blobs.append(entries[-1][5])
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for width, height, colours, planes, bits, blob in entries:
        out += struct.pack("<BBBBHHII", width, height, colours, 0, planes, bits, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def import_pefile():
    """Debian's python3-pefile, also when the python3 running the tests is
    not Debian's own (its packages then sit outside this one's path)."""
    try:
        import pefile
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import pefile
    return pefile


def pe_resources(data):
    """{(type, name, language): bytes} of a PE image's resources, read with
    pefile; named types and names are given as strings."""
    pe = import_pefile().PE(data=data)
    found = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                entry = lang.data.struct
                key = (t.id if t.name is None else str(t.name),
                       n.id if n.name is None else str(n.name), lang.id)
                found[key] = pe.get_data(entry.OffsetToData, entry.Size)
    return found


def windows_path(path):
    """The Windows spelling of a Unix path on Wine's drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def pe_machine(data):
    """The machine field of the PE image whose first bytes are `data`."""
    pe = int.from_bytes(data[0x3C:0x40], "little")
    return int.from_bytes(data[pe + 4:pe + 6], "little")


def make_tree(root, files, mtime=None):
    """Writes files ({"a/b.txt": bytes}, '/'-separated and relative to
    root), making their folders; with mtime, stamps each file with it."""
    for rel, contents in files.items():
        path = os.path.join(root, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(contents)
        if mtime is not None:
            os.utime(path, (mtime, mtime))


def noise(size, seed=1):
    """`size` bytes of xorshift noise from `seed`: the same bytes on every
    run, and deflate cannot shrink them."""
    x = seed * 2654435761 % 2**32 or 1
    out = bytearray()
    for _ in range(size):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out.append(x & 0xFF)
    return bytes(out)


def files_below(folder):
    """Every path below folder, folders included, relative and sorted."""
    found = []
    for base, dirs, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, name), folder) for name in dirs + files]
    return sorted(found)


def remove_tree(path):
    """Removes a scratch folder whatever its tests left read-only in it."""
    for base, dirs, files in os.walk(path):
        for name in dirs + files:
            try:
                os.chmod(os.path.join(base, name), 0o755)
            except OSError:
                pass
    shutil.rmtree(path, ignore_errors=True)


def fresh_folder(path):
    """An empty folder at path: what an earlier run left there goes first."""
    remove_tree(path)
    os.makedirs(path)
    return path


class E2ECase(unittest.TestCase):
    """The base of every end-to-end case."""

    def assertRan(self, code, ran, what):
        """The program described by `what` exited with `code`."""
        self.assertEqual(code, ran.code, "%s\nstdout:\n%s\nstderr:\n%s" % (what, ran.out, ran.err))


class _TimedResult(unittest.TextTestResult):
    """Prints how long each case took: the Wine cases run for minutes."""

    def startTest(self, test):
        self._started = time.time()
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        self.stream.writeln("    (%.1f s)" % (time.time() - self._started))
        self.stream.flush()


def run_suite(case_class, only=None):
    """Runs the test methods of case_class (those whose name holds `only`,
    when given); returns the exit code: 0 when all passed."""
    loaded = unittest.defaultTestLoader.loadTestsFromTestCase(case_class)
    suite = unittest.TestSuite(t for t in loaded if not only or only in t.id().split(".")[-1])
    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, resultclass=_TimedResult)
    return 0 if runner.run(suite).wasSuccessful() else 1
