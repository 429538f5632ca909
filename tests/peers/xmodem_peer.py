"""XMODEM peer from the python xmodem package, on a terminal device.

usage: xmodem_peer.py send|recv DEVICE FILE
Sends FILE with 1024-byte blocks, or receives into FILE asking for CRC. Exits 0 on success.
"""
import os
import select
import sys
import termios
import time
import tty

from xmodem import XMODEM


def main():
    mode, device, path = sys.argv[1:4]
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    # TCSANOW: a request that the other side sent before we came up must not be flushed.
    tty.setraw(fd, termios.TCSANOW)

    def getc(size, timeout=5):
        data = b""
        end = time.monotonic() + timeout
        while len(data) < size:
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            data += os.read(fd, size - len(data))
        return data or None

    def putc(data, timeout=5):
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        return len(data)

    if mode == "send":
        with open(path, "rb") as stream:
            ok = XMODEM(getc, putc, mode="xmodem1k").send(stream, retry=10, quiet=True)
    else:
        with open(path, "wb") as stream:
            ok = XMODEM(getc, putc).recv(stream, crc_mode=1, retry=16, quiet=True) is not None
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
