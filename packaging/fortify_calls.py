#!/usr/bin/env python3
"""Which calls in an x86-64 binary fortifying could have checked, read from the binary itself.

Built with -D_FORTIFY_SOURCE, a call to a library function that has a checking variant
(__memcpy_chk for memcpy, ...) becomes that variant when the compiler knows the size of the
object written to but cannot prove the length safe; it stays the plain call when the length is
proven safe (a constant that fits) or when the object's size is unknown at the call. So a plain
call whose length is only known at run time writes into an object of unknown size, or does not
go through the C library's fortified declarations at all (the C++ library's own copies call the
compiler's built-in memcpy and memmove directly). This lists,
for each such function the binary imports, its calls by the kind of length they pass (the last
value put into the length's register before the call, in the same straight run of code).

usage: packaging/fortify_calls.py BINARY [LIBC]
"""
import re
import subprocess
import sys

# The register that holds the length (or count) for the functions this program calls.
LENGTH_REGISTER = {"memcpy": "dx", "memmove": "dx", "memset": "dx", "read": "dx",
                   "pread": "dx", "recv": "dx", "poll": "si", "getcwd": "si",
                   "readlink": "dx", "fgets": "si", "strncpy": "dx", "snprintf": "si"}


def output(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout


def main():
    binary = sys.argv[1]
    libc = sys.argv[2] if len(sys.argv) > 2 else "/lib/x86_64-linux-gnu/libc.so.6"
    checking = {m.group(1) for m in re.finditer(r" __(\w+)_chk(@|\n)", output("nm", "-D", libc))}
    imported = {m.group(1) for m in re.finditer(r" U (\w+)@", output("nm", "-D", binary))}
    linked_checks = sorted(n for n in imported if n.startswith("__") and n.endswith("_chk"))
    fortifiable = sorted(n for n in imported if n in checking)
    lines = output("objdump", "-d", "--no-show-raw-insn", binary).splitlines()
    print(f"{binary}: checking variants linked: {', '.join(linked_checks) or 'none'}")
    print(f"{'function':10} {'calls':>6} {'constant length':>16} {'run-time length':>16}")
    for name in fortifiable:
        register = LENGTH_REGISTER.get(name)
        constant = runtime = 0
        call = re.compile(rf"\s(call|jmp)\s+[0-9a-f]+ <{re.escape(name)}@plt>")
        for at, line in enumerate(lines):
            if not call.search(line):
                continue
            kind = "run time"
            if register:
                write = re.compile(rf"\t(\w+)\s+(\S+),%[re]?{register}\b")
                for back in range(at - 1, max(at - 60, 0), -1):
                    if re.search(r"^[0-9a-f]+ <.*>:$", lines[back]):
                        break
                    found = write.search(lines[back])
                    if found:
                        if found.group(1).startswith("mov") and found.group(2).startswith("$"):
                            kind = "constant"
                        break
            if kind == "constant":
                constant += 1
            else:
                runtime += 1
        print(f"{name:10} {constant + runtime:6} {constant:16} {runtime:16}")
    print("A plain call with a length known only at run time writes into an object whose size "
          "the compiler did not know there, or is the C++ library's own: fortifying had nothing "
          "to check it against.")


if __name__ == "__main__":
    main()
