#!/usr/bin/env python3
"""Writes .xlsx memory bombs into DIR: small files whose parts inflate to hundreds of megabytes of
nesting or of empty shared strings. Run by hand with `sheet_dump` under `/usr/bin/time -v` to see
the time and peak memory of the refusal (or of the read). Usage: xlsx_bombs.py DIR"""
import os
import sys
import zipfile

NS = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
RT = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'


def rels(body):
    return '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + body + \
        '</Relationships>'


def rel(i, t, target):
    return f'<Relationship Id="{i}" Type="{RT}{t}" Target="{target}"/>'


def write(path, workbook=None, sst_head='', sst_piece='', sst_count=0, sheet_cells='<c t="s"><v>0</v></c>'):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr('_rels/.rels', rels(rel('rId1', 'officeDocument', 'xl/workbook.xml')))
        z.writestr('xl/_rels/workbook.xml.rels',
                   rels(rel('rId1', 'worksheet', 'worksheets/sheet1.xml') + rel('rId3', 'sharedStrings',
                                                                                 'sharedStrings.xml')))
        z.writestr('xl/workbook.xml', workbook or
                   f'<workbook {NS}><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr('xl/worksheets/sheet1.xml',
                   f'<worksheet {NS}><sheetData><row r="1">{sheet_cells}</row></sheetData></worksheet>')
        with z.open('xl/sharedStrings.xml', 'w', force_zip64=True) as f:
            f.write(f'<sst {NS}>{sst_head}'.encode())
            chunk = (sst_piece * 1000000).encode()
            for _ in range(sst_count // 1000000):
                f.write(chunk)
            f.write(b'<si><t>last</t></si></sst>')


def nested(path, n, closed):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr('_rels/.rels', rels(rel('rId1', 'officeDocument', 'xl/workbook.xml')))
        with z.open('xl/workbook.xml', 'w', force_zip64=True) as f:
            f.write(f'<workbook {NS}>'.encode())
            chunk = b'<a>' * 1000000
            for _ in range(n // 1000000):
                f.write(chunk)
            if closed:
                chunk = b'</a>' * 1000000
                for _ in range(n // 1000000):
                    f.write(chunk)
            f.write(b'</workbook>' if closed else b'')


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    nested(os.path.join(out, 'nested-30M.xlsx'), 30000000, True)
    nested(os.path.join(out, 'unclosed-600M.xlsx'), 600000000, False)
    write(os.path.join(out, 'empty-si-100M.xlsx'), sst_piece='<si/>', sst_count=100000000)
    write(os.path.join(out, 'empty-si-400M.xlsx'), sst_piece='<si/>', sst_count=400000000)
    # The sheet uses the string after a hundred million empty ones: read through, keeping one.
    write(os.path.join(out, 'empty-si-100M-last-used.xlsx'), sst_piece='<si/>', sst_count=100000000,
          sheet_cells='<c t="s"><v>100000000</v></c>')


if __name__ == '__main__':
    main()
