#!/usr/bin/python3
"""Reads a DBF file with another xBase library and prints its rows in a canonical text form.

Usage: peer_read.py dbfread|dbf FILE [ENCODING]

One line per row not deleted, fields separated by a TAB, each value written as:
empty for NULL, T/F for logicals, YYYY-MM-DD for dates, %.10g for numbers, text without
trailing blanks, and 'hex:' followed by the bytes for binary memo values.
"""
import datetime
import sys


def canon(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "T" if value else "F"
    if isinstance(value, (datetime.datetime, datetime.date)):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, (int, float)):
        return format(float(value), ".10g")
    if isinstance(value, (bytes, bytearray)):
        return "hex:" + bytes(value).hex()
    text = str(value).rstrip(" ")
    return text.replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def read_dbfread(path, encoding):
    import dbfread
    table = dbfread.DBF(path, encoding=encoding, char_decode_errors="strict",
                        ignore_missing_memofile=True)
    for record in table:
        yield [record[name] for name in table.field_names]


def read_dbf(path, encoding):
    import dbf
    table = dbf.Table(path, codepage=encoding) if encoding else dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        for record in table:
            if dbf.is_deleted(record):
                continue
            values = []
            for name in table.field_names:
                v = record[name]
                values.append(v)
            yield values
    finally:
        table.close()


def main():
    lib, path = sys.argv[1], sys.argv[2]
    encoding = sys.argv[3] if len(sys.argv) > 3 else None
    reader = read_dbfread if lib == "dbfread" else read_dbf
    out = sys.stdout
    for row in reader(path, encoding):
        out.write("\t".join(canon(v) for v in row) + "\n")


if __name__ == "__main__":
    main()
