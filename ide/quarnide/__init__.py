"""A stand-in IDE session for quarnemacs.

It serves the action service "TANSVC" and the project service "PR" over
XML-RPC on HTTP/1.0, leaves its session file where the bridge looks for it,
calls the bridge back at the address the bridge registers, and can browse a
C or C++ source tree indexed with Universal Ctags.
"""

VERSION = "0.1"
