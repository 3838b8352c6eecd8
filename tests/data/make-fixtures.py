#!/usr/bin/python3
# Writes the fixtures of tests/data/ that come from Debian's own writers, so that each can be made
# again and its cells read off here. Run from the repository's folder:
#     tests/data/make-fixtures.py [NAME...]
# Needs python3-openpyxl, python3-xlsxwriter, python3-dbf, python3-olefile, LibreOffice
# (libreoffice-calc-nogui) and Gnumeric; the tests need none of them, only the files written.
#
# Files whose records are patched after the writer ran say so: each patch is one a real writer makes
# (a record id of an older BIFF, a string count past its record's end) on an otherwise sound file.
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import dbf
import olefile
import openpyxl
import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
EXCEL = os.path.join(HERE, 'excel')
DBASE = os.path.join(HERE, 'dbase')

HEADER = ['学业水平测试号', '姓名', '籍贯', '身份证号', '家庭住址', '联系电话', '中考成绩', '班级']


def libreoffice(src, ext, out):
    """Converts src with LibreOffice into out (an .xls or .xlsx)."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        subprocess.run(['soffice', '--headless', '--convert-to', ext, '--outdir', tmp, src], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.move(os.path.join(tmp, os.path.splitext(os.path.basename(src))[0] + '.' + ext), out)


def gnumeric(src, out):
    """Converts src with Gnumeric, which calculates the formulas it reads."""
    subprocess.run(['ssconvert', src, out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def codes():
    """Codes typed as numbers under number formats: the import takes the text each shows."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(HEADER)
    rows = [
        # 15 digits with a leading zero; an old 15-digit identity number as a literal and ten digits;
        # a telephone with its leading zero.
        [(12345678901234, '000000000000000'), '张三', '江苏无锡', (1200500011, '"34010"0000000000'), '无锡市',
         (5718877665, '00000000000'), 512.5, 1],
        # Two decimals shown: 18 characters, longer than a TestNumber.
        [(340101200500010, '0.00'), '李四', '安徽合肥', '340101200500010', '合肥市', '13800000000', 600, 1],
        # General shows 12 digits in exponent form: the digits are taken. A telephone in groups.
        [(320100000004, 'General'), '王五', '江苏南京', '320100200500004', '南京市', (13812345678, '000-0000-0000'),
         580, 2],
        # Thousands separators: 19 characters.
        [(340101200500008, '#,##0'), '赵六', '安徽合肥', '340101200500008', '合肥市', '13800000008', 590, 2],
        # 15 digits in General (exponent form) and under "0".
        [(340101200500011, 'General'), '钱七', '安徽合肥', (340101200500011, '0'), '合肥市', '13800000011', 610, 3],
    ]
    for r, row in enumerate(rows, start=2):
        for c, v in enumerate(row, start=1):
            cell = ws.cell(row=r, column=c)
            if isinstance(v, tuple):
                cell.value, cell.number_format = v
            else:
                cell.value = v
    xlsx = os.path.join(EXCEL, 'codes-openpyxl.xlsx')
    wb.save(xlsx)
    libreoffice(xlsx, 'xls', os.path.join(EXCEL, 'codes-lo.xls'))


def escapes():
    """Excel's _xHHHH_ escapes: xlsxwriter writes a carriage return as _x000D_ and a text that looks
    like an escape with its underscore escaped (_x005F_), in shared and in inline strings."""
    for name, options in (('escapes-xlsxwriter.xlsx', {}), ('escapes-inline-xlsxwriter.xlsx',
                                                            {'constant_memory': True})):
        wb = xlsxwriter.Workbook(os.path.join(EXCEL, name), options)
        ws = wb.add_worksheet()
        for c, h in enumerate(HEADER):
            ws.write_string(0, c, h)
        ws.write_string(1, 0, '320100000001')
        ws.write_string(1, 1, '张三\r')
        ws.write_string(1, 2, '江苏\r\n无锡')
        ws.write_string(1, 7, '1')
        ws.write_string(2, 0, '320100000002')
        ws.write_string(2, 1, '_x0031_')
        ws.write_string(2, 2, '_x005F_')
        ws.write_string(2, 7, '1')
        wb.close()


def formulas():
    """Formulas the writer never calculated: xlsxwriter stores 0, openpyxl nothing, both with the
    workbook flagged to be calculated when it is opened."""
    wb = xlsxwriter.Workbook(os.path.join(EXCEL, 'formulas-xlsxwriter.xlsx'))
    ws = wb.add_worksheet()
    for c, h in enumerate(HEADER):
        ws.write_string(0, c, h)
    ws.write_formula(1, 0, '="3201"&"00000002"')
    ws.write_string(1, 1, '张三')
    ws.write_number(1, 7, 1)
    ws.write_string(2, 0, '320100000003')
    ws.write_string(2, 1, '李四')
    ws.write_formula(2, 6, '=500+12.5')
    ws.write_number(2, 7, 1)
    # A result the writer was given: it stands.
    ws.write_formula(3, 0, '="3201"&"00000004"', None, '320100000004')
    ws.write_string(3, 1, '王五')
    ws.write_number(3, 7, 2)
    ws.write_string(4, 0, '320100000005')
    ws.write_string(4, 1, '赵六')
    ws.write_number(4, 7, 2)
    wb.close()

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(HEADER)
    ws.append(['="3201"&"00000002"', '张三', None, None, None, None, None, 1])
    ws.append(['320100000003', '李四', None, None, None, None, '=500+12.5', 1])
    ws.append(['320100000005', '赵六', None, None, None, None, None, 2])
    wb.save(os.path.join(EXCEL, 'formulas-openpyxl.xlsx'))


def dates():
    """openpyxl's ISO cells (t="d"): a date, a time of day alone, both. And the system's long date
    and long time ([$-F800], [$-F400]), in an .xlsx and in the .xls LibreOffice made of it."""
    wb = openpyxl.Workbook(iso_dates=True)
    ws = wb.active
    ws.append([datetime.date(2005, 1, 1), datetime.time(10, 10, 10), datetime.datetime(2005, 1, 1, 10, 10, 10)])
    wb.save(os.path.join(EXCEL, 'iso-dates-openpyxl.xlsx'))

    wb = openpyxl.Workbook()
    ws = wb.active
    ws['A1'] = datetime.date(2005, 1, 1)
    ws['A1'].number_format = '[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy'
    ws['B1'] = datetime.time(10, 10, 10)
    ws['B1'].number_format = '[$-F400]h:mm:ss\\ AM/PM'
    xlsx = os.path.join(EXCEL, 'longdate-openpyxl.xlsx')
    wb.save(xlsx)
    libreoffice(xlsx, 'xls', os.path.join(EXCEL, 'longdate-lo.xls'))


def records(stream):
    """(offset, type, length) of each BIFF record of a stream."""
    at = 0
    while at + 4 <= len(stream):
        rtype, length = struct.unpack_from('<HH', stream, at)
        yield at, rtype, length
        at += 4 + length


def patched_xls(src, out, patch):
    """A copy of an .xls whose Workbook stream patch(bytearray) changes in place (same size)."""
    shutil.copy(src, out)
    ole = olefile.OleFileIO(out, write_mode=True)
    stream = bytearray(ole.openstream('Workbook').read())
    patch(stream)
    ole.write_stream('Workbook', bytes(stream))
    ole.close()


def old_records():
    """FORMULA records under BIFF3's id 0x0206; a formula's STRING and a LABEL whose counts of
    characters run past their records' ends: Gnumeric's .xls, patched."""
    with tempfile.TemporaryDirectory() as tmp:
        xlsx = os.path.join(tmp, 'f.xlsx')
        wb = xlsxwriter.Workbook(xlsx)
        ws = wb.add_worksheet()
        for c, h in enumerate(HEADER):
            ws.write_string(0, c, h)
        ws.write_formula(1, 0, '="3201"&"00000001"', None, '320100000001')
        ws.write_string(1, 1, '张三')
        ws.write_formula(1, 6, '=500+12.5', None, 512.5)
        ws.write_string(1, 7, '1')
        wb.close()
        xls = os.path.join(tmp, 'f.xls')
        gnumeric(xlsx, xls)

        def formula_ids(s):
            n = 0
            for at, rtype, _ in list(records(s)):
                if rtype == 0x0006:
                    struct.pack_into('<H', s, at, 0x0206)
                    n += 1
            assert n == 2, n  # A2 and G2

        def string_past_end(s):
            done = set()
            for at, rtype, length in records(s):
                if rtype == 0x0207:
                    cch, = struct.unpack_from('<H', s, at + 4)
                    assert cch == 12 and length == 3 + cch
                    # The count a writer gives in bytes of UTF-16, twice the characters there are.
                    struct.pack_into('<H', s, at + 4, 2 * cch)
                    done.add('string')
                elif rtype == 0x00FD and struct.unpack_from('<HH', s, at + 4) == (1, 7):
                    # The class's shared string "1" as a LABEL of its own (the same ten bytes) whose
                    # count says two characters.
                    row, col, xf = struct.unpack_from('<HHH', s, at + 4)
                    struct.pack_into('<HHHHHHBB', s, at, 0x0204, 10, row, col, xf, 2, 0, ord('1'))
                    done.add('label')
            assert done == {'string', 'label'}, done

        patched_xls(xls, os.path.join(EXCEL, 'formula-0206-gnumeric.xls'), formula_ids)
        patched_xls(xls, os.path.join(EXCEL, 'string-past-end-gnumeric.xls'), string_past_end)


def dbase():
    """A dBase table of GBK field names whose code-page byte says Western (0x57): python-dbf's
    table in code page 936, its byte patched."""
    path = os.path.join(DBASE, 'gbk-names-ldid57.dbf')
    t = dbf.Table(path, '水平测试号 C(15); 姓名 C(20); 身份证号 C(18); 籍贯 C(20); 家庭住址 C(40); 联系电话 C(15); '
                  '中考成绩 N(6,1); 班级 N(3,0)', codepage='cp936', dbf_type='db3')
    t.open(dbf.READ_WRITE)
    t.append(('320100000001', '张三', '110101200001011234', '江苏无锡', '无锡市', '05108888888', 512.5, 1))
    t.append(('320100000002', '欧阳娜娜', '110101200001021234', '江苏南京', '南京市', '02588888888', 600, 2))
    t.close()
    with open(path, 'r+b') as f:
        f.seek(29)
        assert f.read(1) == b'\x4d'
        f.seek(29)
        f.write(b'\x57')


MAKERS = {f.__name__: f for f in (codes, escapes, formulas, dates, old_records, dbase)}

if __name__ == '__main__':
    for name in sys.argv[1:] or MAKERS:
        MAKERS[name]()
