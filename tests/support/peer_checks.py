"""Checks for the peer scripts that the interop tests run against our ends.

Each check prints one line, "ok   LABEL" or "FAIL LABEL: got ..., expected
...", and finish() prints how many failed and exits with status 0 only when
none did. Importing the module bounds every socket wait of the script at
20 seconds, so a peer never hangs a test.
"""
import socket
import sys
import xmlrpc.client

socket.setdefaulttimeout(20)
_failures = 0


def check(label, got, expected):
    global _failures
    if got == expected:
        print(f"ok   {label}")
    else:
        _failures += 1
        print(f"FAIL {label}: got {got!r}, expected {expected!r}")


def fault_of(call):
    """(code, text) of the fault that `call()` raises, or None."""
    try:
        call()
    except xmlrpc.client.Fault as fault:
        return (fault.faultCode, fault.faultString)
    return None


def finish():
    print(f"{_failures} failed")
    sys.exit(1 if _failures else 0)
