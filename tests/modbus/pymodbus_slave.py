#!/usr/bin/python3
"""An independent Modbus serial slave for conformance tests: Debian's pymodbus on a serial
port, holding and input registers of 2-byte items sharing one block, so that a value written
with function 0x10 reads back with 0x03 and 0x04. Register r starts as 0x1000 + r; registers
0 to 99 exist, every other number is an illegal address.

usage: pymodbus_slave.py PORT rtu|ascii BAUD UNIT
Prints "ready" once the port is open, or "missing PACKAGE" naming the Debian package to
install when a module it needs cannot be imported.
"""
import asyncio
import importlib
import sys

# Modules this slave needs and the Debian package of each. The serial server of pymodbus
# imports serial_asyncio, which python3-pymodbus only recommends.
NEEDED = (("serial", "python3-serial"), ("serial_asyncio", "python3-serial-asyncio"),
          ("pymodbus", "python3-pymodbus"))
for module, package in NEEDED:
    try:
        importlib.import_module(module)
    except ImportError:
        print(f"missing {package}", flush=True)
        sys.exit(2)

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,  # noqa: E402
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusSerialServer  # noqa: E402
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer  # noqa: E402


async def main():
    port, form, baud, unit = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    block = ModbusSequentialDataBlock(0, [0x1000 + r for r in range(100)])
    slave = ModbusSlaveContext(hr=block, ir=block, zero_mode=True)
    context = ModbusServerContext(slaves={unit: slave}, single=False)
    framer = ModbusRtuFramer if form == "rtu" else ModbusAsciiFramer
    server = ModbusSerialServer(context, framer, port=port, baudrate=baud, bytesize=8,
                                parity="N", stopbits=1, ignore_missing_slaves=True)
    await server.start()
    if server.transport is None:
        sys.exit(1)
    print("ready", flush=True)
    await server.serve_forever()


asyncio.run(main())
