#!/usr/bin/env python3
"""Makes the two benchmark archives in the folder given as argument.

  big.zip   one member, big.txt: 200 MiB of text (words drawn from a fixed
            vocabulary by a seeded generator), deflated by `zip -6`.
  tree.zip  about 3,000 real files (about 150 MB) copied from /usr/share and
            /usr/lib: the regular files between 4 KiB and 2 MiB, in sorted
            path order, every n-th one of those whose names
            Windows can hold, deflated by `zip -6 -r`.

The selection is deterministic for a given machine. Existing archives are
kept; delete the folder to make them again.
"""
import os
import random
import re
import shutil
import subprocess
import sys

BIG_BYTES = 200 * 1024 * 1024
TREE_FILES = 3000
ROOTS = ("/usr/share", "/usr/lib")


def make_big(folder):
    target = os.path.join(folder, "big.zip")
    if os.path.exists(target):
        return
    rng = random.Random(20240601)
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    weights = [12, 9, 8, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1]
    vocabulary = ["".join(rng.choices(letters, weights, k=rng.randint(2, 10)))
                  for _ in range(8000)]
    text = os.path.join(folder, "big.txt")
    with open(text, "w") as f:
        written = 0
        while written < BIG_BYTES:
            words = rng.choices(vocabulary, k=12 * 1000)
            lines = [" ".join(words[i:i + 12]) for i in range(0, len(words), 12)]
            block = "\n".join(lines) + "\n"
            block = block[:BIG_BYTES - written]
            f.write(block)
            written += len(block)
    subprocess.run(["zip", "-q", "-6", "-X", "big.zip", "big.txt"], cwd=folder, check=True)
    os.remove(text)


# Names a Windows package can hold, which is also what the library extracts
# (it refuses a ':' anywhere, as Windows would take it for a drive or a
# stream): the corpora leave other files out.
DEVICE = re.compile(r"^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$", re.I)


def fits_windows(relative):
    try:
        relative.encode("cp1252")
    except UnicodeEncodeError:
        return False
    for part in relative.split("/"):
        if (not part or part[-1] in ". " or DEVICE.match(part.split(".")[0] + ".")
                or any(c in part for c in '<>:"|?*\\') or any(ord(c) < 32 for c in part)
                or part.lower() == "~vr_cmpx.~~~"):
            return False
    return len(relative) < 200


def candidates():
    found = []
    for root in ROOTS:
        for path, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                full = os.path.join(path, name)
                try:
                    if os.path.islink(full) or not os.path.isfile(full):
                        continue
                    size = os.path.getsize(full)
                    if 4096 <= size <= 2 * 1024 * 1024 and os.access(full, os.R_OK):
                        found.append((full, size))
                except OSError:
                    pass
    return found


def make_tree(folder):
    target = os.path.join(folder, "tree.zip")
    if os.path.exists(target):
        return
    files = [(full, size) for full, size in candidates() if fits_windows(full.lstrip("/"))]
    step = max(1, len(files) // TREE_FILES)
    chosen = files[::step][:TREE_FILES]
    tree = os.path.join(folder, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    for full, _ in chosen:
        dest = os.path.join(tree, full.lstrip("/"))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(full, dest)
        os.chmod(dest, 0o644)
    subprocess.run(["zip", "-q", "-6", "-r", "-X", "tree.zip", "tree"], cwd=folder, check=True)
    shutil.rmtree(tree)
    total = sum(size for _, size in chosen)
    print("tree.zip: %d files, %.1f MB" % (len(chosen), total / 1e6))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    make_big(folder)
    make_tree(folder)


if __name__ == "__main__":
    main()
