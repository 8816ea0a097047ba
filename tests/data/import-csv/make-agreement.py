#!/usr/bin/env python3
# Writes agreement.json: 500 generated CSV files of the subset the import reader shares with
# Python's csv module (quoted cells with doubled quotes, separators and line breaks inside, CRLF or
# LF, "," or ";", an optional byte-order mark; no blanks at cell ends and no blank rows, which the
# reader drops on purpose), each with the rows Python's csv reads from it.
import csv, io, json, random

random.seed(78)
PIECES = ['a', 'b', 'Zoë', 'Łódź', 'ا', '漢', '"', ',', ';', '\n', '\r\n', ' ', 'x y', '12', '😀']

def cell():
    text = ''.join(random.choice(PIECES) for _ in range(random.randint(0, 6))).strip(' \t')
    return text

def file_case():
    separator = random.choice([',', ';'])
    width = random.randint(2 if separator == ',' else 1, 10)
    rows = []
    for _ in range(random.randint(1, 6)):
        row = [cell() for _ in range(width)]
        if not any(row):
            row[0] = 'v'
        rows.append(row)
    out = io.StringIO(newline='')
    terminator = random.choice(['\r\n', '\n'])
    # A ";" file quotes every cell, so no comma stands outside quotes on its first line.
    quoting = csv.QUOTE_ALL if separator == ';' or random.random() < 0.3 else csv.QUOTE_MINIMAL
    writer = csv.writer(out, delimiter=separator, lineterminator=terminator, quoting=quoting)
    writer.writerows(rows)
    text = out.getvalue()
    if random.random() < 0.3:
        text = text[: -len(terminator)]
    if random.random() < 0.3:
        text = '\ufeff' + text
    read = list(csv.reader(io.StringIO(text.lstrip('\ufeff'), newline=''), delimiter=separator))
    return {'text': text, 'separator': separator, 'rows': read}

json.dump([file_case() for _ in range(500)], open('agreement.json', 'w', encoding='utf-8'), ensure_ascii=False)
