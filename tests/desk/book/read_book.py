#!/usr/bin/python3
"""Reads a workbook (or a CSV export of one) with another program's library and prints its
cells in a canonical text form, for the writer tests to compare with the book they wrote.

Usage: read_book.py xlrd|openpyxl|csv FILE

One line per non-empty cell of the first sheet: row and column counted from 1, the kind
("n" for a number, "s" for a text, "?" where a CSV cannot tell), and the value, separated by
TABs. Numbers are written as whole numbers when they are whole, texts with TAB, CR and LF
escaped. Cells are in row order, left to right.
"""
import csv
import sys


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def number(v):
    return str(int(v)) if float(v).is_integer() else repr(float(v))


def read_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    print("#sheet\t" + esc(sheet.name))
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_NUMBER:
                print(f"{r + 1}\t{c + 1}\tn\t{number(cell.value)}")
            elif cell.ctype == xlrd.XL_CELL_TEXT and cell.value != "":
                print(f"{r + 1}\t{c + 1}\ts\t{esc(cell.value)}")
            elif cell.ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK, xlrd.XL_CELL_TEXT):
                print(f"{r + 1}\t{c + 1}\t?\t{esc(str(cell.value))}")


def read_openpyxl(path):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.worksheets[0]
    print("#sheet\t" + esc(sheet.title))
    for r, row in enumerate(sheet.iter_rows(values_only=True), start=1):
        for c, value in enumerate(row, start=1):
            if value is None or value == "":
                continue
            if isinstance(value, bool):
                print(f"{r}\t{c}\t?\t{value}")
            elif isinstance(value, (int, float)):
                print(f"{r}\t{c}\tn\t{number(value)}")
            else:
                print(f"{r}\t{c}\ts\t{esc(str(value))}")


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        for r, row in enumerate(csv.reader(f), start=1):
            for c, value in enumerate(row, start=1):
                if value != "":
                    print(f"{r}\t{c}\t?\t{esc(value)}")


if __name__ == "__main__":
    {"xlrd": read_xlrd, "openpyxl": read_openpyxl, "csv": read_csv}[sys.argv[1]](sys.argv[2])
