#!/usr/bin/python3
# The closed-form critically damped follower, an independent oracle of the UI springs (standard
# library only). Reads from standard input one spring a line:
#   smoothTime current target velocity dt1 dt2 ...
# and prints, one line per spring, the position after each cumulative time dt1, dt1 + dt2, ...:
#   x(t) = target + (d + (v + w d) t) exp(-w t), d = current - target, w = 2 / smoothTime.
import math
import sys

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    smooth, current, target, velocity = (float(w) for w in words[:4])
    omega = 2.0 / smooth
    d = current - target
    t = 0.0
    out = []
    for dt in words[4:]:
        t += float(dt)
        out.append("%.9f" % (target + (d + (velocity + omega * d) * t) * math.exp(-omega * t)))
    print(" ".join(out))
