"""Register descriptions: reading the description files of a family and checking them.

The format is told in layouts/FORMAT.md. Every problem found is reported as "file:line: message";
a description with any problem generates nothing.
"""

import re

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
NUMBER = re.compile(r"^(0[xX][0-9a-fA-F]+|[0-9]+)$")
ENUM_VALUE = re.compile(r"^(0[xX][0-9a-fA-F]+|[0-9]+)=(.*)$", re.S)
TYPE_TOKEN = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\[([^\]]*)\])?$")

SCALAR_TYPES = ("uint", "enum")
FIELD_FLAGS = ("be",)
FIELD_ATTRS = ("parent", "values", "indent", "mask", "print", "host", "elem")
LAYOUT_ATTRS = ("through", "via", "bits")
UNLIMITED_ELEMS = {"u8": "uint8_t", "u16": "uint16_t", "u32": "uint32_t", "u64": "uint64_t"}


class DescriptionError(Exception):
    """A list of "file:line: message" problems."""

    def __init__(self, problems):
        super().__init__("\n".join(problems))
        self.problems = problems


class Field:
    def __init__(self, where):
        self.where = where
        self.name = None
        self.offset = None  # MSB-first offset (element 0's for an array), or None for '-'
        self.start = None  # what the array rule starts from; derived unless given as start=N
        self.given_start = False
        self.width = None
        self.kind = None  # uint, enum, string, nested, unlimited
        self.type_name = None  # nested layout name
        self.count = 1
        self.is_array = False
        self.big_endian = False
        self.attrs = {}
        self.enum_values = []  # [(value, name)]
        self.child = None  # resolved Layout

    @property
    def parent_bits(self):
        return self.attrs.get("parent")


class Layout:
    def __init__(self, where, family):
        self.where = where
        self.family = family
        self.name = None
        self.is_union = False
        self.size = 0  # bytes
        self.bits = None  # explicit size in bits for narrow element layouts
        self.attrs = {}
        self.fields = []

    @property
    def size_bits(self):
        return self.bits if self.bits is not None else self.size * 8


def tokenize(text, where, problems):
    """Splits a line into tokens; double quotes group blanks, a '#' outside quotes ends the line."""
    tokens = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
            continue
        if c == "#":
            break
        token = []
        while i < n and text[i] not in " \t\r\n":
            c = text[i]
            if c == "#" and not token:
                break
            if c == '"':
                i += 1
                while i < n and text[i] != '"':
                    if text[i] == "\\" and i + 1 < n:
                        i += 1
                    token.append(text[i])
                    i += 1
                if i >= n:
                    problems.append(f"{where}: unterminated quoted text")
                    return tokens
                i += 1
                continue
            token.append(c)
            i += 1
        tokens.append("".join(token))
    return tokens


def parse_number(token, what, where, problems):
    if token is None or not NUMBER.match(token):
        problems.append(f"{where}: {what} must be a number, not '{token}'")
        return None
    return int(token, 0)


def parse_layout_line(tokens, where, family, problems):
    layout = Layout(where, family)
    if len(tokens) < 4:
        problems.append(f"{where}: a layout line is 'layout NAME struct|union SIZE [attributes]'")
        return None
    layout.name = tokens[1]
    if not IDENT.match(layout.name):
        problems.append(f"{where}: layout name '{layout.name}' is not an identifier")
    if tokens[2] not in ("struct", "union"):
        problems.append(f"{where}: layout kind must be struct or union, not '{tokens[2]}'")
    layout.is_union = tokens[2] == "union"
    size = parse_number(tokens[3], "the layout size", where, problems)
    layout.size = size or 0
    for token in tokens[4:]:
        key, eq, value = token.partition("=")
        if not eq or key not in LAYOUT_ATTRS:
            problems.append(f"{where}: unknown layout attribute '{token}'")
            continue
        if key == "bits":
            layout.bits = parse_number(value, "bits", where, problems)
        else:
            layout.attrs[key] = value
    if layout.bits is not None and layout.bits // 8 != layout.size and not (layout.size == 0 and layout.bits % 8 == 0):
        problems.append(f"{where}: bits={layout.bits} disagrees with the size of {layout.size} bytes")
    if not layout.is_union and ("through" in layout.attrs or "via" in layout.attrs):
        problems.append(f"{where}: through= and via= belong to unions only")
    if layout.is_union and ("through" in layout.attrs) == ("via" in layout.attrs):
        problems.append(f"{where}: a union needs exactly one of through=MEMBER or via=LAYOUT")
    return layout


def parse_type(field, token, where, problems):
    m = TYPE_TOKEN.match(token)
    if not m:
        problems.append(f"{where}: bad type '{token}'")
        return
    base, count = m.group(1), m.group(2)
    if count is not None:
        n = parse_number(count, "the element count", where, problems)
        if n is not None and n < 1:
            problems.append(f"{where}: an array needs at least one element")
        field.count = n or 1
        field.is_array = True
    if base in SCALAR_TYPES:
        field.kind = base
    elif base == "string":
        field.kind = "string"
        if count is None:
            problems.append(f"{where}: a string needs its length, as string[N]")
        field.is_array = True
    elif base == "unlimited":
        field.kind = "unlimited"
        if count is not None:
            problems.append(f"{where}: an unlimited array has no count")
    else:
        field.kind = "nested"
        field.type_name = base


def parse_field_attr(field, token, where, problems):
    key, _, value = token.partition("=")
    if key not in FIELD_ATTRS:
        problems.append(f"{where}: unknown attribute '{key}'")
        return
    if key == "parent":
        field.attrs[key] = parse_number(value, "parent", where, problems)
        return
    allowed = {"indent": ("none", "level"), "print": ("plain", "subnode"),
               "host": ("pointer", "none", "element", "only")}
    if key in allowed and value not in allowed[key]:
        problems.append(f"{where}: {key}= takes {' or '.join(allowed[key])}, not '{value}'")
    field.attrs[key] = value


def host_only(field):
    """A member of the host structure only: never packed, unpacked or printed."""
    return field.attrs.get("host") == "only"


def parse_field_line(tokens, where, problems):
    field = Field(where)
    if len(tokens) < 4:
        problems.append(f"{where}: a field line is 'NAME OFFSET WIDTH TYPE [flags] [attributes] [values]'")
        return None
    field.name = tokens[0]
    if not IDENT.match(field.name):
        problems.append(f"{where}: field name '{field.name}' is not an identifier")
    parse_type(field, tokens[3], where, problems)
    dash_ok = field.kind == "unlimited"
    if tokens[1] == "-" and (dash_ok or "host=only" in tokens[4:]):
        field.offset = None
    elif tokens[1].startswith("start="):
        if not field.is_array or field.kind == "unlimited":
            problems.append(f"{where}: start= belongs to arrays and strings only")
        field.start = parse_number(tokens[1][len("start="):], "the array start", where, problems)
        field.given_start = True
    else:
        field.offset = parse_number(tokens[1], "the offset", where, problems)
    if tokens[2] == "-" and dash_ok:
        field.width = None
    else:
        field.width = parse_number(tokens[2], "the width", where, problems)
    for token in tokens[4:]:
        m = ENUM_VALUE.match(token)
        if m:
            field.enum_values.append((int(m.group(1), 0), m.group(2)))
        elif token in FIELD_FLAGS:
            field.big_endian = True
        elif "=" in token:
            parse_field_attr(field, token, where, problems)
        else:
            problems.append(f"{where}: unknown flag '{token}'")
    if field.enum_values and field.kind != "enum":
        problems.append(f"{where}: value names belong to enum fields only")
    if "values" in field.attrs and field.enum_values:
        problems.append(f"{where}: give either values= or value names, not both")
    if "values" in field.attrs and field.kind != "enum":
        problems.append(f"{where}: values= belongs to enum fields only")
    if host_only(field):
        if field.kind != "uint" or field.is_array:
            problems.append(f"{where}: host=only belongs to plain uint scalars")
        if field.offset is not None:
            problems.append(f"{where}: a host-only member has no wire offset: write -")
    unlimited_only = [k for k in ("print", "host", "elem") if k in field.attrs and not (k == "host" and host_only(field))]
    if unlimited_only and field.kind != "unlimited":
        problems.append(f"{where}: {unlimited_only[0]}= belongs to unlimited arrays only")
    if field.big_endian and not field.is_array:
        problems.append(f"{where}: the flag 'be' belongs to arrays and strings only")
    return field


def read_description(path, family, problems):
    """Reads one description file into a list of Layouts."""
    layouts = []
    current = None
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError as e:
        problems.append(f"{path}: cannot read: {e.strerror}")
        return layouts
    for number, text in enumerate(lines, 1):
        where = f"{path}:{number}"
        tokens = tokenize(text, where, problems)
        if not tokens:
            continue
        # A field may itself be called "layout": its third token is a number, not struct or union.
        if tokens[0] == "layout" and (len(tokens) < 3 or not NUMBER.match(tokens[2])):
            current = parse_layout_line(tokens, where, family, problems)
            if current is not None:
                layouts.append(current)
            continue
        if current is None:
            problems.append(f"{where}: a field line before the first layout line")
            continue
        field = parse_field_line(tokens, where, problems)
        if field is not None:
            derive_array_start(current, field, problems)
            current.fields.append(field)
    return layouts


# --- geometry ---------------------------------------------------------------------------------


def word_of(address):
    return address // 32  # floor division, as the runtime does for addresses below 0


def address_to_offset(address, width, parent_bits):
    word_bits = min(parent_bits, 32)
    return (32 * word_of(address) + word_bits - width - address % 32) % (1 << 32)


def offset_to_address(offset, width, parent_bits):
    """The register-description address of a field of up to 32 bits at an MSB-first offset."""
    word_bits = min(parent_bits, 32)
    return 32 * (offset // 32) + word_bits - width - offset % 32


def array_element_offset(start, width, index, parent_bits, big_endian):
    """The array rule of zvl2c_calc_array_field_address."""
    if width > 32:
        return (start + index * width) % (1 << 32)
    if big_endian:
        address = start - index * width
        words_down = word_of(start) - word_of(address)
        if words_down:
            address += 64 * words_down
    else:
        address = start + index * width
    return address_to_offset(address, width, parent_bits)


def parent_bits_of(layout, field):
    return field.parent_bits if field.parent_bits is not None else layout.size_bits


def held_element(layout):
    """The layout's host=element line: one element of an unlimited array held by value, which the
    layout packs and unpacks at its bit 0 and whose size it fills as an array element."""
    return next((f for f in layout.fields if f.kind == "unlimited" and f.attrs.get("host") == "element"), None)


def element_offsets(layout, field):
    if not field.is_array:
        return [field.offset]
    parent = parent_bits_of(layout, field)
    return [array_element_offset(field.start, field.width, i, parent, field.big_endian) for i in range(field.count)]


def derive_array_start(layout, field, problems):
    """Links an array's element 0 offset and the start of its array rule, whichever the line gives.

    Elements over 32 bits are word-aligned, where offset and start agree; narrower elements start
    from element 0's register-description address, which is element 0's offset within its word.
    """
    if not field.is_array or field.kind == "unlimited" or field.width is None:
        return
    if field.given_start and field.start is None:
        return  # reported as a bad number
    if not field.given_start and field.offset is None:
        return
    parent = parent_bits_of(layout, field)
    if field.given_start:
        field.offset = array_element_offset(field.start, field.width, 0, parent, field.big_endian)
        if field.offset >= max(layout.size_bits, 1):
            problems.append(f"{field.where}: start={field.start} puts element 0 at bit {field.offset}, "
                            f"outside the layout's {layout.size_bits} bits")
        return
    if field.width > 32:
        field.start = field.offset
        return
    field.start = offset_to_address(field.offset, field.width, parent)
    if field.width == 0 or address_to_offset(field.start, field.width, parent) != field.offset:
        problems.append(f"{field.where}: no array start puts a {field.width}-bit element 0 at bit {field.offset} "
                        f"(it would cross a 32-bit word); give the array rule's start as start=N")


# --- checks -----------------------------------------------------------------------------------


class Family:
    """The layouts of one family, with those of the families it depends on for reference."""

    def __init__(self, name, layouts, dependency_layouts):
        self.name = name
        self.layouts = layouts
        self.by_name = {}
        self.problems = []
        for layout in dependency_layouts + layouts:
            first = self.by_name.get(layout.name)
            if first is not None:
                if layout.family == name:
                    self.problems.append(f"{layout.where}: layout '{layout.name}' is already defined at {first.where}")
                continue
            self.by_name[layout.name] = layout

    def check(self):
        for layout in self.layouts:
            self.resolve(layout)
        cycles = len(self.problems)
        self.check_cycles()
        if len(self.problems) == cycles:
            for layout in self.layouts:
                LayoutCheck(self, layout).run()
        if self.problems:
            raise DescriptionError(self.problems)

    def resolve(self, layout):
        p = self.problems
        for key in ("via",):
            if key in layout.attrs and layout.attrs[key] not in self.by_name:
                p.append(f"{layout.where}: unknown layout '{layout.attrs[key]}' in via=")
        for field in layout.fields:
            if field.kind == "nested":
                field.child = self.by_name.get(field.type_name)
                if field.child is None:
                    p.append(f"{field.where}: unknown layout '{field.type_name}'")
            elem = field.attrs.get("elem")
            if elem is not None and elem not in UNLIMITED_ELEMS and elem not in self.by_name:
                p.append(f"{field.where}: unknown element type '{elem}' in elem=")
            elif field.attrs.get("host") == "element" and elem not in UNLIMITED_ELEMS:
                field.child = self.by_name.get(elem)
            if "values" in field.attrs:
                self.resolve_values(field)

    def resolve_values(self, field):
        ref = field.attrs["values"]
        layout_name, _, field_name = ref.partition(".")
        other = self.by_name.get(layout_name)
        source = None
        if other is not None:
            source = next((f for f in other.fields if f.name == field_name), None)
        if source is None:
            self.problems.append(f"{field.where}: unknown enumeration field '{ref}' in values=")
        elif source.kind != "enum" or "values" in source.attrs:
            self.problems.append(f"{field.where}: '{ref}' is not an enumeration with its own value names")
        else:
            field.enum_values = list(source.enum_values)

    def check_cycles(self):
        state = {}

        def visit(layout, path):
            state[layout.name] = 1
            for field in layout.fields:
                child = field.child
                if child is None or child.family != self.name:
                    continue
                if state.get(child.name) == 1:
                    self.problems.append(f"{field.where}: layout '{child.name}' nests itself through {path}")
                elif child.name not in state:
                    visit(child, f"{path} > {child.name}")
            state[layout.name] = 2

        for layout in self.layouts:
            if layout.name not in state:
                visit(layout, layout.name)


class LayoutCheck:
    def __init__(self, family, layout):
        self.family = family
        self.layout = layout
        self.p = family.problems

    def run(self):
        layout = self.layout
        if layout.size == 0 and layout.bits is not None and layout.bits >= 8:
            # A slot layout: 0 bytes of its own, filling N bits of an array; it may hold print lines only.
            if any(f.kind != "unlimited" for f in layout.fields):
                self.p.append(f"{layout.where}: a layout of 0 bytes with bits={layout.bits} holds print-only "
                              f"unlimited lines, no fields")
        names = {}
        for field in self.layout.fields:
            if field.name in names:
                self.p.append(f"{field.where}: field '{field.name}' is already defined at {names[field.name]}")
            names[field.name] = field.where
            self.check_field(field)
        if self.layout.is_union:
            self.check_union()
        else:
            self.check_extent()
            self.check_order()

    def check_field(self, f):
        if host_only(f):
            if not (1 <= f.width <= 32 or f.width == 64):
                self.p.append(f"{f.where}: a scalar is 1 to 32 or 64 bits wide, not {f.width}")
            return
        kind_checks = {
            "uint": self.check_scalar,
            "enum": self.check_enum,
            "string": self.check_string,
            "nested": self.check_nested,
            "unlimited": self.check_unlimited,
        }
        kind_checks[f.kind](f)
        if f.is_array and f.kind != "unlimited":
            self.check_array(f)

    def check_scalar(self, f):
        if not (1 <= f.width <= 32 or f.width == 64):
            self.p.append(f"{f.where}: a scalar is 1 to 32 or 64 bits wide, not {f.width}")
            return
        if f.width in (32, 64):
            for offset in element_offsets(self.layout, f):
                if offset % 32:
                    self.p.append(f"{f.where}: a {f.width}-bit field must lie on a 32-bit boundary, not at {offset}")
                    return

    def check_enum(self, f):
        self.check_scalar(f)
        if f.width > 32:
            self.p.append(f"{f.where}: an enumeration is at most 32 bits wide")
            return
        previous = None
        for value, name in f.enum_values:
            if value >= 1 << f.width:
                self.p.append(f"{f.where}: enumeration value {value} ({name}) does not fit in {f.width} bits")
            if previous is not None and value <= previous:
                self.p.append(f"{f.where}: enumeration values must ascend ({value} after {previous})")
            if name == "":
                self.p.append(f"{f.where}: enumeration value {value} has an empty name")
            previous = value

    def check_string(self, f):
        if f.width != 8:
            self.p.append(f"{f.where}: string characters are 8 bits wide, not {f.width}")

    def check_nested(self, f):
        child = f.child
        if child is None:
            return  # reported as unknown
        held = held_element(child)
        held_bits = held.child.size_bits if held is not None and held.child is not None else None
        if f.width != child.size_bits and not (f.is_array and f.width == held_bits):
            self.p.append(f"{f.where}: '{child.name}' is {child.size_bits} bits by its definition at "
                          f"{child.where}, not {f.width}")
        if f.width >= 8 and not f.is_array and f.offset % 8:
            self.p.append(f"{f.where}: nested layout '{child.name}' must start on a byte boundary, not at {f.offset}")
        if f.is_array and f.width >= 8:
            for offset in element_offsets(self.layout, f):
                if offset % 8:
                    self.p.append(f"{f.where}: element at {offset} of '{child.name}' is not on a byte boundary")
                    break

    def check_unlimited(self, f):
        if f.attrs.get("host") == "element":
            self.check_held_element(f)
        if f.offset is not None and f.offset != self.layout.size_bits:
            self.p.append(f"{f.where}: an unlimited array begins at the layout's end, bit {self.layout.size_bits}, "
                          f"not {f.offset}")

    def check_held_element(self, f):
        if f.child is None:
            self.p.append(f"{f.where}: host=element needs elem= naming a layout")
        others = [g for g in self.layout.fields
                  if g is not f and (g.kind != "unlimited" or g.attrs.get("host") == "element")]
        if others:
            self.p.append(f"{f.where}: a layout that holds an element packs through it alone: its other lines "
                          f"must be print-only unlimited arrays, not '{others[0].name}'")

    def check_array(self, f):
        if f.width > 32 and f.width % 32:
            self.p.append(f"{f.where}: array elements over 32 bits must be a multiple of 32, not {f.width}")

    def intervals(self, f):
        if f.kind == "unlimited" or host_only(f) or (f.kind == "nested" and f.child is None):
            return []
        return [(offset, offset + f.width) for offset in element_offsets(self.layout, f)]

    def check_extent(self):
        size = self.layout.size_bits
        claimed = []
        for f in self.layout.fields:
            for start, end in self.intervals(f):
                if end > size and size == 0:
                    self.p.append(f"{f.where}: field '{f.name}' lies in a layout of 0 bytes: give an element "
                                  f"layout narrower than a byte its size in bits with bits=N")
                    break
                if end > size:
                    what = "element" if f.is_array else "field"
                    self.p.append(f"{f.where}: {what} '{f.name}' at bits {start}..{end - 1} reaches past the "
                                  f"layout's {size} bits")
                    break
                claimed.append((start, end, f))
        claimed.sort(key=lambda c: (c[0], c[1]))
        position = {id(f): n for n, f in enumerate(self.layout.fields)}
        reported = set()
        reach = None  # the claim reaching furthest so far
        for s2, e2, f2 in claimed:
            if reach is not None and s2 < reach[1] and (id(reach[2]), id(f2)) not in reported:
                f1 = reach[2]
                reported.add((id(f1), id(f2)))
                first, second = (f1, f2) if position[id(f1)] <= position[id(f2)] else (f2, f1)
                if first is second:
                    self.p.append(f"{first.where}: elements of '{first.name}' overlap at bit {s2}")
                else:
                    self.p.append(f"{second.where}: field '{second.name}' overlaps '{first.name}' "
                                  f"({first.where}) at bit {s2}")
            if reach is None or e2 > reach[1]:
                reach = (s2, e2, f2)

    def order_key(self, f):
        """Register-description address of the field: definition order ascends in it."""
        if f.kind == "unlimited" or host_only(f):
            return None
        if f.is_array:
            return f.start  # element 0's address, or its offset for wide elements
        if f.width >= 32:
            return f.offset
        return offset_to_address(f.offset, f.width, self.layout.size_bits)

    def check_order(self):
        previous = None
        for f in self.layout.fields:
            key = self.order_key(f)
            if key is None:
                continue
            if previous is not None and key < previous[0]:
                self.p.append(f"{f.where}: field '{f.name}' is out of definition order: its address {key} comes "
                              f"before that of '{previous[1].name}' ({previous[0]}); list fields by ascending "
                              f"address, a word's least significant bits first")
            previous = (key, f)

    def check_union(self):
        layout = self.layout
        for f in layout.fields:
            if f.kind == "unlimited":
                self.p.append(f"{f.where}: a union member cannot be an unlimited array")
                continue
            if host_only(f):
                self.p.append(f"{f.where}: a union member cannot be host-only")
                continue
            if f.offset != 0:
                self.p.append(f"{f.where}: union member '{f.name}' must be at offset 0, not {f.offset}")
            extent = max((e for _, e in self.intervals(f)), default=0)
            if extent > layout.size_bits:
                self.p.append(f"{f.where}: union member '{f.name}' ({extent} bits) is larger than the union "
                              f"({layout.size_bits} bits)")
        through = layout.attrs.get("through")
        if through is not None and not any(f.name == through for f in layout.fields):
            self.p.append(f"{layout.where}: through= names '{through}', which is no member of the union")
        via = self.family.by_name.get(layout.attrs.get("via", ""))
        if via is not None and via.size_bits > layout.size_bits:
            self.p.append(f"{layout.where}: via= layout '{via.name}' is larger than the union")
