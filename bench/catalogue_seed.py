#!/usr/bin/env python3
"""An emulator seed holding the catalogue of a products CSV and a metafields JSON Lines
file (as gen_catalogue.py writes them), with the key "bench-key". Stdlib only.

  catalogue_seed.py PRODUCTS.csv METAFIELDS.jsonl > seed.json
"""
import csv
import json
import sys


def tri(cell):
    return None if cell == "" else cell == "true"


def main(products_csv, metafields_jsonl):
    products, by_id = [], {}
    with open(products_csv, newline="", encoding="utf-8") as f:
        rows = csv.reader(f)
        header = next(rows)
        col = {name: i for i, name in enumerate(header)}
        for r in rows:
            pid = r[col["product_id"]]
            p = by_id.get(pid)
            if p is None:
                p = {"id": pid, "handle": r[col["handle"]], "title": r[col["title"]], "status": r[col["status"]],
                     "description": r[col["description"]], "variants": []}
                by_id[pid] = p
                products.append(p)
            v = {"id": r[col["variant_id"]], "title": r[col["variant_title"]],
                 "price_minor": int(r[col["price_minor"]]), "currency_code": r[col["currency_code"]]}
            if r[col["sku"]]:
                v["sku"] = r[col["sku"]]
            for name in ("manage_inventory", "allow_backorder", "requires_shipping"):
                if tri(r[col[name]]) is not None:
                    v[name] = tri(r[col[name]])
            p["variants"].append(v)
    metafields = []
    with open(metafields_jsonl, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                metafields.append(json.loads(line))
    seed = {"store": {"domain": "bench.tamborel.shop"}, "keys": [{"token": "bench-key"}],
            "catalogue": {"products": products, "metafields": metafields}}
    json.dump(seed, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
