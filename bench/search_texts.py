#!/usr/bin/env python3
"""Texts for the title-search benchmark, and the check that a server answers what the scan finds.

  search_texts.py texts [--count 5000] [--seed 27] [--min 2] [--max 8]
      Parts of titles of random live books (a random start, 2 to 8 characters), one per line,
      the way readers type a part of a title they remember.
  search_texts.py split URL TEXTS BOUND
      The texts matching at most BOUND books (by the totals the server at URL answers) into
      TEXTS.narrow, the others into TEXTS.broad; prints how many of each, and how the totals
      spread.
  search_texts.py check URL TEXTS [--sample 200]
      For a sample of the texts: the server's first page of /book/app/list?title=... against
      the LIKE scan run directly (its total, and every row listed matching and live; all of them
      when the total fits the page). Prints "answers checked N, differing M" and the first
      differences; exit status 1 when any differs.

The database is read with the mariadb client from MYSQL_HOST, MYSQL_PORT, MYSQL_USER,
MYSQL_PASSWORD and MYSQL_DATABASE. Standard library only.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import urllib.parse
import urllib.request


def sql(query, *params):
    """Rows of a query (tab-separated text); parameters are passed as user variables."""
    sets = "".join("SET @p%d = UNHEX('%s');" % (i, p.encode().hex()) for i, p in enumerate(params))
    out = subprocess.run(
        ["mariadb", "--no-defaults", "-h", os.environ.get("MYSQL_HOST", "127.0.0.1"),
         "-P", os.environ.get("MYSQL_PORT", "13406"), "-u", os.environ.get("MYSQL_USER", "bench"),
         "-N", "-B", "--default-character-set=utf8mb4", os.environ.get("MYSQL_DATABASE", "bench"),
         "-e", "SET NAMES utf8mb4;" + sets + query],
        env=dict(os.environ, MYSQL_PWD=os.environ.get("MYSQL_PASSWORD", "benchpw")),
        capture_output=True, check=True)
    return [line.split("\t") for line in out.stdout.decode().splitlines()]


def texts(args):
    rng = random.Random(args.seed)
    titles = [r[0] for r in sql("SELECT title FROM books WHERE deleted_at IS NULL "
                                "ORDER BY RAND(%d) LIMIT %d" % (args.seed, args.count))]
    for title in titles:
        if len(title) < args.min:
            continue
        length = rng.randint(args.min, min(args.max, len(title)))
        start = rng.randint(0, len(title) - length)
        print(title[start:start + length])


def split(args):
    lines = [l for l in open(args.texts, encoding="utf-8").read().splitlines() if l]
    narrow, broad, spread = [], [], {}
    for text in lines:
        url = args.url + "/book/app/list?page=1&size=1&title=" + urllib.parse.quote(text)
        with urllib.request.urlopen(url, timeout=60) as res:
            total = (json.loads(res.read()).get("data") or {}).get("total", 0)
        (narrow if total <= args.bound else broad).append(text)
        bucket = next(b for b in (0, 10, 100, 1000, 10000, 100000, 10 ** 9) if total <= b)
        spread[bucket] = spread.get(bucket, 0) + 1
    for name, part in (("narrow", narrow), ("broad", broad)):
        with open(args.texts + "." + name, "w", encoding="utf-8") as out:
            out.write("".join(t + "\n" for t in part))
    print("%d texts match at most %d books, %d more; totals up to: %s" % (
        len(narrow), args.bound, len(broad),
        ", ".join("%s: %d" % ("{:,}".format(b) if b < 10 ** 9 else "more", n)
                  for b, n in sorted(spread.items()))))


def check(args):
    lines = [l for l in open(args.texts, encoding="utf-8").read().splitlines() if l]
    sample = random.Random(1).sample(lines, min(args.sample, len(lines)))
    checked = differing = 0
    like = "title LIKE CONCAT('%', CONVERT(@p0 USING utf8mb4) COLLATE utf8mb4_unicode_ci, '%')"
    for text in sample:
        url = args.url + "/book/app/list?page=1&size=20&title=" + urllib.parse.quote(text)
        with urllib.request.urlopen(url, timeout=30) as res:
            answer = json.loads(res.read())
        data = answer.get("data") or {}
        listed = [b["id"] for b in (data.get("list") or [])]
        total = int(sql("SELECT COUNT(*) FROM books WHERE deleted_at IS NULL AND " + like, text)[0][0])
        wrong = []
        if answer.get("code") != 0 or data.get("total") != total:
            wrong.append("total %s, the scan %d" % (data.get("total"), total))
        if listed:
            matching = {int(r[0]) for r in sql(
                "SELECT id FROM books WHERE deleted_at IS NULL AND id IN (%s) AND %s"
                % (",".join(map(str, listed)), like), text)}
            if matching != set(listed):
                wrong.append("listed rows that do not match: %s" % sorted(set(listed) - matching))
        if len(listed) != min(total, 20):
            wrong.append("%d rows listed of %d" % (len(listed), total))
        checked += 1
        if wrong:
            differing += 1
            if differing <= 5:
                print("differs: %r: %s" % (text, "; ".join(wrong)))
    print("answers checked %d, differing %d" % (checked, differing))
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    t = sub.add_parser("texts")
    t.add_argument("--count", type=int, default=5000)
    t.add_argument("--seed", type=int, default=27)
    t.add_argument("--min", type=int, default=2)
    t.add_argument("--max", type=int, default=8)
    p = sub.add_parser("split")
    p.add_argument("url")
    p.add_argument("texts")
    p.add_argument("bound", type=int)
    c = sub.add_parser("check")
    c.add_argument("url")
    c.add_argument("texts")
    c.add_argument("--sample", type=int, default=200)
    args = parser.parse_args()
    if args.command == "texts":
        texts(args)
        return 0
    if args.command == "split":
        split(args)
        return 0
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
