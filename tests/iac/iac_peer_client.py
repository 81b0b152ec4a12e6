"""Python's standard XML-RPC client calling the session-control service "IAC".

Usage: iac_peer_client.py PORT PID. Each check prints one line; the exit
status is 0 only when every check passed. Requests from 127.0.0.2 (another
address of the loopback network, standing for another machine) must be
refused with 403 whatever their content type.
"""
import http.client
import socket
import sys
import xmlrpc.client

port, pid = int(sys.argv[1]), int(sys.argv[2])
socket.setdefaulttimeout(20)
failures = 0


def check(label, got, expected):
    global failures
    if got == expected:
        print(f"ok   {label}")
    else:
        failures += 1
        print(f"FAIL {label}: got {got!r}, expected {expected!r}")


def values(result):
    """The "ReturnValues" of an IACResult as it arrives (a struct)."""
    return result.get("ReturnValues") if isinstance(result, dict) else result


def fault_of(call):
    try:
        call()
    except xmlrpc.client.Fault as fault:
        return (fault.faultCode, fault.faultString)
    return None


def status_from(source, content_type):
    """POSTs a call to /Peer from `source` and returns the status."""
    connection = http.client.HTTPConnection("127.0.0.1", port, source_address=(source, 0))
    body = xmlrpc.client.dumps((), "List")
    connection.request("POST", "/Peer", body=body, headers={"Content-Type": content_type})
    status = connection.getresponse().status
    connection.close()
    return status


iac = xmlrpc.client.ServerProxy(f"http://127.0.0.1:{port}/IAC")
listed = values(iac.List())
check("List answers true first", listed[0], True)
check("List holds IAC and the other service", sorted(listed[1]), ["IAC", "Peer"])
check("GetPid", values(iac.GetPid()), [True, pid])
check("silent mode starts off", values(iac.GetSilentMode()), [True, False])
check("SetSilentMode", values(iac.SetSilentMode(True)), [True])
check("silent mode now on", values(iac.GetSilentMode()), [True, True])
check("interactive mode starts on", values(iac.GetInteractiveMode()), [True, True])
check("unknown method is a fault", fault_of(iac.Nope), (1, "Nope() : Unknown method: Nope"))

for content_type in ("text/xml", "text/plain"):
    check(f"127.0.0.2 refused for {content_type}", status_from("127.0.0.2", content_type), 403)
check("127.0.0.1 served with text/plain too", status_from("127.0.0.1", "text/plain"), 200)

print(f"{failures} failed")
sys.exit(1 if failures else 0)
