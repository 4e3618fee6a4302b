#!/usr/bin/env python3
"""Replays generated streams (and the shared captures) through trelvix-replay
and through receive_model.py, and fails on the first difference.

  check_replay.py REPLAY_BINARY FIRST_SEED LAST_SEED [CAPTURE ...]
"""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, **kw).stdout


def compare(replay, path, label):
    got = run([replay, path])
    want = run([sys.executable, os.path.join(here, "receive_model.py"), path])
    if got != want:
        got_lines, want_lines = got.decode("utf-8", "replace").split("\n"), want.decode("utf-8", "replace").split("\n")
        for n, (g, w) in enumerate(zip(got_lines, want_lines)):
            if g != w:
                print(f"{label}: line {n} differs\n  program: {g!r}\n  model:   {w!r}")
                break
        return False
    return True


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    replay, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        stream = os.path.join(tmp, "stream.bin")
        for seed in range(first, last + 1):
            with open(stream, "wb") as out:
                out.write(run([sys.executable, os.path.join(here, "stream_gen.py"), str(seed)]))
            if not compare(replay, stream, f"seed {seed}"):
                failures += 1
    for capture in sys.argv[4:]:
        if not compare(replay, capture, capture):
            failures += 1
    checked = last - first + 1 + len(sys.argv[4:])
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
