#!/usr/bin/python3
"""A network serial port for the transport tests: pyserial's RFC 2217 port manager in front of
a loop-back line (what the client writes comes back to it).

Prints "PORT <n>" once it listens on 127.0.0.1, then one line for every change the client
makes to the line: "SETTINGS <baud> <bits> <parity> <stop>", "BREAK <0|1>", "DTR <0|1>",
"RTS <0|1>", "PURGE-RX", "PURGE-TX". Serves one connection, then ends.
"""

import socket
import sys
import threading

import serial.rfc2217
from serial.urlhandler.protocol_loop import Serial as LoopSerial


def say(*words):
    print(*words, flush=True)


class LoggedLine(LoopSerial):
    def _reconfigure_port(self):
        super()._reconfigure_port()
        if self.is_open:
            say("SETTINGS", self.baudrate, self.bytesize, self.parity, self.stopbits)

    def _update_break_state(self):
        say("BREAK", int(self._break_state))

    def _update_dtr_state(self):
        say("DTR", int(self._dtr_state))

    def _update_rts_state(self):
        say("RTS", int(self._rts_state))

    def reset_input_buffer(self):
        super().reset_input_buffer()
        say("PURGE-RX")

    def reset_output_buffer(self):
        super().reset_output_buffer()
        say("PURGE-TX")


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.sock.sendall(data)


def main():
    line = LoggedLine("loop://", timeout=0.05)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    say("PORT", server.getsockname()[1])
    sock, _ = server.accept()
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn = Connection(sock)
    manager = serial.rfc2217.PortManager(line, conn)

    def line_to_network():
        while True:
            data = line.read(line.in_waiting or 1)
            if data:
                conn.write(b"".join(manager.escape(data)))

    threading.Thread(target=line_to_network, daemon=True).start()
    while True:
        data = sock.recv(4096)
        if not data:
            break
        line.write(b"".join(manager.filter(data)))
    say("CLOSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
