"""Zone edge trees built from the rules alone, every operation rounded to single precision (a
product or sum of two single-precision values is exact in double, so rounding it once gives what
single-precision hardware gives): the shuffle by the minimal-standard generator seeded with 0
(Schrage's form, a negative sum raised by 2^31), a split only for 0.0001 < t < 0.9999, the piece
holding the origin to the back on a negative side value, the midpoint rule s <= 0 to the back.

build(vertices) -> list of nodes [x, y, dx, dy, front, back] with the root at index 0.
"""
import struct


def f(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def mul(a, b):
    return f(a * b)


def add(a, b):
    return f(a + b)


def sub(a, b):
    return f(a - b)


class Random:
    def __init__(self):
        self.state = 123459876

    def next(self):
        k = self.state // 44488
        x = (48271 * self.state - k * 2147483647) & 0xFFFFFFFF
        if x & 0x80000000:
            x = (x + 0x80000000) & 0xFFFFFFFF
        if x == 0:
            x = 123459876
        self.state = x
        return x


def side(n, p):
    return sub(mul(sub(p[0], n[0]), n[3]), mul(sub(p[1], n[1]), n[2]))


def cross(a, b):
    return sub(mul(a[0], b[1]), mul(a[1], b[0]))


def build(vertices):
    v = [(f(x), f(y)) for x, y in vertices]
    nodes = []

    def new(o, d):
        nodes.append([o[0], o[1], d[0], d[1], -1, -1])
        return len(nodes) - 1

    def split(o, d, t):
        at = (add(o[0], mul(t, d[0])), add(o[1], mul(t, d[1])))
        end = (add(o[0], d[0]), add(o[1], d[1]))
        return (o, (sub(at[0], o[0]), sub(at[1], o[1]))), (at, (sub(end[0], at[0]), sub(end[1], at[1])))

    def insert(o, d):
        stack = [(0, (o, d))]
        while stack:
            at, (o, d) = stack.pop()
            while True:
                n = nodes[at]
                c = cross(d, (n[2], n[3]))
                t = None
                if c != 0:
                    t = f(cross((sub(n[0], o[0]), sub(n[1], o[1])), (n[2], n[3])) / c)
                if t is not None and f(0.0001) < t < f(0.9999):
                    a, b = split(o, d, t)
                    back, front = (a, b) if side(n, o) < 0 else (b, a)
                    if n[5] < 0:
                        nodes[at][5] = new(*back)
                    else:
                        stack.append((n[5], back))
                    if n[4] < 0:
                        nodes[at][4] = new(*front)
                    else:
                        stack.append((n[4], front))
                    break
                middle = (add(o[0], mul(d[0], 0.5)), add(o[1], mul(d[1], 0.5)))
                to_back = side(n, middle) <= 0
                child = n[5] if to_back else n[4]
                if child < 0:
                    made = new(o, d)
                    nodes[at][5 if to_back else 4] = made
                    break
                at = child

    count = len(v)
    edges = count - 1
    order = list(range(edges))
    rnd = Random()
    for j in range(edges):
        k = rnd.next() % edges
        order[j], order[k] = order[k], order[j]

    def edge(i):
        return v[i], (sub(v[i + 1][0], v[i][0]), sub(v[i + 1][1], v[i][1]))

    new(*edge(order[0]))
    for j in range(1, edges):
        insert(*edge(order[j]))
    insert(v[-1], (sub(v[0][0], v[-1][0]), sub(v[0][1], v[-1][1])))
    return nodes
