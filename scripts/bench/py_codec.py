#!/usr/bin/env python3
"""A measurement anchor: Python's standard xmlrpc.client codec on one
document, the way the stand-in IDE uses it.

    py_codec.py decode|encode DOCUMENT (--iterations N | --seconds S)

Prints one JSON line, like the C++ codec drivers."""

import json
import sys
import time
import xmlrpc.client


def main():
    op, path, mode, amount = sys.argv[1:5]
    with open(path, "rb") as stream:
        document = stream.read()
    params, method = xmlrpc.client.loads(document, use_builtin_types=True)
    is_call = b"<methodCall>" in document
    if op == "decode":
        def work():
            return len(xmlrpc.client.loads(document, use_builtin_types=True)[0])
    elif op == "encode":
        if is_call:
            def work():
                return len(xmlrpc.client.dumps(params, methodname=method))
        else:
            def work():
                return len(xmlrpc.client.dumps(params, methodresponse=True))
    else:
        sys.exit("unknown operation " + op)

    check = 0
    iterations = 0
    start = time.monotonic()
    if mode == "--iterations":
        for _ in range(int(amount)):
            check += work()
        iterations = int(amount)
    else:
        limit = start + float(amount)
        while True:
            for _ in range(4):
                check += work()
            iterations += 4
            if time.monotonic() >= limit:
                break
    seconds = time.monotonic() - start
    per = seconds / iterations if iterations else 0.0
    print(json.dumps({"iterations": iterations, "seconds": seconds, "ns_per_doc": per * 1e9,
                      "mb_per_s": len(document) / per / 1e6 if per else 0.0,
                      "document_bytes": len(document), "check": check}))


if __name__ == "__main__":
    main()
