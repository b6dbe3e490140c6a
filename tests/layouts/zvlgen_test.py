#!/usr/bin/env python3
"""The layout generator refuses descriptions that cannot be right and names the file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = os.environ.get("ZVLGEN") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "zvlgen", "zvlgen.py")

GOOD_BASE = """\
layout t_inner struct 4
low 24 8 uint
high 0 8 uint
"""

# (what, description text, the message expected, on this line)
BAD = [
    ("overlapping fields", "layout t_a struct 4\na 24 8 uint\nb 20 8 uint\n", "field 'b' overlaps 'a'", 3),
    ("a field overlapping an array element", "layout t_a struct 8\na 0 8 uint[4] be\nb 16 8 uint\n",
     "field 'b' overlaps 'a'", 3),
    ("a field past the size", "layout t_a struct 4\na 32 32 uint\n", "reaches past the layout's 32 bits", 2),
    ("an array past the size", "layout t_a struct 4\na 0 8 uint[5] be\n", "reaches past", 2),
    ("a nested size mismatch", GOOD_BASE + "layout t_b struct 8\nn 0 64 t_inner\n",
     "'t_inner' is 32 bits by its definition", 5),
    ("a union member larger than the union", GOOD_BASE + "layout t_u union 2 through=n\nn 0 32 t_inner\n",
     "larger than the union", 5),
    ("an unknown layout", "layout t_a struct 4\nn 0 32 t_missing\n", "unknown layout 't_missing'", 2),
    ("fields out of definition order", "layout t_a struct 4\nhigh 0 8 uint\nlow 24 8 uint\n",
     "out of definition order", 3),
    ("an enum value too wide", "layout t_a struct 4\ne 28 4 enum 0=A 16=B\n", "does not fit in 4 bits", 2),
    ("a union without a route", GOOD_BASE + "layout t_u union 4\nn 0 32 t_inner\n", "through=MEMBER", 4),
    ("a route to no member", GOOD_BASE + "layout t_u union 4 through=x\nn 0 32 t_inner\n", "no member", 4),
    ("a misaligned 32-bit field", "layout t_a struct 8\na 8 32 uint\n", "32-bit boundary", 2),
    ("a scalar of 40 bits", "layout t_a struct 8\na 0 40 uint\n", "1 to 32 or 64 bits", 2),
    ("a nested layout off a byte", GOOD_BASE + "layout t_b struct 8\nn 4 32 t_inner\n", "byte boundary", 5),
    ("an unknown same-values field", "layout t_a struct 4\ne 28 4 enum values=t_a.nothing\n",
     "unknown enumeration field", 2),
    ("a layout defined twice", GOOD_BASE + GOOD_BASE, "already defined", 4),
    ("an unknown attribute", "layout t_a struct 4\na 24 8 uint colour=red\n", "unknown attribute", 2),
    ("a field before any layout", "a 0 8 uint\n", "before the first layout", 1),
    ("a layout nesting itself", "layout t_a struct 4\nn 0 32 t_a\n", "nests itself", 2),
    ("a narrow element layout without its bits", "layout t_e struct 0\nx 0 4 uint\n", "bits=N", 2),
    ("an element 0 that no array start reaches", "layout t_a struct 8\na 30 4 uint[2] be\n",
     "no array start puts a 4-bit element 0 at bit 30", 2),
    ("an array start outside the layout", "layout t_a struct 4\na start=40 8 uint[2] be\n",
     "outside the layout", 2),
    ("an array start on a scalar", "layout t_a struct 4\na start=24 8 uint\n", "arrays and strings only", 2),
    ("a wide array element not a multiple of 32", "layout t_a struct 16\na 0 48 uint[2] be\n",
     "multiple of 32", 2),
    ("a slot layout holding a field", "layout t_s struct 0 bits=128\nx 0 8 uint\n", "print-only", 1),
    ("a held element beside a field", "layout t_e struct 16\nid 0 32 uint\nlayout t_h struct 8\nn 0 8 uint\n"
     "held - - unlimited host=element elem=t_e\n", "packs through it alone", 5),
    ("a held element of no layout", "layout t_h struct 8\nheld - - unlimited host=element elem=u32\n",
     "elem= naming a layout", 2),
    ("a host-only member with a wire offset", "layout t_a struct 4\nwide 0 8 uint host=only\n", "write -", 2),
    ("a host-only array", "layout t_a struct 4\nwide - 8 uint[2] host=only\n", "plain uint scalars", 2),
]


def run(*args):
    return subprocess.run([sys.executable, GENERATOR, *args], capture_output=True, text=True)


class GeneratorRefusesBadDescriptions(unittest.TestCase):
    def test_each_bad_description_is_refused_with_its_file_and_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            for n, (what, text, message, line) in enumerate(BAD):
                with self.subTest(what):
                    path = os.path.join(tmp, f"bad{n}.zvl")
                    out = os.path.join(tmp, f"out{n}")
                    with open(path, "w") as f:
                        f.write(text)
                    result = run("--family", "t", "--out", out, path)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    on_line = [l for l in result.stderr.splitlines() if l.startswith(f"{path}:{line}: ")]
                    self.assertTrue(any(message in l for l in on_line), result.stderr)
                    self.assertFalse(os.path.exists(out), "nothing is generated")

    def test_a_reference_into_a_dependency_resolves(self):
        with tempfile.TemporaryDirectory() as tmp:
            base = os.path.join(tmp, "base.zvl")
            user = os.path.join(tmp, "user.zvl")
            with open(base, "w") as f:
                f.write(GOOD_BASE + "layout t_first struct 4\nx 24 8 uint\n")
            with open(user, "w") as f:
                f.write("layout t_user struct 8\nfirst 0 32 t_inner\nsecond 32 32 t_inner\n")
            out = os.path.join(tmp, "out")
            result = run("--family", "u", "--out", out, "--units", "2", "--depend", f"b={base}", user)
            self.assertEqual(result.returncode, 0, result.stderr)
            for name in ("u_layouts.h", "u_layouts_desc.h", "u_tables.cpp", "u_layouts_0.cpp", "u_layouts_1.cpp",
                         "u_registry.cpp"):
                self.assertTrue(os.path.exists(os.path.join(out, name)), name)
            with open(os.path.join(out, "u_layouts.h")) as f:
                header = f.read()
            self.assertIn('#include "layouts/b/b_layouts.h"', header)
            self.assertIn("constexpr uint32_t t_user_SIZE = 8;", header)
            with open(os.path.join(out, "u_tables.cpp")) as f:
                tables = f.read()
            # Both fields nest layout 1 (t_inner after t_first) of the tables of dependency 1, b's.
            self.assertEqual(tables.count("sizeof(struct t_inner), 1, ZVL_NONE, ZVL_NONE, 0, ZVL_NESTED, 0, 1}"), 2)
            self.assertIn("const zvl_tables *const depends[] = {&zvl_tables_b};", tables)
            result = run("--check", user)
            self.assertEqual(result.returncode, 1)
            self.assertIn(f"{user}:2: unknown layout 't_inner'", result.stderr)

    def test_element_0_offset_and_rule_start_describe_one_array(self):
        # Each pair states one array twice: by element 0's wire offset and by the rule's start.
        pairs = [
            ("psid 128 8 uint[16] be", "psid start=152 8 uint[16] be"),  # bytes 16 to 31 in order
            ("data 24 8 uint[8]", "data start=0 8 uint[8]"),  # bytes 3, 2, 1, 0, 7, 6, 5, 4
            ("nibbles 32 4 uint[8] be", "nibbles start=60 4 uint[8] be"),
            ("words 64 64 uint[2] be", "words start=64 64 uint[2] be"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for n, forms in enumerate(pairs):
                with self.subTest(forms[0]):
                    units = []
                    for k, line in enumerate(forms):
                        path = os.path.join(tmp, f"pair{n}_{k}.zvl")
                        out = os.path.join(tmp, f"out{n}_{k}")
                        with open(path, "w") as f:
                            f.write(f"layout t_a struct 64\n{line}\n")
                        result = run("--family", "t", "--out", out, path)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        with open(os.path.join(out, "t_tables.cpp")) as f:
                            units.append(f.read())
                    self.assertEqual(units[0], units[1])

    def test_a_slot_layout_of_0_bytes_fills_its_bits_in_an_array(self):
        text = ("layout t_slot struct 0 bits=128\nbasic - - unlimited print=subnode host=none\n"
                "layout t_a struct 64\nn 0 32 uint\nslots 128 128 t_slot[3] be\n")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "slot.zvl")
            with open(path, "w") as f:
                f.write(text)
            result = run("--check", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(path, "a") as f:
                f.write("layout t_b struct 16\nslots 0 128 t_slot[2] be\n")
            result = run("--check", path)
            self.assertIn(f"{path}:7: element 'slots' at bits 128..255 reaches past", result.stderr)

    def test_a_held_element_is_packed_at_bit_0_and_steps_its_arrays(self):
        # An 8-byte list whose host holds one 16-byte entry: the list packs through the entry, and
        # an array of lists steps by the entry's 128 bits.
        text = ("layout t_entry struct 16\nid 0 32 uint\n"
                "layout t_list struct 8\nbasic - - unlimited print=subnode host=none\n"
                "extended - - unlimited print=subnode host=element elem=t_entry\n"
                "layout t_out struct 64\nn 0 32 uint\nlists 128 128 t_list[3] be\n")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "held.zvl")
            with open(path, "w") as f:
                f.write(text)
            out = os.path.join(tmp, "out")
            result = run("--family", "t", "--out", out, path)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "t_layouts.h")) as f:
                header = f.read()
            self.assertIn("struct t_entry extended;", header)
            self.assertLess(header.index("struct t_entry {"), header.index("struct t_list {"))
            with open(os.path.join(out, "t_tables.cpp")) as f:
                tables = f.read()
            # Its two print lines are fields 1 and 2; field 3, its route, nests layout 0 (t_entry).
            self.assertIn("{26, offsetof(struct t_list, extended), 0, 128, 1, 64, 0, 0, ZVL_NONE,", tables)
            self.assertIn("{27, 8, 2, 1, 3},  // t_list", tables)
            with open(path, "a") as f:
                f.write("layout t_wide struct 64\nlists 0 96 t_list[2] be\n")
            result = run("--check", path)
            self.assertIn(f"{path}:10: 't_list' is 64 bits by its definition", result.stderr)

    def test_a_host_only_member_is_in_the_host_structure_alone(self):
        # The wire and the print do not know it: no descriptor row, no place in the order or extent.
        text = "layout t_a struct 4\nlow 24 8 uint\nwide - 8 uint host=only\nhigh 0 8 uint\n"
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "host.zvl")
            with open(path, "w") as f:
                f.write(text)
            out = os.path.join(tmp, "out")
            result = run("--family", "t", "--out", out, path)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "t_layouts.h")) as f:
                header = f.read()
            self.assertIn("uint8_t wide;", header)
            self.assertLess(header.index("uint8_t low;"), header.index("uint8_t wide;"))
            with open(os.path.join(out, "t_tables.cpp")) as f:
                tables = f.read()
            self.assertNotIn('"wide', tables)
            self.assertIn("{9, 4, 2, 0, ZVL_NONE},  // t_a", tables)

    def test_structures_come_deepest_first_from_the_root(self):
        # t_leaf lies two levels below the root, t_Z and t_mid one; t_Z and t_mid tie in ASCII
        # order (upper case first), and the root comes last.
        text = ("layout t_root union 8 through=mid\nmid 0 64 t_mid\nZ 0 32 t_Z\n"
                "layout t_mid struct 8\nleaf 0 32 t_leaf\n"
                "layout t_Z struct 4\nz 24 8 uint\n"
                "layout t_leaf struct 4\nx 24 8 uint\n")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "order.zvl")
            with open(path, "w") as f:
                f.write(text)
            out = os.path.join(tmp, "out")
            result = run("--family", "t", "--out", out, path)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "t_layouts.h")) as f:
                declared = [line.split()[1] for line in f if line.startswith(("struct ", "union ")) and "{" in line]
            self.assertEqual(declared, ["t_leaf", "t_Z", "t_mid", "t_root"])


if __name__ == "__main__":
    unittest.main()
