"""Checks a data tree copied ashore against the buoy's manifests.

Every run the buoy packs carries MANIFEST.sha256: one line per packed data
file in the format of sha256sum. Ashore, each run's files are hashed again;
the ones that match are listed, with their digest, in the run's
CONFIRMED.sha256 (same format, replaced atomically), which goes back to the
buoy, where only files listed there with the buoy's own digest may ever be
removed. A file whose digest differs is named and never confirmed; a file
not copied yet is named as missing.
"""

import argparse
import hashlib
import os
import re
import sys

MANIFEST = "MANIFEST.sha256"
CONFIRMATION = "CONFIRMED.sha256"
_LINE = re.compile(r"^([0-9a-f]{64}) [ *](.+)$")
_RUN = re.compile(r"^R\d+$")


def read_manifest(path):
    """{name: digest} of a sha256sum-format file; {} when it does not exist."""
    entries = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = _LINE.match(line.rstrip("\n"))
                if m:
                    entries[m.group(2)] = m.group(1)
    except FileNotFoundError:
        pass
    return entries


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def write_atomically(path, entries):
    temporary = path + ".new"
    with open(temporary, "w", encoding="utf-8") as f:
        for name in sorted(entries):
            f.write(f"{entries[name]}  {name}\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)
    directory = os.open(os.path.dirname(path) or ".", os.O_RDONLY)
    try:
        os.fsync(directory)
    finally:
        os.close(directory)


def run_directories(path):
    """The runs below a copied data directory, or the run given."""
    if os.path.exists(os.path.join(path, MANIFEST)) or _RUN.match(os.path.basename(os.path.normpath(path))):
        return [path]
    runs = [n for n in os.listdir(path) if _RUN.match(n) and os.path.isdir(os.path.join(path, n))]
    return [os.path.join(path, n) for n in sorted(runs, key=lambda n: int(n[1:]))]


def confirm_run(run, out):
    """Verifies one run; writes its confirmation. Returns (confirmed, bad, missing)."""
    manifest = read_manifest(os.path.join(run, MANIFEST))
    label = os.path.basename(os.path.normpath(run))
    confirmed, bad, missing = {}, [], []
    for name, digest in sorted(manifest.items()):
        path = os.path.join(run, name)
        if os.path.sep in name or name.startswith("."):
            bad.append(name)
            print(f"{label}/{name}: not a file of this run", file=out)
        elif not os.path.isfile(path):
            missing.append(name)
            print(f"{label}/{name}: missing (not copied yet)", file=out)
        elif sha256(path) != digest:
            bad.append(name)
            print(f"{label}/{name}: FAILED, its sha256 differs from the buoy's manifest", file=out)
        else:
            confirmed[name] = digest
    if manifest:
        write_atomically(os.path.join(run, CONFIRMATION), confirmed)
        print(f"{label}: {len(confirmed)} of {len(manifest)} files confirmed", file=out)
    return confirmed, bad, missing


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="confirm-copy",
        description="Verifies data directories (or runs) copied ashore against the buoy's MANIFEST.sha256 "
                    "and writes each run's CONFIRMED.sha256 of the files that match. Exit status: 0 every "
                    "listed file there matches, 1 a file differs, 2 bad input. Missing files are named "
                    "but are no fault (a copy may still be under way).")
    parser.add_argument("paths", nargs="+", metavar="DIR")
    args = parser.parse_args(argv)
    failed = False
    for path in args.paths:
        if not os.path.isdir(path):
            print(f"confirm-copy: {path} is not a directory", file=sys.stderr)
            return 2
        for run in run_directories(path):
            _, bad, _ = confirm_run(run, sys.stdout)
            failed = failed or bool(bad)
    return 1 if failed else 0
