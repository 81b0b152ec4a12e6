"""Who holds the other end of a loopback connection, from the kernel's
socket tables (/proc/net/tcp and /proc/net/tcp6).

The IDE serves only its own user: any local user can connect to a port on
127.0.0.1, and a caller of another user could register as the editor, read
the session's state or drive it.  Both ends of a loopback connection are
sockets of this machine, so the far end is in the socket table with the
user that owns it.

The far end is found by the exact connection: the socket whose own address
and port are our far ones and whose far address and port are our own, in
the established state.  Nothing else counts: a listener on the same port, a
socket waiting out its close, or one that no process holds any more.
"""

import os
import socket
import struct

TCP_TABLES = ("/proc/net/tcp", "/proc/net/tcp6")

ESTABLISHED = 0x01
LISTEN = 0x0A


def _words(address, v6):
    """An IPv4 address as the table prints it: each 32-bit word of the
    address in memory, in hexadecimal.  In the IPv6 table, an IPv4 peer is
    an IPv4-mapped address."""
    packed = socket.inet_aton(address)
    if v6:
        packed = b"\0" * 10 + b"\xff\xff" + packed
    return "".join("%08X" % word for word in struct.unpack("=%dI" % (len(packed) // 4), packed))


def _endpoint(text):
    address, _, port = text.partition(":")
    return address.upper(), int(port, 16)


def _rows(v6):
    """(own address, own port, far address, far port, state, uid, inode) of
    each socket in one table; nothing when it cannot be read."""
    try:
        with open(TCP_TABLES[1 if v6 else 0], encoding="ascii", errors="replace") as table:
            lines = table.readlines()[1:]
    except OSError:
        return
    for line in lines:
        fields = line.split()
        if len(fields) < 10:
            continue
        try:
            own, own_port = _endpoint(fields[1])
            far, far_port = _endpoint(fields[2])
            yield own, own_port, far, far_port, int(fields[3], 16), int(fields[7]), int(fields[9])
        except ValueError:
            continue


def _ipv4(address):
    try:
        socket.inet_aton(address)
    except (OSError, TypeError):
        return False
    return address.count(".") == 3


def owner_of_far_end(own, far):
    """The user owning the socket at the far end of the established
    connection between `own` and `far` ((address, port) pairs, IPv4), or
    None when there is none that a process holds."""
    if not (_ipv4(own[0]) and _ipv4(far[0])):
        return None
    for v6 in (False, True):
        want_own, want_far = _words(far[0], v6), _words(own[0], v6)
        for row in _rows(v6):
            if (row[0], row[1], row[2], row[3]) != (want_own, far[1], want_far, own[1]):
                continue
            state, uid, inode = row[4], row[5], row[6]
            if state == ESTABLISHED and inode != 0:
                return uid
            return None
    return None


def _listener_owners(address, port):
    """The owners of the listening sockets that take connections to
    (address, port): bound to that address or to any address."""
    owners = set()
    for v6 in (False, True):
        wanted = {_words(address, v6), _words("0.0.0.0", v6)}
        if v6:
            wanted.add("0" * 32)
        for own, own_port, _, _, state, uid, _ in _rows(v6):
            if state == LISTEN and own_port == port and own in wanted:
                owners.add(uid)
    return owners


def peer_is_ours(connection):
    """True when the peer of an accepted connection runs as our user."""
    try:
        own, far = connection.getsockname()[:2], connection.getpeername()[:2]
    except OSError:
        return False
    return owner_of_far_end(own, far) == os.geteuid()


def server_is_ours(connection):
    """True when the server a connection was made to runs as our user.  A
    server that has not accepted the connection yet holds no socket for it:
    then the listener it came through tells."""
    try:
        own, far = connection.getsockname()[:2], connection.getpeername()[:2]
    except OSError:
        return False
    if not (_ipv4(own[0]) and _ipv4(far[0])):
        return False
    for v6 in (False, True):
        want_own, want_far = _words(far[0], v6), _words(own[0], v6)
        for row in _rows(v6):
            if (row[0], row[1], row[2], row[3]) != (want_own, far[1], want_far, own[1]):
                continue
            if row[4] != ESTABLISHED:
                return False
            if row[6] != 0:
                return row[5] == os.geteuid()
            return _listener_owners(*far) == {os.geteuid()}
    return False
