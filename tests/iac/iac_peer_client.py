"""Python's standard XML-RPC client calling the session-control service "IAC".

Usage: iac_peer_client.py PORT PID. Each check prints one line; the exit
status is 0 only when every check passed. Connections from 127.0.0.2 (another
address of the loopback network, standing for another machine) must be
closed unanswered whatever their content type.
"""
import http.client
import os
import sys
import xmlrpc.client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_checks import check, fault_of, finish  # noqa: E402

port, pid = int(sys.argv[1]), int(sys.argv[2])


def values(result):
    """The "ReturnValues" of an IACResult as it arrives (a struct)."""
    return result.get("ReturnValues") if isinstance(result, dict) else result


def status_from(source, content_type):
    """POSTs a call to /Peer from `source` and returns the status, or
    "closed" when the connection was closed without an answer."""
    connection = http.client.HTTPConnection("127.0.0.1", port, source_address=(source, 0), timeout=10)
    body = xmlrpc.client.dumps((), "List")
    try:
        connection.request("POST", "/Peer", body=body, headers={"Content-Type": content_type})
        status = connection.getresponse().status
    except (ConnectionError, http.client.RemoteDisconnected):
        status = "closed"
    finally:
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
    check(f"127.0.0.2 closed unanswered for {content_type}", status_from("127.0.0.2", content_type), "closed")
check("127.0.0.1 served with text/plain too", status_from("127.0.0.1", "text/plain"), 200)

finish()
