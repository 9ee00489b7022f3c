#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: each case writes a rank table and module lists,
runs the check and compares its verdict and message with what the case expects."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

RANKS = """# Layers

| rank | modules | note |
|---|---|---|
| 0 | `Base/Os`, `Base/Rtl` | one layer |
| 4 | `Engine/Text`, `Engine/Gr/ShaderGen`, `Platform/*` | leaves |
| 6 | `Engine/Gr` | |
| 7 | `Engine/Frame`, `Engine/Gr/Record` | |
| 8 | `Engine/Sound`, `Engine/Sound/Artistry` | |
| 12 | `Engine/Map/Zones`, `Engine/Map/Props` | |
| 12b | `Engine/Agent` | |
| 21 | `Pref` | |
| 26 | `Ui` | |

## Pairs of one rank that may use each other

| user | used | why |
|---|---|---|
| `Engine/Map/Props` | `Engine/Map/Zones` | a test pair |
"""

BASE = {"Base/Os": ("BaseOs", ["BaseRtl"]), "Base/Rtl": ("BaseRtl", ["BaseOs"])}

# (what the case shows, {folder: (module, deps)}, expected substring of the failure or None)
CASES = [
    ("every edge points down", {"Engine/Text": ("EngineText", ["BaseRtl"]), "Engine/Gr": ("EngineGr", ["EngineText"]),
                                "Ui": ("Ui", ["EngineGr", "EngineText"])}, None),
    ("a leaf naming the UI", {"Engine/Text": ("EngineText", ["Ui"]), "Ui": ("Ui", ["BaseRtl"])},
     "EngineText (Engine/Text, rank 4) may not use Ui (Ui, rank 26)"),
    ("the shader generator naming the graphics core", {"Engine/Gr/ShaderGen": ("EngineGrShaderGen", ["EngineGr"]),
                                                       "Engine/Gr": ("EngineGr", ["BaseRtl"])},
     "EngineGrShaderGen (Engine/Gr/ShaderGen, rank 4) may not use EngineGr"),
    ("frames naming the preferences", {"Engine/Frame": ("EngineFrame", ["Pref"]), "Pref": ("Pref", ["BaseRtl"])},
     "EngineFrame (Engine/Frame, rank 7) may not use Pref (Pref, rank 21)"),
    ("siblings of one rank", {"Engine/Frame": ("EngineFrame", ["EngineGrRecord"]),
                              "Engine/Gr/Record": ("EngineGrRecord", ["BaseRtl"])},
     "EngineFrame (Engine/Frame, rank 7) may not use EngineGrRecord (Engine/Gr/Record, rank 7)"),
    ("a part of the same subsystem", {"Engine/Sound": ("EngineSound", ["EngineSoundArtistry"]),
                                      "Engine/Sound/Artistry": ("EngineSoundArtistry", ["BaseRtl"])}, None),
    ("a pair the table names", {"Engine/Map/Props": ("EngineMapProps", ["EngineMapZones"]),
                                "Engine/Map/Zones": ("EngineMapZones", ["BaseRtl"])}, None),
    ("the pair the other way round", {"Engine/Map/Zones": ("EngineMapZones", ["EngineMapProps"]),
                                      "Engine/Map/Props": ("EngineMapProps", ["BaseRtl"])},
     "EngineMapZones (Engine/Map/Zones, rank 12) may not use EngineMapProps"),
    ("a lettered rank above its number", {"Engine/Agent": ("EngineAgent", ["EngineMapZones"]),
                                          "Engine/Map/Zones": ("EngineMapZones", ["BaseRtl"])}, None),
    ("a number below its lettered rank", {"Engine/Map/Zones": ("EngineMapZones", ["EngineAgent"]),
                                          "Engine/Agent": ("EngineAgent", ["BaseRtl"])},
     "EngineMapZones (Engine/Map/Zones, rank 12) may not use EngineAgent (Engine/Agent, rank 12b)"),
    ("a platform layer by the wildcard", {"Platform/Artistry": ("PlatformArtistry", ["BaseRtl"]),
                                          "Engine/Sound": ("EngineSound", ["PlatformArtistry"])}, None),
    ("a module without a row", {"Engine/Newcomer": ("EngineNewcomer", ["BaseRtl"])},
     "module EngineNewcomer (Engine/Newcomer) has no rank in docs/layers.md"),
]


def write_tree(root, modules):
    os.makedirs(os.path.join(root, "docs"))
    with open(os.path.join(root, "docs", "layers.md"), "w") as f:
        f.write(RANKS)
    for folder, (name, deps) in {**BASE, **modules}.items():
        path = os.path.join(root, "src", folder)
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "CMakeLists.txt"), "w") as f:
            f.write("vy_module(%s DEPS %s)\n" % (name, " ".join(deps)))


def main():
    failures = 0
    for what, modules, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, modules)
            run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
            output = run.stdout + run.stderr
            ok = run.returncode == 0 if expected is None else run.returncode != 0 and expected in output
            print("%s: %s" % ("ok  " if ok else "FAIL", what))
            if not ok:
                failures += 1
                print("  expected %s; exit %d:\n%s" % ("a pass" if expected is None else repr(expected),
                                                         run.returncode, output))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
