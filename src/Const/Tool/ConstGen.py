#!/usr/bin/env python3
"""Writes the constant game tables (skills, maps, chapters, worlds, world-map tiles) as C++ from
the data files beside this script. Usage: ConstGen.py <Skills.txt> <Maps.txt> <output.cpp>"""
import sys

SKILLS = 3436
MISSIONS = 880
CHAPTERS = 6
WORLD_LISTS = 6
WORLDS = 9
TILE_WORLDS = 7

# SkillData's fields in order, with their C++ kind ("u" integer, "f" float, "l5" five integers).
SKILL_FIELDS = [
    ("skillId", "u"), ("revision", "u"), ("chapter", "u"), ("type", "u"), ("flags", "u"),
    ("targetRequirement", "u"), ("effectBits1", "u"), ("effectBits2", "u"), ("effectBits3", "u"),
    ("attackCompat", "u"), ("profession", "u8"), ("attribute", "u8"), ("title", "u8"),
    ("linkedSkillId", "u"), ("comboState", "u8"), ("targetKind", "u8"), ("effectVariant", "u8"),
    ("availability", "u8"), ("extraCost", "u8"), ("energy", "u8"), ("healthSacrifice", "u8"),
    ("adrenaline", "u16"), ("activation", "f"), ("aftercast", "f"), ("duration0", "u"),
    ("duration15", "u"), ("recharge", "u"), ("attackAnimation", "u"), ("attackAnimation2", "u"),
    ("extraKind", "u"), ("scale0", "u"), ("scale15", "u"), ("bonusScale0", "u"),
    ("bonusScale15", "u"), ("range", "f"), ("radius", "f"), ("activationEffect", "u"),
    ("effects", "l5"), ("iconFileId", "u"), ("iconHdFileId", "u"), ("iconAltFileId", "u"),
    ("nameId", "u"), ("conciseId", "u"), ("descriptionId", "u"),
]
MAP_FIELDS = [
    ("chapter", "u"), ("world", "u"), ("region", "u"), ("mapType", "u"), ("mapFlags", "u"),
    ("mapFileId", "u"), ("minPartySize", "u"), ("maxPartySize", "u"), ("minPlayers", "u"),
    ("maxPartyMembers", "u"), ("guildHallIndex", "u"), ("travelKind", "u"), ("minLevel", "u"),
    ("maxLevel", "u"), ("loadingValue", "u"), ("outpostMapId", "u"), ("worldMapX", "u"),
    ("worldMapY", "u"), ("compassRect", "l4"), ("compassRectGame", "l4"), ("compassFileId", "u"),
    ("mapIndex1", "u"), ("mapIndex2", "u"), ("nameId", "u"), ("descriptionId", "u"),
]
LIMITS = {"u8": 0xFF, "u16": 0xFFFF, "u": 0xFFFFFFFF}


class DataError(Exception):
    pass


def number(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise DataError(f"{where}: not a number: {text}")


def lines_of(path):
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].split()
            if line:
                yield f"{path}:{n}", line


def parse_fields(fields, pairs, where, row):
    kinds = dict(fields)
    for pair in pairs:
        if "=" not in pair:
            raise DataError(f"{where}: expected field=value: {pair}")
        name, value = pair.split("=", 1)
        if name not in kinds:
            raise DataError(f"{where}: no field {name}")
        kind = kinds[name]
        if kind == "f":
            row[name] = float(value)
        elif kind.startswith("l"):
            items = [number(v, where) for v in value.split(",")]
            if len(items) != int(kind[1:]):
                raise DataError(f"{where}: {name} takes {kind[1:]} values")
            row[name] = items
        else:
            v = number(value, where)
            if not 0 <= v <= LIMITS[kind]:
                raise DataError(f"{where}: {name}={value} out of range")
            row[name] = v


def render(fields, row):
    out = []
    for name, kind in fields:
        v = row[name]
        if kind == "f":
            out.append(repr(float(v)) + "f")
        elif kind.startswith("l"):
            out.append("{" + ", ".join(f"{x}u" for x in v) + "}")
        else:
            out.append(f"{v}u")
    return "{" + ", ".join(out) + "}"


def read_skills(path):
    default, rows, energy = None, {}, None
    for where, words in lines_of(path):
        if words[0] == "energy":
            energy = [number(v, where) for v in words[1].split(",")]
        elif words[0] == "default":
            default = {"skillId": 0}
            parse_fields(SKILL_FIELDS, words[1:], where, default)
        elif words[0] == "row":
            skill = number(words[1], where)
            if not 0 <= skill < SKILLS:
                raise DataError(f"{where}: skill {skill} out of range")
            parse_fields(SKILL_FIELDS, words[2:], where, rows.setdefault(skill, {}))
        else:
            raise DataError(f"{where}: unknown line {words[0]}")
    if default is None or energy is None:
        raise DataError(f"{path}: needs a default and an energy line")
    missing = [n for n, _ in SKILL_FIELDS if n not in default and n not in ("effectBits1", "effectBits2", "effectBits3")]
    if missing:
        raise DataError(f"{path}: default lacks {missing}")
    table = []
    for skill in range(SKILLS):
        row = {"effectBits1": 0, "effectBits2": 0, "effectBits3": 0}
        row.update(default)
        row.update(rows.get(skill, {}))
        row["skillId"] = skill
        if row["energy"] >= len(energy):
            raise DataError(f"{path}: skill {skill} energy index beyond the energy table")
        table.append(row)
    return table, energy


def read_maps(path):
    default, ranges, chapters, worlds, tiles, notiles = None, [], {}, {}, {}, set()
    for where, words in lines_of(path):
        head = words[0]
        if head == "default":
            default = {}
            parse_fields(MAP_FIELDS, words[1:], where, default)
        elif head in ("maps", "row"):
            if head == "maps":
                first, last = (number(v, where) for v in words[1].split("-"))
            else:
                first = last = number(words[1], where)
            if not 0 <= first <= last < MISSIONS:
                raise DataError(f"{where}: map range out of bounds")
            values = {}
            parse_fields(MAP_FIELDS, words[2:], where, values)
            ranges.append((first, last, values))
        elif head == "chapter":
            ids = [number(v, where) for v in words[2].split(",")]
            if len(ids) != 3 or not words[3].startswith("worlds="):
                raise DataError(f"{where}: chapter <n> a,b,c worlds=...")
            chapters[number(words[1], where)] = (ids, [number(v, where) for v in words[3][7:].split(",")])
        elif head == "world":
            values = [number(v, where) for v in ",".join(words[2:]).split(",")]
            if len(values) != 12:
                raise DataError(f"{where}: a world row has 12 values")
            worlds[number(words[1], where)] = values
        elif head == "tiles":
            tiles[(number(words[1], where), number(words[2], where))] = number(words[3], where)
        elif head == "notile":
            notiles.add((number(words[1], where), number(words[2], where), number(words[3], where)))
        else:
            raise DataError(f"{where}: unknown line {head}")
    if default is None or sorted(chapters) != list(range(CHAPTERS)) or sorted(worlds) != list(range(WORLDS)):
        raise DataError(f"{path}: needs a default, chapters 0-5 and worlds 0-8")
    table = []
    for mission in range(MISSIONS):
        row = dict(default)
        for first, last, values in ranges:
            if first <= mission <= last:
                row.update(values)
        if row["world"] >= WORLD_LISTS:
            raise DataError(f"{path}: map {mission} names world {row['world']}")
        table.append(row)
    grids = {}
    for world in range(TILE_WORLDS):
        w = worlds[world]
        for kind, (cx, cy) in enumerate(((w[1], w[2]), (w[3], w[4]), (w[6], w[7]))):
            if (world, kind) not in tiles:
                raise DataError(f"{path}: no tiles for world {world} kind {kind}")
            first = tiles[(world, kind)]
            grids[(world, kind)] = [0 if (world, kind, n) in notiles else first + n for n in range(cx * cy)]
    return table, chapters, worlds, grids


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    try:
        skills, energy = read_skills(sys.argv[1])
        maps, chapters, worlds, grids = read_maps(sys.argv[2])
    except DataError as error:
        sys.exit(f"ConstGen: {error}")
    out = ["// Made by src/Const/Tool/ConstGen.py from Skills.txt and Maps.txt: do not edit.",
           '#include "Const/ConstGameData.h"', "", "namespace constdata {", ""]
    out.append(f"const u32 g_energy[{len(energy)}] = {{" + ", ".join(f"{v}u" for v in energy) + "};")
    out.append(f"const SkillData g_skill[{SKILLS}] = {{")
    out += ["    " + render(SKILL_FIELDS, row) + "," for row in skills]
    out.append("};")
    out.append(f"const MissionClientData g_mission[{MISSIONS}] = {{")
    out += ["    " + render(MAP_FIELDS, row) + "," for row in maps]
    out.append("};")
    for world in range(WORLD_LISTS):
        ids = [m for m in range(MISSIONS) if maps[m]["world"] == world]
        out.append(f"static const u32 s_world{world}[{max(len(ids), 1)}] = {{" + ", ".join(f"{m}u" for m in ids or [0]) + "};")
    out.append(f"const ConstWorldMissions g_worldMissions[{WORLD_LISTS}] = {{")
    for world in range(WORLD_LISTS):
        count = sum(1 for m in maps if m["world"] == world)
        out.append(f"    {{{count}u, s_world{world}}},")
    out.append("};")
    for chapter in range(CHAPTERS):
        out.append(f"static const u32 s_chapterWorlds{chapter}[] = {{" + ", ".join(f"{w}u" for w in chapters[chapter][1]) + "};")
    out.append(f"const MissionChapterData g_chapter[{CHAPTERS}] = {{")
    for chapter in range(CHAPTERS):
        ids, ws = chapters[chapter]
        out.append(f"    {{{ids[0]}u, {ids[1]}u, {ids[2]}u, {len(ws)}u, s_chapterWorlds{chapter}}},")
    out.append("};")
    out.append(f"const WorldData g_world[{WORLDS}] = {{")
    for world in range(WORLDS):
        out.append("    {" + ", ".join(f"{v}u" for v in worlds[world]) + "},")
    out.append("};")
    for (world, kind), ids in sorted(grids.items()):
        out.append(f"static const u32 s_tiles{world}_{kind}[{len(ids)}] = {{" + ", ".join(f"{v}u" for v in ids) + "};")
    out.append(f"const ConstWorldTileIds g_tiles[{TILE_WORLDS}][3] = {{")
    for world in range(TILE_WORLDS):
        out.append("    {" + ", ".join(f"{{{len(grids[(world, k)])}u, s_tiles{world}_{k}}}" for k in range(3)) + "},")
    out.append("};")
    out += ["", "}  // namespace constdata", ""]
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
