"""Counts how the program shares the terminal with a pager, the way a user meets it: an
interactive bash in tmux, `namelst big | PAGER` typed at its prompt.

For less, more and most: does the first `q` end the pager, and does a command typed at once
after it reach the shell? For head -n 3: does a command typed at once reach the shell? And with
`namelst ok | PAGER`, `q`: are the shell's modes unchanged afterwards? Not a test: it counts.

    python3 tests/e2e/measure_pagers.py --binary build/release/app/namelst [--runs 10]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from bash_session import BashSession  # noqa: E402

QUIT_WAIT = 1.0  # a pager that has not ended this long after a q did not take it


def pager_waits(pid):
    """The pager has shown its first page and sleeps, waiting for a key, or has ended."""
    try:
        harness.wait_rest(pid)
    except AssertionError:
        if harness._alive(pid):
            raise
    return True


def one_run(s, work, pager, index, n):
    """(q presses the pager needed or None, the typed command reached the shell, modes kept)."""
    for name in ("pager.pid", "status", "stty.after"):
        try:
            os.remove(s.path(name))
        except FileNotFoundError:
            pass
    marker = os.path.join(work, f"reached-{n}")
    pager_words = f"sh -c 'echo $$ >{s.path('pager.pid')} && exec {pager}'"
    s.run_line(f"{s.program(index)} | {pager_words}")
    pid = harness.poll_until(lambda: harness._read_int(s.path("pager.pid")),
                             harness.DEFAULT_TIMEOUT,
                             "the pager")
    presses = None
    if pager.startswith("head"):
        s.type_line(f"touch {marker}")  # at once, while the pipeline runs
    else:
        # The pager waits for a key once it has shown its first page.
        pager_waits(pid)
        for press in range(1, 21):
            s.send_keys("q")
            if press == 1:
                s.type_line(f"touch {marker}")  # typed at once after the q
            deadline = time.monotonic() + QUIT_WAIT
            while harness._alive(pid) and time.monotonic() < deadline:
                time.sleep(0.005)
            if not harness._alive(pid):
                presses = press
                break
    s.wait_file("status", "the end of the pipeline")
    reached = False
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline and not reached:
        reached = os.path.exists(marker)
        time.sleep(0.01)
    s.type_line(f"stty -g >{s.path('stty.after')}")
    modes_kept = s.wait_file("stty.after").strip() == s.stty("before")
    if not modes_kept:
        s.type_line("stty sane")
    s.send_bytes(b"\x03")  # whatever is left on the line goes
    return presses, reached, modes_kept


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--mode-runs", type=int, default=24)
    options = parser.parse_args()
    harness._binary = os.path.abspath(options.binary)
    work = tempfile.mkdtemp(prefix="namelst-pagers-")
    with open(os.path.join(work, "BIG.IDX"), "wb") as f:
        f.write(b"".join(b"name%06d,%d\r\n" % (i, i) for i in range(300000)))
    with open(os.path.join(work, "OK.IDX"), "wb") as f:
        f.write(b"a,1\r\n;; note\r\nb,2\r\n")
    try:
        for pager, index, runs in (("less", "big", options.runs), ("more", "big", options.runs),
                                   ("most", "big", options.runs),
                                   ("head -n 3", "big", options.runs),
                                   ("less", "ok", options.mode_runs),
                                   ("most", "ok", options.mode_runs // 2)):
            if not shutil.which(pager.split()[0]):
                print(f"{pager}: not installed")
                continue
            s = BashSession(cwd=work)
            try:
                results = [one_run(s, work, pager, index, n) for n in range(runs)]
            finally:
                s.close()
            first_q = sum(1 for p, _, _ in results if p == 1)
            most_q = max((p or 0) for p, _, _ in results)
            reached = sum(1 for _, r, _ in results if r)
            kept = sum(1 for _, _, k in results if k)
            quits = "" if pager.startswith("head") else \
                f"first q quit {first_q} of {runs} (most presses {most_q}), "
            print(f"namelst {index} | {pager}: {quits}command reached the shell {reached} of "
                  f"{runs}, modes unchanged {kept} of {runs}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
