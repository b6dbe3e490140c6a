#!/usr/bin/env python3
"""Generates the layouts of one family from its register descriptions (see layouts/FORMAT.md).

    zvlgen.py --family NAME --out DIR [--units N] [--depend FAMILY=FILE,FILE ...] FILE...
    zvlgen.py --check [--depend ...] FILE...      (checks only, writes nothing)

Exits with 1 and "file:line: message" lines on standard error when a description cannot be right.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import zvl_emit  # noqa: E402
import zvl_model  # noqa: E402


def load(family, files, problems):
    layouts = []
    for path in files:
        layouts.extend(zvl_model.read_description(path, family, problems))
    return layouts


def problem_place(problem):
    """Sorts "file:line: message" by file, then line number."""
    path, _, rest = problem.partition(":")
    line, _, _ = rest.partition(":")
    return (path, int(line) if line.isdigit() else 0)


def write_file(path, text):
    """Writes through a temporary file so that an interrupted run leaves no half-written output,
    and leaves a file whose text is unchanged alone, so that the build recompiles only what changed."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Generate register layouts from their descriptions.")
    parser.add_argument("--family", default="check")
    parser.add_argument("--out")
    parser.add_argument("--units", type=int, default=1)
    parser.add_argument("--depend", action="append", default=[], metavar="FAMILY=FILE,FILE")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--stamp", help="a file touched after every successful run")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    if not args.check and not args.out:
        parser.error("--out is required unless --check is given")
    if args.units < 1:
        parser.error("--units must be at least 1")

    problems = []
    dependencies = []  # (family, its layouts), in the order of --depend
    for spec in args.depend:
        name, _, files = spec.partition("=")
        dependencies.append((name, load(name, [f for f in files.split(",") if f], problems)))
    depends = [name for name, _ in dependencies]
    layouts = load(args.family, args.files, problems)
    family = zvl_model.Family(args.family, layouts, [l for _, ls in dependencies for l in ls])
    problems.extend(family.problems)
    family.problems = problems
    try:
        if problems:
            raise zvl_model.DescriptionError(problems)
        family.check()
    except zvl_model.DescriptionError as e:
        for line in sorted(e.problems, key=problem_place):
            print(line, file=sys.stderr)
        print(f"zvlgen: {len(e.problems)} problem(s) in the descriptions of family {args.family}", file=sys.stderr)
        return 1
    if args.check:
        return 0

    os.makedirs(args.out, exist_ok=True)
    prefix = os.path.join(args.out, args.family)
    order = zvl_emit.TableOrder(family, dependencies)
    write_file(prefix + "_layouts.h", zvl_emit.emit_header(family, depends))
    write_file(prefix + "_layouts_desc.h", zvl_emit.emit_desc_header(family, depends))
    write_file(prefix + "_tables.cpp", zvl_emit.TablesWriter(family, order).emit(depends))
    for index, text in enumerate(zvl_emit.emit_units(family, order, args.units)):
        write_file(f"{prefix}_layouts_{index}.cpp", text)
    *parts, table = zvl_emit.emit_registry(family, order, args.units)
    for index, text in enumerate(parts):
        write_file(f"{prefix}_registry_{index}.cpp", text)
    write_file(prefix + "_registry.cpp", table)
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("generated\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
