"""The symbols of a saved kestrafin.Streams as bytes, and back (docs/python.md).

Each symbol is a tag byte and its value's fields, little-endian; reading builds only values of
the types listed here, from their fields, so that bytes from anywhere can be read without running
anything they name. A symbol of any other type is refused when it is written, never found out
when it is read.
"""

import datetime
import decimal
import struct

import numpy

_U8 = struct.Struct("<B")
_U32 = struct.Struct("<I")
_I64 = struct.Struct("<q")
_U64 = struct.Struct("<Q")
_F64 = struct.Struct("<d")
_COMPLEX = struct.Struct("<dd")
_DATE = struct.Struct("<HBB")
_TIME = struct.Struct("<BBBIB")  # hour, minute, second, microsecond, fold
_DELTA = struct.Struct("<iiI")  # days, seconds, microseconds

# The kinds of numpy scalars written with their dtype: booleans, integers, floating point,
# complex numbers, dates and durations (never objects, strings or records).
_NUMPY_KINDS = "biufcmM"

# Types a symbol may have, for the message that refuses any other.
SAVED_TYPES = (
    "str, bytes, int, float, complex, bool, None, decimal.Decimal, tuples of these, numpy "
    "numbers, dates and times (datetime's, pandas' Timestamp, Timedelta and Period; zones of "
    "datetime.timezone or named zones)"
)


def encode(symbols):
    """symbols (a list) as bytes; TypeError naming the type of a symbol that cannot be written."""
    parts = [_U32.pack(len(symbols))]
    for symbol in symbols:
        _write(parts, symbol, symbol)
    return b"".join(parts)


def decode(data):
    """The list of symbols encode wrote into data; ValueError for bytes it did not write."""
    reader = _Reader(data)
    symbols = [reader.value(0) for _ in range(reader.unpack(_U32)[0])]
    if reader.at != len(data):
        raise ValueError(f"{len(data) - reader.at} bytes after the last symbol")
    return symbols


def _refuse(symbol, value, why=""):
    kind = type(value)
    name = kind.__qualname__
    if kind.__module__ != "builtins":
        name = f"{kind.__module__}.{name}"
    within = "" if value is symbol else f" within symbol {symbol!r}"
    raise TypeError(
        f"symbol {value!r}{within} is of type {name}{why}, which a saved Streams cannot hold; "
        f"symbols may be {SAVED_TYPES}"
    )


def _text(parts, text):
    encoded = text.encode("utf-8", "surrogatepass")
    parts.append(_U32.pack(len(encoded)) + encoded)


def _write(parts, value, symbol):
    kind = type(value)
    if value is None:
        parts.append(b"N")
    elif kind is bool:
        parts.append(b"T" if value else b"F")
    elif kind is int:
        size = (value.bit_length() + 8) // 8
        parts.append(b"i" + _U32.pack(size) + value.to_bytes(size, "little", signed=True))
    elif kind is float:
        parts.append(b"f" + _F64.pack(value))
    elif kind is complex:
        parts.append(b"c" + _COMPLEX.pack(value.real, value.imag))
    elif kind is str or kind is numpy.str_:
        parts.append(b"s")
        _text(parts, value)
    elif kind is bytes or kind is numpy.bytes_:
        parts.append(b"b" + _U32.pack(len(value)) + bytes(value))
    elif kind is tuple:
        parts.append(b"t" + _U32.pack(len(value)))
        for item in value:
            _write(parts, item, symbol)
    elif kind is decimal.Decimal:
        parts.append(b"m")
        _text(parts, str(value))
    elif isinstance(value, numpy.generic) and kind.__module__ == "numpy":
        dtype = value.dtype
        if dtype.kind not in _NUMPY_KINDS:
            _refuse(symbol, value)
        name = dtype.str.encode("ascii")
        parts.append(b"n" + _U8.pack(len(name)) + name + value.tobytes())
    else:
        _write_time(parts, value, symbol)


def _write_time(parts, value, symbol):
    kind = type(value)
    pandas = _pandas()
    if pandas is not None and kind is pandas.Timestamp:
        parts.append(b"p" + _I64.pack(value.value))
        _write_zone(parts, value, symbol)
    elif pandas is not None and kind is pandas.Timedelta:
        parts.append(b"q" + _I64.pack(value.value))
    elif pandas is not None and kind is pandas.Period:
        parts.append(b"P" + _I64.pack(value.ordinal))
        _text(parts, value.freqstr)
        if pandas.Period(ordinal=value.ordinal, freq=value.freqstr) != value:
            _refuse(symbol, value, f" of frequency {value.freqstr}")
    elif kind is datetime.datetime:
        parts.append(b"d" + _DATE.pack(value.year, value.month, value.day))
        parts.append(_clock(value))
        _write_zone(parts, value, symbol)
    elif kind is datetime.date:
        parts.append(b"D" + _DATE.pack(value.year, value.month, value.day))
    elif kind is datetime.time and value.tzinfo is None:
        parts.append(b"h" + _clock(value))
    elif kind is datetime.timedelta:
        parts.append(b"e" + _DELTA.pack(value.days, value.seconds, value.microseconds))
    else:
        _refuse(symbol, value)


def _clock(value):
    return _TIME.pack(value.hour, value.minute, value.second, value.microsecond, value.fold)


def _write_zone(parts, value, symbol):
    """A time's zone: none, a fixed offset (datetime.timezone), a zoneinfo.ZoneInfo by its key, or
    (for a Timestamp) a zone by the name pandas gives it; written only where reading gives back
    the same time in a zone of the same name."""
    zone = value.tzinfo
    if zone is None:
        parts.append(b"-")
        return
    if type(zone) is datetime.timezone:
        offset = zone.utcoffset(None)
        parts.append(b"+" + _DELTA.pack(offset.days, offset.seconds, offset.microseconds))
        _text(parts, zone.tzname(None))
        rebuilt = value.replace(tzinfo=_fixed_zone(offset, zone.tzname(None)))
    else:
        key = getattr(zone, "key", None)
        pandas = _pandas()
        if type(zone).__module__ == "zoneinfo" and isinstance(key, str):
            tag, name = b"Z", key
        elif type(value) is not datetime.datetime and pandas is not None:
            tag, name = b"z", _pandas_zone_name(zone)
        else:
            tag, name = b"z", None
        if name is None:
            _refuse(symbol, value, f" in zone {zone!r}")
        parts.append(tag)
        _text(parts, name)
        rebuilt = _in_zone(value, tag, name)
    same = rebuilt == value and rebuilt.utcoffset() == value.utcoffset()
    if not same or str(rebuilt.tzinfo) != str(zone):
        _refuse(symbol, value, f" in zone {zone!r}")


def _pandas_zone_name(zone):
    try:
        from pandas._libs.tslibs.timezones import get_timezone, is_utc

        name = "UTC" if is_utc(zone) else get_timezone(zone)
    except Exception:
        return None
    return name if isinstance(name, str) and _zone_name_is_a_name(name) else None


def _zone_name_is_a_name(name):
    """Whether a zone's name is a name from a zone database, not a path to a file (which pandas
    would read as a zone's rules: bytes read from anywhere must not name files to open)."""
    bare = name[len("dateutil/") :] if name.startswith("dateutil/") else name
    return bool(bare) and not bare.startswith("/") and ".." not in bare.split("/")


def _in_zone(value, tag, name):
    """value (a datetime or Timestamp) in the zone written as tag and name, as reading gives it."""
    if tag == b"Z":
        import zoneinfo

        zone = zoneinfo.ZoneInfo(name)
        if type(value) is datetime.datetime:
            return value.replace(tzinfo=zone)
        return _pandas().Timestamp(value.value, tz="UTC").tz_convert(zone)
    return _pandas().Timestamp(value.value, tz="UTC").tz_convert(name)


def _fixed_zone(offset, name):
    if offset == datetime.timedelta(0) and name == "UTC":
        return datetime.timezone.utc
    return datetime.timezone(offset, name)


def _pandas():
    import sys

    return sys.modules.get("pandas")


class _Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, size):
        if size > len(self.data) - self.at:
            raise ValueError("a symbol runs past the end")
        start = self.at
        self.at += size
        return self.data[start : self.at]

    def unpack(self, layout):
        return layout.unpack(self.take(layout.size))

    def text(self):
        return self.take(self.unpack(_U32)[0]).decode("utf-8", "surrogatepass")

    def value(self, depth):
        if depth > 100:
            raise ValueError("tuples nested too deep")
        tag = self.take(1)
        if tag == b"N":
            return None
        if tag in (b"T", b"F"):
            return tag == b"T"
        if tag == b"i":
            return int.from_bytes(self.take(self.unpack(_U32)[0]), "little", signed=True)
        if tag == b"f":
            return self.unpack(_F64)[0]
        if tag == b"c":
            return complex(*self.unpack(_COMPLEX))
        if tag == b"s":
            return self.text()
        if tag == b"b":
            return self.take(self.unpack(_U32)[0])
        if tag == b"t":
            count = self.unpack(_U32)[0]
            if count > len(self.data) - self.at:
                raise ValueError("a tuple of more items than bytes left")
            return tuple(self.value(depth + 1) for _ in range(count))
        if tag == b"m":
            return decimal.Decimal(self.text())
        if tag == b"n":
            dtype = numpy.dtype(self.take(self.unpack(_U8)[0]).decode("ascii"))
            if dtype.kind not in _NUMPY_KINDS or dtype.hasobject:
                raise ValueError(f"a numpy scalar of dtype {dtype}")
            return numpy.frombuffer(self.take(dtype.itemsize), dtype=dtype)[0]
        return self.time(tag)

    def time(self, tag):
        if tag in (b"p", b"q", b"P"):
            import pandas

            number = self.unpack(_I64)[0]
            if tag == b"q":
                return pandas.Timedelta(number)
            if tag == b"P":
                return pandas.Period(ordinal=number, freq=self.text())
            return self.zoned(pandas.Timestamp(number, tz="UTC"))
        if tag == b"D":
            return datetime.date(*self.unpack(_DATE))
        if tag == b"d":
            date = self.unpack(_DATE)
            *clock, fold = self.unpack(_TIME)
            local = datetime.datetime(*date, *clock, fold=fold)
            return self.zoned(local)
        if tag == b"h":
            *clock, fold = self.unpack(_TIME)
            return datetime.time(*clock, fold=fold)
        if tag == b"e":
            days, seconds, microseconds = self.unpack(_DELTA)
            return datetime.timedelta(days, seconds, microseconds)
        raise ValueError(f"unknown symbol tag {tag!r}")

    def zoned(self, value):
        """value (naive, or a Timestamp in UTC) in the zone that follows."""
        tag = self.take(1)
        if tag == b"-":
            return value.tz_localize(None) if type(value) is not datetime.datetime else value
        if tag == b"+":
            zone = _fixed_zone(datetime.timedelta(*self.unpack(_DELTA)), self.text())
            if type(value) is datetime.datetime:
                return value.replace(tzinfo=zone)
            return value.tz_convert(zone)
        if tag == b"Z":
            import zoneinfo

            zone = zoneinfo.ZoneInfo(self.text())
            if type(value) is datetime.datetime:
                return value.replace(tzinfo=zone)
            return value.tz_convert(zone)
        if tag == b"z" and type(value) is not datetime.datetime:
            name = self.text()
            if not _zone_name_is_a_name(name):
                raise ValueError(f"a zone named as a file: {name!r}")
            return value.tz_convert(name)
        raise ValueError(f"unknown zone tag {tag!r}")


def decode_pickled(data):
    """The symbols of a set saved in format 1 (a list pickled with protocol 4), read opcode by
    opcode without pickle: only strings, bytes, numbers, booleans, None, tuples and the list.
    ValueError for anything else (format 1 also held dates through pickle's globals, which this
    does not call)."""
    reader = _Reader(data)
    stack, marks, memo = [], [], []
    while True:
        code = reader.take(1)
        if code == b"\x80":  # PROTO
            reader.take(1)
        elif code == b"\x95":  # FRAME
            reader.take(8)
        elif code == b".":  # STOP
            if len(stack) != 1 or marks or reader.at != len(data):
                raise ValueError("a pickle that is not one list")
            return stack[0]
        elif code in _PICKLED_VALUES:
            stack.append(_PICKLED_VALUES[code](reader))
        elif code == b"]":  # EMPTY_LIST
            stack.append([])
        elif code == b")":  # EMPTY_TUPLE
            stack.append(())
        elif code == b"(":  # MARK
            marks.append(len(stack))
        elif code in (b"\x85", b"\x86", b"\x87"):  # TUPLE1, TUPLE2, TUPLE3
            count = code[0] - 0x84
            if len(stack) < count:
                raise ValueError("a tuple of more items than the pickle has")
            items = tuple(stack[len(stack) - count :])
            del stack[len(stack) - count :]
            stack.append(items)
        elif code in (b"t", b"e"):  # TUPLE, APPENDS
            if not marks:
                raise ValueError("a pickle without its mark")
            start = marks.pop()
            items = stack[start:]
            del stack[start:]
            if code == b"t":
                stack.append(tuple(items))
            elif stack and type(stack[-1]) is list:
                stack[-1].extend(items)
            else:
                raise ValueError("items appended to what is not a list")
        elif code == b"a":  # APPEND
            if len(stack) < 2 or type(stack[-2]) is not list:
                raise ValueError("an item appended to what is not a list")
            stack[-2].append(stack.pop())
        elif code == b"\x94":  # MEMOIZE
            if not stack:
                raise ValueError("a pickle that memoizes nothing")
            memo.append(stack[-1])
        elif code in (b"h", b"j"):  # BINGET, LONG_BINGET
            at = reader.unpack(_U8 if code == b"h" else _U32)[0]
            if at >= len(memo):
                raise ValueError("a pickle that reads what it did not memoize")
            stack.append(memo[at])
        else:
            raise ValueError(f"a symbol that format 1 wrote through pickle's opcode {code!r}")


def _signed(data):
    return int.from_bytes(data, "little", signed=True)


def _pickled_int(size):
    return lambda reader: int.from_bytes(reader.take(size), "little", signed=size == 4)


_PICKLED_VALUES = {
    b"N": lambda reader: None,
    b"\x88": lambda reader: True,
    b"\x89": lambda reader: False,
    b"K": _pickled_int(1),  # BININT1, BININT2, BININT
    b"M": _pickled_int(2),
    b"J": _pickled_int(4),
    b"\x8a": lambda reader: _signed(reader.take(reader.unpack(_U8)[0])),  # LONG1, LONG4
    b"\x8b": lambda reader: _signed(reader.take(reader.unpack(_U32)[0])),
    b"G": lambda reader: struct.unpack(">d", reader.take(8))[0],  # BINFLOAT is big-endian
    b"\x8c": lambda reader: reader.take(reader.unpack(_U8)[0]).decode("utf-8", "surrogatepass"),
    b"X": lambda reader: reader.take(reader.unpack(_U32)[0]).decode("utf-8", "surrogatepass"),
    b"\x8d": lambda reader: reader.take(reader.unpack(_U64)[0]).decode("utf-8", "surrogatepass"),
    b"C": lambda reader: reader.take(reader.unpack(_U8)[0]),
    b"B": lambda reader: reader.take(reader.unpack(_U32)[0]),
    b"\x8e": lambda reader: reader.take(reader.unpack(_U64)[0]),
}
