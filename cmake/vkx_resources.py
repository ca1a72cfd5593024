#!/usr/bin/env python3
"""Compiles readable descriptions of Mac-style resources and of Win32
resources into a Win32 resource script (.rc) whose resources hold the exact
bytes the program reads.

Usage: vkx_resources.py OUTPUT.rc DESCRIPTION.rdef...

A description file holds resources, one after another:

    # A comment runs from a '#' that starts a word to the end of the line.
    STR# 420                    type (four characters) and id (-32768..65535)
      "First item"              a string list: one quoted string per item
      ""                        an empty item
    end

    PPob 2001                   an object stream: the version, then items
      version 2                 up to the level's end ('end.'); see
      dopl 'brWd'               parse_object_level
      object 'wind'             an object: its class ID and its record's
        int16 2000 0            fields; the generator counts its length
      end
      begin                     a sub-level ('begs' ... 'ends')
        object 'pane'
          int32 'pan1'
        end
      end
    end

    RidL 2000                   a list of pane IDs, counted by the generator
      panes 'efTx' 'ok  ' 7
    end

    PPob 2000                   any other type (or a PPob or RidL that does
                                not start with version or panes): fields
      int16 1 -2 0x7fff         16-bit integers
      int32 'wind' 100          32-bit integers; 'abcd' is a four-character code
      int8 255                  single bytes
      pstring "Title"           a length byte and the characters
      cstring "abc"             the characters and a NUL
      chars "abc"               the characters alone
      bytes 00 01 fe            bytes in hex
      byteorder little          integers from here on are little-endian
    end                         (they are big-endian, the Mac layout, until then)

    stringtable                 a Win32 resource: its form's keyword in lower
      140 "Settings|*.vkx||"    case (a Mac type spelled the same is written in
      141 "vkx"                 quotes: 'menu'); a string table holds an id
    end                         (0..65535) and a quoted string on each line

    menu 810                    a menu: an id, or a name ("Browser_Window")
      popup "Edit"              a sub-menu, up to its own end
        item "&Undo\tCtrl+Z" 101   an item: its text and command
        separator
      end
    end

    dialog 30003 0 0 240 120    a dialog template: id, x, y, width, height
      style 0x80C80880          window style (dialog units throughout)
      exstyle 0x00000000        extended window style (optional)
      caption "Welcome"
      font 8 "MS Shell Dlg"     point size and face name
      control "OK" 1 "BUTTON" 0x50010001 10 90 50 14
    end                         text, id, window class, style, x, y, w, h

    bitmap 7000 78 16           a picture drawn by the build: bitmap, icon or
      depth 8                   cursor, id, width, height; the bits per pixel
      fill 0x336699             every pixel, 0xRRGGBB
      rect 2 2 10 8 0xFF0000    left, top, right, bottom (exclusive), colour
      gradient 0 0 78 8 0x0A246A 0xA6CAF0
                                a rectangle shaded from the first colour at
                                its left to the second at its right
      key # 0x000000            a character of the rows and its colour;
      key . none                'none' is transparent (icons and cursors)
      rows 3 1                  character rows, the first at (3, 1), one
        "#...#"                 pixel a character
        ".#.#."
      end
      font bold                 the face of the words below: plain (the
                                default) or bold
      scale 2                   each of their pixels 2 x 2 (1, the default,
                                to 3)
      text 4 3 0x000000 "OK"    words in the pictures' own font
                                (vkx_font.py), the top left of their
                                capitals at (4, 3)
      textbox 0 0 78 16 0x000000 "Cancel"
                                centred in the rectangle (left, top, right,
                                bottom), by the capitals' height
    end

A type with a blank in it is written in single quotes ('qd  '). Strings are
UTF-8 text stored in the Windows code page 1252; they take the escapes \\n, \\r,
\\t, \\\\, \\", \\0 and \\xHH (a raw byte).

What is stored:
- the type name in upper case (Win32 compares type names without regard to
  case), the id as an unsigned 16-bit integer resource name;
- STR#: a 16-bit little-endian count, then each item followed by a NUL;
- PPob, RidL, TbId and Txtr: the bytes with the two bytes of every 16-bit
  word exchanged (an odd last byte stays where it is); the loader exchanges
  them back;
- every other type: the bytes as described;
- stringtable: a STRINGTABLE block (LoadString answers the text in the
  Windows code page 1252);
- menu and dialog: a MENU and a DIALOGEX, texts in the code page 1252;
- bitmap, icon and cursor: an image file (vkx_images.py) drawn into a folder
  named after the output (OUTPUT without .rc), taken in by BITMAP; a
  numbered icon or cursor is taken in as its image and its directory (types
  3 and 14, or 1 and 12), the image bearing the icon's own number, so that
  the scripts of several layers link into one program (a named one by ICON
  or CURSOR). A bitmap starts white, with depth 1, 4, 8, 24 (the default) or 32;
  an icon starts transparent, depth 4, 8, 24 or 32 (the default); a cursor
  starts transparent, is black and white, and takes 'hotspot X Y' (0 0 when
  not given).

Win32 forms are parsed by the functions of WIN32_FORMS, keyed by keyword; a
new form adds its parser there. Each id may be defined once per Mac type and
once per Win32 form.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vkx_font import FontError, CAP_HEIGHT, text_pixels, text_width  # noqa: E402
from vkx_images import ImageError, bitmap_file, icon_file  # noqa: E402

SWAPPED_TYPES = {b"PPOB", b"RIDL", b"TBID", b"TXTR"}
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


class DescriptionError(Exception):
    pass


def tokenize(text, path):
    """Yields (line number, token) pairs. A quoted string token keeps its
    quote character in front; its value is a list of str and int (raw byte)
    pieces."""
    for number, line in enumerate(text.splitlines(), 1):
        i = 0
        while i < len(line):
            c = line[i]
            if c.isspace():
                i += 1
            elif c == "#" and (i == 0 or line[i - 1].isspace()):
                break
            elif c in "\"'":
                pieces, i = read_quoted(line, i, path, number)
                yield number, (c, pieces)
            else:
                start = i
                while i < len(line) and not line[i].isspace():
                    i += 1
                yield number, line[start:i]


def read_quoted(line, i, path, number):
    quote = line[i]
    i += 1
    pieces = []
    while True:
        if i >= len(line):
            raise DescriptionError(f"{path}:{number}: unterminated {quote}string{quote}")
        c = line[i]
        if c == quote:
            return pieces, i + 1
        if c == "\\":
            if i + 1 >= len(line):
                raise DescriptionError(f"{path}:{number}: escape at the end of the line")
            e = line[i + 1]
            if e == "x":
                digits = line[i + 2:i + 4]
                try:
                    pieces.append(int(digits, 16))
                except ValueError:
                    raise DescriptionError(f"{path}:{number}: bad \\x escape") from None
                if len(digits) != 2:
                    raise DescriptionError(f"{path}:{number}: \\x needs two hex digits")
                i += 4
                continue
            if e not in ESCAPES:
                raise DescriptionError(f"{path}:{number}: unknown escape \\{e}")
            pieces.append(ESCAPES[e])
            i += 2
            continue
        pieces.append(c)
        i += 1


def encode(pieces, path, number):
    out = bytearray()
    for p in pieces:
        if isinstance(p, int):
            out.append(p)
            continue
        try:
            out += p.encode("cp1252")
        except UnicodeEncodeError:
            raise DescriptionError(
                f"{path}:{number}: {p!r} has no place in the Windows code page 1252") from None
    return bytes(out)


def quoted_text(token, path, number):
    if not isinstance(token, tuple) or token[0] != '"':
        raise DescriptionError(f'{path}:{number}: expected a "string", found {show(token)}')
    return encode(token[1], path, number)


def show(token):
    if isinstance(token, tuple):
        return token[0] + "".join(p if isinstance(p, str) else f"\\x{p:02x}" for p in token[1]) + token[0]
    return token


def integer(token, path, number):
    if isinstance(token, tuple):
        if token[0] != "'":
            raise DescriptionError(f"{path}:{number}: expected a number, found {show(token)}")
        code = encode(token[1], path, number)
        if len(code) != 4:
            raise DescriptionError(f"{path}:{number}: a four-character code needs four characters")
        return int.from_bytes(code, "big")
    try:
        return int(token, 0)
    except ValueError:
        raise DescriptionError(f"{path}:{number}: expected a number, found {token}") from None


INTEGER_SIZES = {"int8": 1, "int16": 2, "int32": 4}
FIELDS = set(INTEGER_SIZES) | {"pstring", "cstring", "chars", "bytes", "byteorder", "end"}


def parse(path):
    """Answers a list of (key, id, resource script text, line number); the key
    names the Mac type or the Win32 form, for the check of repeated ids."""
    with open(path, encoding="utf-8") as f:
        tokens = list(tokenize(f.read(), path))
    resources = []
    pos = 0

    def take():
        nonlocal pos
        if pos >= len(tokens):
            raise DescriptionError(f"{path}: unexpected end of the file (missing 'end'?)")
        pos += 1
        return tokens[pos - 1]

    while pos < len(tokens):
        number, token = take()
        if not isinstance(token, tuple) and token in WIN32_FORMS:
            resources += WIN32_FORMS[token](take, path, number)
            continue
        if isinstance(token, tuple):
            if token[0] != "'":
                raise DescriptionError(f"{path}:{number}: expected a resource type, found {show(token)}")
            rtype = encode(token[1], path, number)
        else:
            rtype = encode(list(token), path, number)
        if len(rtype) != 4:
            raise DescriptionError(f"{path}:{number}: a resource type has four characters: {show(token)}")
        _, id_token = take()
        rid = integer(id_token, path, number)
        if not -32768 <= rid <= 65535:
            raise DescriptionError(f"{path}:{number}: resource id {rid} out of range")
        rtype = rtype.upper()
        following = tokens[pos][1] if pos < len(tokens) else None
        if rtype == b"STR#":
            data = parse_string_list(take, path)
        elif rtype == b"PPOB" and following == "version":
            data = parse_object_stream(take, path)
        elif rtype == b"RIDL" and following == "panes":
            data = parse_pane_list(take, path)
        else:
            data = parse_fields(take, path)
        if rtype in SWAPPED_TYPES:
            data = swap_words(data)
        resources.append((rtype.decode("cp1252"), rid & 0xFFFF, rc_resource(rtype, rid & 0xFFFF, data), number))
    return resources


def parse_string_list(take, path):
    items = []
    while True:
        number, token = take()
        if token == "end":
            break
        item = quoted_text(token, path, number)
        if b"\0" in item:
            raise DescriptionError(f"{path}:{number}: a string-list item cannot hold a NUL")
        items.append(item)
    if len(items) > 0x7FFF:
        raise DescriptionError(f"{path}: too many items in a string list")
    return len(items).to_bytes(2, "little") + b"".join(item + b"\0" for item in items)


def parse_fields(take, path):
    data = bytearray()
    order = "big"
    number, token = take()
    while token != "end":
        if isinstance(token, tuple) or token not in FIELDS:
            raise DescriptionError(f"{path}:{number}: unknown field {show(token)}")
        field = token
        values = []
        number, token = take()
        while isinstance(token, tuple) or token not in FIELDS:
            values.append((number, token))
            number, token = take()
        if field == "byteorder":
            if len(values) != 1 or isinstance(values[0][1], tuple) or values[0][1] not in ("big", "little"):
                raise DescriptionError(f"{path}:{number}: byteorder is big or little")
            order = values[0][1]
        elif field in INTEGER_SIZES:
            size = INTEGER_SIZES[field]
            for n, v in values:
                value = integer(v, path, n)
                if not -(1 << (8 * size - 1)) <= value < (1 << (8 * size)):
                    raise DescriptionError(f"{path}:{n}: {value} does not fit in {field}")
                data += (value & ((1 << (8 * size)) - 1)).to_bytes(size, order)
        elif field == "bytes":
            for n, v in values:
                if isinstance(v, tuple) or len(v) != 2:
                    raise DescriptionError(f"{path}:{n}: bytes are two hex digits each: {show(v)}")
                data.append(integer("0x" + v, path, n))
        else:
            for n, v in values:
                text = quoted_text(v, path, n)
                if field == "pstring":
                    if len(text) > 255:
                        raise DescriptionError(f"{path}:{n}: a pstring holds at most 255 characters")
                    data.append(len(text))
                    data += text
                elif field == "cstring":
                    data += text + b"\0"
                else:
                    data += text
    return bytes(data)


# Object streams (PPob): tags of the items.
OBJECT_TAGS = {"object": b"objd", "begin": b"begs", "dopl": b"dopl", "user": b"user", "comment": b"comm"}


def parse_object_stream(take, path):
    """A PPob object stream: 'version N', then the items of the top level up
    to 'end', which writes the tag 'end.'."""
    take()  # version
    number, token = take()
    version = integer(token, path, number)
    if not -32768 <= version <= 32767:
        raise DescriptionError(f"{path}:{number}: version {version} does not fit in int16")
    return (version & 0xFFFF).to_bytes(2, "big") + parse_object_level(take, path, b"end.")


def parse_object_level(take, path, closing):
    """The items of one level up to its 'end', which writes the closing tag:
      object 'clss' ... end     'objd', the length of what follows it (the
                                class ID and the record; counted here), the
                                class ID, then the record's fields
      begin ... end             'begs', the items of a sub-level, 'ends'
      dopl 'clss'               the next object of the level is built as 'clss'
      user N                    'user' and a 32-bit number
      comment "text"            'comm', the text's length (32 bits), the text"""
    data = bytearray()
    while True:
        number, token = take()
        if token == "end":
            return bytes(data + closing)
        if isinstance(token, tuple) or token not in OBJECT_TAGS:
            raise DescriptionError(f"{path}:{number}: expected object, begin, dopl, user, comment or end, "
                                   f"found {show(token)}")
        data += OBJECT_TAGS[token]
        if token == "object":
            class_id = take_number(take, path)
            record = class_id.to_bytes(4, "big") + parse_fields(take, path)
            data += len(record).to_bytes(4, "big") + record
        elif token == "begin":
            data += parse_object_level(take, path, b"ends")
        elif token == "comment":
            text = take_text(take, path)
            data += len(text).to_bytes(4, "big") + text
        else:
            value = take_number(take, path)
            if not -(1 << 31) <= value < (1 << 32):
                raise DescriptionError(f"{path}:{number}: {value} does not fit in int32")
            data += (value & 0xFFFFFFFF).to_bytes(4, "big")


def parse_pane_list(take, path):
    """A RidL list: 'panes' and pane IDs (numbers or four-character codes) up
    to 'end'; written as a 16-bit count and 32-bit IDs."""
    take()  # panes
    ids = bytearray()
    count = 0
    while True:
        number, token = take()
        if token == "end":
            break
        value = integer(token, path, number)
        if not -(1 << 31) <= value < (1 << 32):
            raise DescriptionError(f"{path}:{number}: pane ID {value} does not fit in int32")
        ids += (value & 0xFFFFFFFF).to_bytes(4, "big")
        count += 1
    if count > 0x7FFF:
        raise DescriptionError(f"{path}: too many pane IDs in a list")
    return count.to_bytes(2, "big") + bytes(ids)


def parse_string_table(take, path, start):
    """A Win32 string table: lines of an id and a quoted string, up to 'end'."""
    entries = []
    while True:
        number, token = take()
        if token == "end":
            break
        rid = integer(token, path, number)
        if not 0 <= rid <= 65535:
            raise DescriptionError(f"{path}:{number}: string id {rid} out of range")
        _, text_token = take()
        text = quoted_text(text_token, path, number)
        if b"\0" in text:
            raise DescriptionError(f"{path}:{number}: a string-table entry cannot hold a NUL")
        entries.append((rid, text, number))
    if not entries:
        raise DescriptionError(f"{path}:{start}: an empty string table")
    return [("stringtable", rid, f"STRINGTABLE\nBEGIN\n  {rid}, {rc_string(text)}\nEND\n", number)
            for rid, text, number in entries]


def take_text(take, path):
    number, token = take()
    return quoted_text(token, path, number)


def take_number(take, path):
    number, token = take()
    return integer(token, path, number)


def resource_name(token, path, number):
    """A number, or a quoted name of letters, digits and underscores, as the
    name of a resource in a script."""
    if isinstance(token, tuple):
        name = quoted_text(token, path, number).decode("cp1252")
        if not name or not all(c.isalnum() and c.isascii() or c == "_" for c in name) or name[0].isdigit():
            raise DescriptionError(f"{path}:{number}: a resource name is letters, digits and _: {show(token)}")
        return name
    rid = integer(token, path, number)
    if not 1 <= rid <= 65535:
        raise DescriptionError(f"{path}:{number}: resource id {rid} out of range")
    return rid


def parse_menu_items(take, path, indent):
    lines = []
    while True:
        number, token = take()
        if token == "end":
            return lines
        if token == "item":
            text = rc_string(take_text(take, path))
            lines.append(f"{indent}MENUITEM {text}, {take_number(take, path)}")
        elif token == "separator":
            lines.append(f"{indent}MENUITEM SEPARATOR")
        elif token == "popup":
            lines.append(f"{indent}POPUP {rc_string(take_text(take, path))}")
            lines.append(f"{indent}BEGIN")
            lines += parse_menu_items(take, path, indent + "  ")
            lines.append(f"{indent}END")
        else:
            raise DescriptionError(f"{path}:{number}: expected item, separator, popup or end, found {show(token)}")


def parse_menu(take, path, start):
    """A menu: popups, items and separators, up to 'end'."""
    _, token = take()
    name = resource_name(token, path, start)
    body = "\n".join(parse_menu_items(take, path, "  "))
    return [("menu", name, f"{name} MENU\nBEGIN\n{body}\nEND\n", start)]


def parse_dialog(take, path, start):
    """A dialog template: its box, then style, exstyle, caption, font and
    controls, up to 'end'."""
    _, token = take()
    name = resource_name(token, path, start)
    box = ", ".join(str(take_number(take, path)) for _ in range(4))
    head, controls = [], []
    while True:
        number, token = take()
        if token == "end":
            break
        if token in ("style", "exstyle"):
            head.append(f"{token.upper()} 0x{take_number(take, path) & 0xFFFFFFFF:08X}")
        elif token == "caption":
            head.append(f"CAPTION {rc_string(take_text(take, path))}")
        elif token == "font":
            size = take_number(take, path)
            head.append(f"FONT {size}, {rc_string(take_text(take, path))}")
        elif token == "control":
            text = rc_string(take_text(take, path))
            cid = take_number(take, path)
            cls = rc_string(take_text(take, path))
            style = take_number(take, path) & 0xFFFFFFFF
            place = ", ".join(str(take_number(take, path)) for _ in range(4))
            controls.append(f"  CONTROL {text}, {cid}, {cls}, 0x{style:08X}, {place}")
        else:
            raise DescriptionError(f"{path}:{number}: unknown dialog statement {show(token)}")
    body = "\n".join(controls)
    text = f"{name} DIALOGEX {box}\n" + "".join(line + "\n" for line in head) + f"BEGIN\n{body}\nEND\n"
    return [("dialog", name, text, start)]


PICTURES = {
    # keyword: (depths, default depth, first colour, file extension, script type)
    "bitmap": ((1, 4, 8, 24, 32), 24, 0xFFFFFF, "bmp", "BITMAP"),
    "icon": ((4, 8, 24, 32), 32, None, "ico", "ICON"),
    "cursor": ((1,), 1, None, "cur", "CURSOR"),
}


def colour_value(token, path, number):
    if token == "none":
        return None
    if isinstance(token, tuple) or not token.lower().startswith("0x") or len(token) != 8:
        raise DescriptionError(f"{path}:{number}: a colour is 0xRRGGBB or none, found {show(token)}")
    return integer(token, path, number)


def single_image(data, kind):
    """The one image of an .ico or .cur file as its own resource: a cursor's
    starts with its hot spot."""
    _, _, _, _, planes, count, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    image = data[offset:offset + size]
    return struct.pack("<HH", planes, count) + image if kind == "cursor" else image


def group_directory(data, kind, image_id, image_size):
    """The directory resource of an icon or cursor of one image, the image
    numbered image_id."""
    width, height, colours, _, planes, count, _, _ = struct.unpack_from("<BBBBHHII", data, 6)
    if kind == "cursor":
        bits = struct.unpack_from("<H", data, 22 + 14)[0]
        entry = struct.pack("<HHHHIH", width or 256, 2 * (height or 256), 1, bits, image_size, image_id)
        return struct.pack("<HHH", 0, 2, 1) + entry
    entry = struct.pack("<BBBBHHIH", width, height, colours, 0, planes, count, image_size, image_id)
    return struct.pack("<HHH", 0, 1, 1) + entry


def parse_picture(kind, take, path, start):
    """A picture drawn by the build: size, depth, then fills, rectangles and
    character rows, up to 'end'. Its script text is made once the output's
    folder is known."""
    depths, depth, first, ext, rc_type = PICTURES[kind]
    rid = resource_name(take()[1], path, start)
    width, height = take_number(take, path), take_number(take, path)
    # Icons and cursors are at most 256 pixels a side; a bitmap can be as
    # large as a window.
    limit = 4096 if kind == "bitmap" else 256
    if not (1 <= width <= limit and 1 <= height <= limit):
        raise DescriptionError(f"{path}:{start}: a picture is 1 to {limit} pixels wide and high")
    rows = [[first] * width for _ in range(height)]
    hotspot = (0, 0)
    keys = {}
    bold, scale = False, 1

    def paint(x, y, colour, number):
        if not (0 <= x < width and 0 <= y < height):
            raise DescriptionError(f"{path}:{number}: pixel ({x}, {y}) lies outside the {width} x {height} picture")
        rows[y][x] = colour

    while True:
        number, token = take()
        if token == "end":
            break
        if token == "depth":
            depth = take_number(take, path)
            if depth not in depths:
                raise DescriptionError(f"{path}:{number}: a {kind} has a depth of {depths}")
        elif token == "hotspot" and kind == "cursor":
            hotspot = (take_number(take, path), take_number(take, path))
            if not (0 <= hotspot[0] < width and 0 <= hotspot[1] < height):
                raise DescriptionError(f"{path}:{number}: the hot spot lies outside the cursor")
        elif token in ("fill", "rect"):
            left, top, right, bottom = (0, 0, width, height) if token == "fill" else (
                take_number(take, path) for _ in range(4))
            colour = colour_value(take()[1], path, number)
            for y in range(top, bottom):
                for x in range(left, right):
                    paint(x, y, colour, number)
        elif token == "gradient":
            left, top, right, bottom = (take_number(take, path) for _ in range(4))
            from_colour = colour_value(take()[1], path, number)
            to_colour = colour_value(take()[1], path, number)
            if from_colour is None or to_colour is None:
                raise DescriptionError(f"{path}:{number}: a gradient runs between two colours")
            span = max(right - left - 1, 1)
            for x in range(left, right):
                t = x - left
                colour = 0
                for shift in (16, 8, 0):
                    a, b = from_colour >> shift & 0xFF, to_colour >> shift & 0xFF
                    colour |= (a + ((b - a) * t * 2 + span) // (2 * span)) << shift
                for y in range(top, bottom):
                    paint(x, y, colour, number)
        elif token == "font":
            face = take()[1]
            if face not in ("plain", "bold"):
                raise DescriptionError(f"{path}:{number}: a font is plain or bold, found {show(face)}")
            bold = face == "bold"
        elif token == "scale":
            scale = take_number(take, path)
            if scale not in (1, 2, 3):
                raise DescriptionError(f"{path}:{number}: a scale is 1, 2 or 3")
        elif token in ("text", "textbox"):
            if token == "text":
                left, top = take_number(take, path), take_number(take, path)
            else:
                left, top, right, bottom = (take_number(take, path) for _ in range(4))
            colour = colour_value(take()[1], path, number)
            words = quoted_text(take()[1], path, number).decode("cp1252")
            try:
                if token == "textbox":
                    left += (right - left - text_width(words, bold, scale)) // 2
                    top += (bottom - top - CAP_HEIGHT * scale) // 2
                for x, y in text_pixels(words, bold, scale):
                    paint(left + x, top + y, colour, number)
            except FontError as e:
                raise DescriptionError(f"{path}:{number}: {e}") from None
        elif token == "key":
            _, char = take()
            if isinstance(char, tuple) or len(char) != 1:
                raise DescriptionError(f"{path}:{number}: a key is one character, found {show(char)}")
            keys[char] = colour_value(take()[1], path, number)
        elif token == "rows":
            x0, y = take_number(take, path), take_number(take, path)
            while True:
                number, row = take()
                if row == "end":
                    break
                for i, char in enumerate(quoted_text(row, path, number).decode("cp1252")):
                    if char not in keys:
                        raise DescriptionError(f"{path}:{number}: the character {char!r} has no key")
                    paint(x0 + i, y, keys[char], number)
                y += 1
        else:
            raise DescriptionError(f"{path}:{number}: unknown {kind} statement {show(token)}")
    try:
        data = bitmap_file(rows, depth) if kind == "bitmap" else icon_file(
            rows, depth, hotspot if kind == "cursor" else None)
    except ImageError as e:
        raise DescriptionError(f"{path}:{start}: {e}") from None

    def write(folder, suffix, content):
        name = os.path.join(folder, f"{kind}{rid}.{suffix}").replace("\\", "/")
        if '"' in name:
            raise DescriptionError(f"{name}: a quote in the build folder's path")
        os.makedirs(folder, exist_ok=True)
        with open(name, "wb") as f:
            f.write(content)
        return name

    def script(folder):
        if kind == "bitmap" or not isinstance(rid, int):
            return f'{rid} {rc_type} "{write(folder, ext, data)}"\n'
        # The image and its directory as resources of their own, the image
        # numbered as its icon or cursor: the script compiler numbers the
        # images of ICON and CURSOR statements from 1 in every script, so two
        # scripts linked into one program would clash.
        image_type, group_type = (3, 14) if kind == "icon" else (1, 12)
        image_data = single_image(data, kind)
        return (f'{rid} {image_type} "{write(folder, "img", image_data)}"\n'
                f'{rid} {group_type} "{write(folder, "grp", group_directory(data, kind, rid, len(image_data)))}"\n')

    return [(kind, rid, script, start)]


# Win32 resources: keyword -> parser(take, path, line number) answering the
# list of parse()'s entries. An entry's script text may be a function of the
# folder where files that the script names are written.
WIN32_FORMS = {
    "stringtable": parse_string_table,
    "menu": parse_menu,
    "dialog": parse_dialog,
    "bitmap": lambda take, path, start: parse_picture("bitmap", take, path, start),
    "icon": lambda take, path, start: parse_picture("icon", take, path, start),
    "cursor": lambda take, path, start: parse_picture("cursor", take, path, start),
}


def swap_words(data):
    out = bytearray(data)
    for i in range(0, len(out) - 1, 2):
        out[i], out[i + 1] = out[i + 1], out[i]
    return bytes(out)


def rc_string(data):
    """The bytes as one literal of a resource script, every byte that is not
    plain printable ASCII as a three-digit octal escape."""
    out = []
    for b in data:
        if b == 0x22:
            out.append('""')
        elif b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped: no trigraphs
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


def rc_resource(rtype, rid, data):
    name = rc_string(rtype)
    chunks = [data[i:i + 48] for i in range(0, len(data), 48)] or [b""]
    body = ",\n".join("  " + rc_string(c) for c in chunks)
    return f"{rid} {name}\nBEGIN\n{body}\nEND\n"


def self_test():
    """Checks that a picture keeps the line it starts on whatever it draws (a
    gradient among its statements too), so that a repeated id is reported at
    both lines. Answers 0 when it holds."""
    import tempfile
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "pictures.rdef")
        with open(path, "w", encoding="utf-8") as f:
            f.write("# two pictures of one id\n"
                    "bitmap 9000 4 1\n"
                    "  depth 24\n"
                    "  gradient 0 0 4 1 0x000000 0x0000FF\n"
                    "end\n"
                    "bitmap 9000 2 2\n"
                    "  fill 0x808080\n"
                    "end\n")
        lines = [(kind, rid, number) for kind, rid, _, number in parse(path)]
        if lines != [("bitmap", 9000, 2), ("bitmap", 9000, 6)]:
            failures.append(f"the pictures' lines are {lines}, not 2 and 6")
        err = os.path.join(folder, "err.txt")
        saved = sys.stderr
        with open(err, "w", encoding="utf-8") as sys.stderr:
            answer = main([os.path.join(folder, "out.rc"), path])
        sys.stderr = saved
        with open(err, encoding="utf-8") as f:
            said = f.read()
        if answer != 1 or "pictures.rdef:6: bitmap 9000 is already defined at " not in said or \
                not said.rstrip().endswith("pictures.rdef:2"):
            failures.append(f"a repeated id is reported as: {said.strip()!r} (answer {answer})")
    for f in failures:
        sys.stderr.write(f"vkx_resources self-test: {f}\n")
    return 1 if failures else 0


def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    output, inputs = argv[0], argv[1:]
    folder = os.path.splitext(os.path.abspath(output))[0]
    seen = {}
    parts = [
        "// Resources, generated by vkx_resources.py from:\n"
        + "".join(f"//   {p}\n" for p in inputs)
        + "// Do not edit: edit the descriptions.\n"
    ]
    try:
        for path in inputs:
            for kind, rid, text, number in parse(path):
                key = (kind, rid)
                if key in seen:
                    raise DescriptionError(
                        f"{path}:{number}: {kind} {rid} is already defined at {seen[key]}")
                seen[key] = f"{path}:{number}"
                parts.append(text(folder) if callable(text) else text)
    except (DescriptionError, OSError, UnicodeDecodeError) as e:
        sys.stderr.write(f"vkx_resources: {e}\n")
        return 1
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
