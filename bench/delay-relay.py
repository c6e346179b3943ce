#!/usr/bin/env python3
"""A TCP relay that holds every byte for a fixed time in each direction, in order.

usage: delay-relay.py LISTEN_HOST LISTEN_PORT TARGET_HOST TARGET_PORT ONE_WAY_MS

The latency benchmark's stand-in for netem where the kernel has no netem: the bytes between the
upgrader and ser2net arrive one round trip later than they were sent (half of it each way). Each
side's TCP acknowledges at once, so only the data is delayed, not the connection's own traffic.
"""

import asyncio
import socket
import sys


async def pump(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                writer.close()
                return
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()

    delivery = asyncio.create_task(deliver())
    while True:
        data = await reader.read(65536)
        await queue.put((loop.time() + delay, data or None))
        if not data:
            break
    await delivery


def no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def main():
    listen_host, listen_port, target_host, target_port, one_way_ms = sys.argv[1:6]
    delay = int(one_way_ms) / 1000

    async def serve(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection(target_host, int(target_port))
        no_delay(client_writer)
        no_delay(server_writer)
        await asyncio.gather(pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay),
                             return_exceptions=True)

    server = await asyncio.start_server(serve, listen_host, int(listen_port), reuse_address=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
