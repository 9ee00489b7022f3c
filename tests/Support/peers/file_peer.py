#!/usr/bin/env python3
"""File servers on loopback addresses for the file client's tests.

Written from the byte layouts of the file-server protocol: the 21-byte connection preamble,
4-byte packet heads {u8 seq, u8 type, u16 bytes}, server info, file header and data packets,
acknowledgements, keep-alives, chunk sizes and cancels. Python's standard library only.

Usage: file_peer.py SCENARIO.json
Prints "ports PRIMARY ALTERNATE" and "control PORT" first, then one line per event:
  conn HOST PORT          a connection was accepted and its preamble was right
  badpreamble HOST HEX    a connection whose preamble was wrong (closed)
  req HOST FILE DELTA     one entry of a file request (hex ids)
  ack HOST BYTES          an acknowledgement
  keepalive HOST, cancel HOST, chunk HOST SIZE
  sent HOST FILE          the last data packet of a file went out
  closed HOST             the client closed the connection (or the peer did after a fault)
  error TEXT              anything the client sent against the layouts

Scenario keys:
  hosts   [{"name": "A", "addr": "127.0.0.2", "ports": ["primary", "alternate"],
            "info": [value, depTable, program, program2], "hold": false,
            "fault": null, "silent": false, "delay_ms": 0, "drop_after_request": false}]
          "ports" picks where this host listens; "hold" keeps the server info back until
          the control command "info"; "fault" spoils the answer to the first request:
          "seq+2", "len3", "len32773", "type4", "short", "second_header", "past_size";
          "silent" answers no request
  files   {"FILE": {"data": HEX, "output": HEX}} keyed by hex file id, or "FILE:DELTA" for a
          delta answer; the check value is zlib.crc32 of the output continued over the file
          id's four little-endian bytes
  bad_check  {"FILE": n}: the first n answers of that file carry a wrong check value
  primary, alternate   port numbers to use (0: the first free one)

Control (one JSON object a line on the control port): {"cmd": "info", "host": "A"} sends the
held server info; {"cmd": "close", "host": "A"} closes A's connections. Each command is answered "done CMD".
The program ends on its own after 120 seconds.
"""
import json
import socket
import struct
import sys
import threading
import time
import zlib

lock = threading.Lock()
out_lock = threading.Lock()


def say(*words):
    with out_lock:
        print(' '.join(str(w) for w in words), flush=True)


def pkt(seq, ptype, body=b''):
    return struct.pack('<BBH', seq & 0xFF, ptype, 4 + len(body)) + body


class Conn:
    def __init__(self, host, sock, port):
        self.host = host
        self.sock = sock
        self.port = port
        self.seq = 0xF1          # the last client sequence byte seen
        self.chunk = 16384
        self.unacked = 0
        self.queue = []          # (file id, delta) still to send
        self.cond = threading.Condition()
        self.closed = False
        self.answered = 0
        self.send_lock = threading.Lock()
        self.current = 0         # the file being sent, 0 between files

    def send(self, data):
        with self.send_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                self.closed = True


class Peer:
    def __init__(self, scenario):
        self.s = scenario
        self.files = {k.lower(): v for k, v in scenario.get('files', {}).items()}
        self.bad_check = {k.lower(): v for k, v in scenario.get('bad_check', {}).items()}
        self.conns = []

    def info_packet(self, conn):
        v, dep, prog, prog2 = (conn.host.get('info') or [0, 0x1001, 0x2001, 0])
        body = struct.pack('<III', v, dep, prog) + b'\xee' * 12 + struct.pack('<I', prog2)
        return pkt(conn.seq, 2, body)

    def find_file(self, file_id, delta):
        key = '%x:%x' % (file_id, delta)
        if delta and key in self.files:
            return self.files[key]
        return self.files.get('%x' % file_id)

    def serve(self, conn):
        """Sends queued files in data packets of the chunk size, waiting for acknowledgements."""
        host = conn.host
        while not conn.closed:
            with conn.cond:
                while not conn.queue and not conn.closed:
                    conn.cond.wait(0.1)
                if conn.closed:
                    return
                file_id, delta = conn.queue.pop(0)
                conn.current = file_id
            if host.get('delay_ms'):
                time.sleep(host['delay_ms'] / 1000.0)
            f = self.find_file(file_id, delta)
            if f is None:
                say('error', 'unknown file %x' % file_id)
                conn.current = 0
                continue
            data = bytes.fromhex(f['data'])
            output = bytes.fromhex(f['output'])
            check = zlib.crc32(output + struct.pack('<I', file_id)) & 0xFFFFFFFF
            key = '%x' % file_id
            with lock:
                if self.bad_check.get(key, 0) > 0:
                    self.bad_check[key] -= 1
                    check ^= 0x5A5A5A5A
            fault = host.get('fault') if conn.answered == 0 else None
            conn.answered += 1
            header = pkt(conn.seq, 5, struct.pack('<IIII', file_id, len(output), len(data), check))
            if fault == 'seq+2':
                conn.send(pkt(conn.seq + 2, 9))
            elif fault == 'len3':
                conn.send(struct.pack('<BBH', conn.seq, 9, 3))
            elif fault == 'len32773':
                conn.send(struct.pack('<BBH', conn.seq, 6, 32773) + b'\0' * 1456)
            elif fault == 'type4':
                conn.send(pkt(conn.seq, 4, b'\0' * 4))
            elif fault == 'short':
                conn.send(pkt(conn.seq, 5, b'\0' * 12))
            elif fault == 'second_header':
                conn.send(header + header)
            elif fault == 'past_size':
                conn.send(header + pkt(conn.seq, 6, data + b'\0'))
            if fault:
                continue
            conn.send(header)
            at = 0
            while at < len(data) and not conn.closed:
                with conn.cond:
                    while conn.unacked >= conn.chunk and not conn.closed:
                        conn.cond.wait(0.1)
                n = min(conn.chunk, 32768, len(data) - at)
                with conn.cond:
                    conn.unacked += n  # before the send: the acknowledgement may come at once
                conn.send(pkt(conn.seq, 6, data[at:at + n]))
                at += n
            say('sent', host['name'], '%x' % file_id)
            with conn.cond:
                conn.current = 0

    def handle(self, conn):
        host = conn.host
        sock = conn.sock
        buf = b''

        def need(n):
            nonlocal buf
            while len(buf) < n:
                try:
                    more = sock.recv(65536)
                except OSError:
                    more = b''
                if not more:
                    return False
                buf += more
            return True

        if not need(21):
            say('closed', host['name'])
            return
        pre = buf[:21]
        want = b'\x01' + b'\0' * 4 + pkt(0xF1, 0, struct.pack('<III', 1, 0, 0))
        if pre != want:
            say('badpreamble', host['name'], pre.hex())
            sock.close()
            return
        buf = buf[21:]
        say('conn', host['name'], conn.port)
        if not host.get('hold'):
            conn.send(self.info_packet(conn))
        threading.Thread(target=self.serve, args=(conn,), daemon=True).start()
        while True:
            if not need(4):
                break
            seq, ptype, n = struct.unpack('<BBH', buf[:4])
            if n < 4 or not need(n):
                say('error', 'client packet of %d bytes' % n)
                break
            body = buf[4:n]
            buf = buf[n:]
            conn.seq = seq
            if ptype == 3:
                if len(body) % 8 or not 1 <= len(body) // 8 <= 16:
                    say('error', 'request of %d bytes' % len(body))
                entries = [struct.unpack('<II', body[i:i + 8]) for i in range(0, len(body), 8)]
                for f, d in entries:
                    say('req', host['name'], '%x' % f, '%x' % d)
                if host.get('drop_after_request'):
                    break
                if not host.get('silent'):
                    with conn.cond:
                        conn.queue.extend(entries)
                        conn.cond.notify_all()
            elif ptype == 7 and len(body) == 4:
                (count,) = struct.unpack('<I', body)
                say('ack', host['name'], count)
                with conn.cond:
                    conn.unacked = max(0, conn.unacked - count)
                    conn.cond.notify_all()
            elif ptype == 8 and not body:
                say('keepalive', host['name'])
            elif ptype == 15 and not body:
                say('cancel', host['name'])
                with conn.cond:
                    last = conn.current  # the queue is dropped: only the file on its way still comes
                    conn.queue = []
                conn.send(pkt(conn.seq, 15, struct.pack('<I', last)))
            elif ptype == 16 and len(body) == 8 and struct.unpack('<I', body[:4])[0] == 4:
                size = struct.unpack('<I', body[4:])[0]
                say('chunk', host['name'], size)
                with conn.cond:
                    conn.chunk = size
                    conn.cond.notify_all()
            else:
                say('error', 'client packet type %d of %d bytes' % (ptype, n))
        conn.closed = True
        with conn.cond:
            conn.cond.notify_all()
        try:
            sock.close()
        except OSError:
            pass
        say('closed', host['name'])

    def accept_loop(self, host, lsock, port):
        while True:
            try:
                sock, _ = lsock.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Conn(host, sock, port)
            with lock:
                self.conns.append(conn)
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def control(self, csock):
        f = csock.makefile('r')
        for line in f:
            cmd = json.loads(line)
            with lock:
                conns = [c for c in self.conns if c.host['name'] == cmd.get('host') and not c.closed]
            if cmd['cmd'] == 'info':
                for c in conns:
                    c.send(self.info_packet(c))
            elif cmd['cmd'] == 'close':
                for c in conns:
                    c.closed = True
                    try:
                        c.sock.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            say('done', cmd['cmd'])


def bind(addr, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, port))
    s.listen(16)
    return s


def main():
    scenario = json.load(open(sys.argv[1]))
    peer = Peer(scenario)
    hosts = scenario['hosts']
    given = {'primary': scenario.get('primary', 0), 'alternate': scenario.get('alternate', 0)}
    # Ports free on the first host's address are taken for every host. Another program on the
    # machine may take a probed port before every host is bound to it: then all listeners close
    # and new ports are probed (ports the scenario gives are used as they are).
    for attempt in range(50):
        ports = dict(given)
        for kind in ('primary', 'alternate'):
            if not ports[kind]:
                probe = bind(hosts[0]['addr'], 0)
                ports[kind] = probe.getsockname()[1]
                probe.close()
        listeners = []
        try:
            for host in hosts:
                for kind in host.get('ports', ['primary', 'alternate']):
                    listeners.append((host, bind(host['addr'], ports[kind]), ports[kind]))
            break
        except OSError:
            for _, lsock, _ in listeners:
                lsock.close()
            if (given['primary'] and given['alternate']) or attempt == 49:
                raise
    for host, lsock, port in listeners:
        threading.Thread(target=peer.accept_loop, args=(host, lsock, port), daemon=True).start()
    csock = bind('127.0.0.1', 0)
    say('ports', ports['primary'], ports['alternate'])
    say('control', csock.getsockname()[1])

    def control_loop():
        while True:
            c, _ = csock.accept()
            threading.Thread(target=peer.control, args=(c,), daemon=True).start()
    threading.Thread(target=control_loop, daemon=True).start()
    time.sleep(120)


if __name__ == '__main__':
    main()
