#!/usr/bin/env python3
"""Wall time of the commands that write one item per request, through a latency proxy,
side by side in one run with `curl --parallel --parallel-max 16` sending the same
requests:

  theme push       1,000 templates (the paged list, 1,000 PUTs, the builder document; the
                   list's pages follow their cursors one after the other, for curl too,
                   and the writes start once the list is read, as the push must)
  theme publish    1,000 templates (1,000 GETs and the document; then 1,000 POSTs and
                   the document's publish; curl runs the two phases one after the other,
                   as the publish must)
  products import  10,000 changed variants (list, 10,000 PATCHes)
  cancel           Ctrl-C during a push of 1,000 whose saves the store holds for 3 s:
                   the time from SIGINT to the end of the process, with 16 in flight

  bench/inflight.py --tb BIN --emu BIN --proxy latency_proxy.py [--delays 25,5] [--runs 3]
                    [--concurrency 16] [--only push,publish,import]

The proxy (a TCP proxy that holds every chunk DELAY ms each way) sits between the client
and the emulator; control calls go to the emulator directly. The emulator is reset to
its seed before every run, so each run sends the same requests with the same
preconditions. Prints one JSON line per run, then the medians. Python's standard
library, curl and the two binaries only.
"""
import argparse
import csv
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import uuid

TEMPLATES = 1000
PRODUCTS, VARIANTS = 100, 100
KEY = "bench-key"


def control(url, method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url + "/_emulator/" + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req, timeout=600))


def seed(path):
    line = '<p class="card"><a data-tb-attr:href="product.url" data-tb="product.title"></a></p>\n'
    templates = [{"name": f"section-{i:04}", "draft_markup": f'<section id="s{i}">\n' + line * 24 + "</section>\n",
                  "updated_at": f"2024-05-01T10:{i // 60 % 60:02}:{i % 60:02}.{i:04}Z"} for i in range(TEMPLATES)]
    products = [{"id": f"prod_{p:04}", "handle": f"p-{p}", "title": f"Product {p}", "status": "active",
                 "description": "", "variants": [{"id": f"var_{p:04}_{v:03}", "title": f"V{v}", "price_minor": 1000 + v,
                                                   "currency_code": "EUR"} for v in range(VARIANTS)]}
                for p in range(PRODUCTS)]
    with open(path, "w") as f:
        json.dump({"store": {"domain": "bench.tamborel.shop"}, "keys": [{"token": KEY, "name": "bench"}],
                   "templates": templates,
                   "online_store": {"schema_version": 1, "updated_at": "2024-05-03T16:40:12.318Z", "draft": {}},
                   "catalogue": {"products": products}}, f)
    return products


def products_csv(products, path):
    """Every variant's price changed: 10,000 variant PATCHes, no product change."""
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["product_id", "handle", "title", "status", "description", "variant_id", "variant_title", "sku",
                    "price_minor", "currency_code", "manage_inventory", "allow_backorder", "requires_shipping"])
        for p in products:
            for v in p["variants"]:
                w.writerow([p["id"], p["handle"], p["title"], p["status"], "", v["id"], v["title"], "",
                            v["price_minor"] + 1, "EUR", "", "", ""])


def list_pages(url, path):
    """The paths of every page of a list, following the cursors, as the tool reads them."""
    paths, next_path = [], path
    while True:
        paths.append(next_path)
        req = urllib.request.Request(url + next_path, headers={"Authorization": "Bearer " + KEY})
        page = json.load(urllib.request.urlopen(req)).get("page") or {}
        if not page.get("has_more"):
            return paths
        next_path = path + ("&" if "?" in path else "?") + "after=" + urllib.parse.quote(page["next_cursor"], safe="")


def curl_batch(path, requests):
    """A curl config of (method, path, body) requests, each with a fresh idempotency key."""
    lines = []
    for i, (method, rpath, body) in enumerate(requests):
        if i:
            lines.append("next")
        lines += [f'url = "{{BASE}}{rpath}"', f'request = "{method}"', f'header = "Authorization: Bearer {KEY}"',
                  'header = "Accept: application/json"', 'output = "/dev/null"', 'write-out = "%{http_code}\\n"']
        if method != "GET":
            lines.append(f'header = "Idempotency-Key: {uuid.uuid4().hex}"')
        if body is not None:
            lines += ['header = "Content-Type: application/json"',
                      'data-binary = ' + json.dumps(json.dumps(body, sort_keys=True, separators=(",", ":")))]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tb", required=True)
    ap.add_argument("--emu", required=True)
    ap.add_argument("--proxy", default=os.environ.get("LATENCY_PROXY", ""), required=not os.environ.get("LATENCY_PROXY"))
    ap.add_argument("--delays", default="25,5")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--concurrency", default="")
    ap.add_argument("--only", default="push,publish,import")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tamborel-inflight.")
    products = seed(os.path.join(work, "seed.json"))
    products_csv(products, os.path.join(work, "products.csv"))
    emu = subprocess.Popen([a.emu, "--port", "0", "--seed", os.path.join(work, "seed.json")], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    url = emu.stdout.readline().decode().strip()
    env = dict(os.environ, TAMBOREL_STORE="bench.tamborel.shop", TAMBOREL_TOKEN=KEY,
               HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home/.config"))
    if a.concurrency:
        env["TAMBOREL_CONCURRENCY"] = a.concurrency
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    pristine = os.path.join(work, "pristine")
    subprocess.run([a.tb, "theme", "pull", "--path", pristine], env=dict(env, TAMBOREL_API=url), check=True,
                   stdout=subprocess.DEVNULL)
    state = json.load(open(os.path.join(pristine, ".tamborel-state.json")))
    names = sorted(state["templates"])
    tdir = os.path.join(pristine, "templates")
    markup = {n: open(os.path.join(tdir, n + ".liquid"), encoding="utf-8").read() for n in names}
    store_version = state.get("online_store_updated_at")
    draft = json.load(open(os.path.join(pristine, "online-store.json")))
    tp = "/api/v1/storefront-templates/"
    batches = {
        "push": [(False, [("GET", p, None) for p in list_pages(url, "/api/v1/storefront-templates")]),
                 (True, [("PUT", tp + n, {"draft_markup": markup[n], "expected_updated_at": state["templates"][n]})
                    for n in names]
                 + [("PUT", "/api/v1/online-store/draft",
                     {"draft": draft, "expected_updated_at": store_version, "schema_version": 1})])],
        "publish": [(True, [("GET", tp + n, None) for n in names] + [("GET", "/api/v1/online-store", None)]),
                    (True, [("POST", tp + n + "/publish", {"expected_updated_at": state["templates"][n]})
                            for n in names]
                     + [("POST", "/api/v1/online-store/publish", {"expected_updated_at": store_version})])],
        "import": [(True, [("GET", "/api/v1/products?limit=100", None)]
                    + [("PATCH", f"/api/v1/products/{p['id']}/variants/{v['id']}",
                        {"price_minor": v["price_minor"] + 1}) for p in products for v in p["variants"]])],
    }
    kinds = a.only.split(",")
    results = []
    try:
        for delay in [float(d) for d in a.delays.split(",")]:
            proxy = subprocess.Popen([sys.executable, a.proxy, "--listen", "127.0.0.1:0", "--upstream",
                                      url.split("//")[1], "--delay-ms", str(delay)], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
            port = int(proxy.stdout.readline().split()[1])
            purl = f"http://127.0.0.1:{port}"
            penv = dict(env, TAMBOREL_API=purl)
            for r in range(a.runs):
                if "cancel" in kinds:
                    control(url, "POST", "reset")
                    d = os.path.join(work, "run")
                    shutil.rmtree(d, ignore_errors=True)
                    shutil.copytree(pristine, d)
                    for n in names:
                        control(url, "POST", "faults", {"method": "PUT", "path": tp + n, "responses": [{"delay_ms": 3000}]})
                    control(url, "DELETE", "requests")
                    p = subprocess.Popen([a.tb, "theme", "push", "--path", d], env=penv, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
                    while sum(q["method"] == "PUT" for q in control(url, "GET", "requests")["data"]) < 16:
                        time.sleep(0.02)
                    t0 = time.monotonic()
                    p.send_signal(signal.SIGINT)
                    p.wait()
                    row = {"delay_ms": delay, "kind": "cancel", "who": "tamborel", "run": r,
                           "wall_s": round(time.monotonic() - t0, 4), "ok": p.returncode == 1}
                    results.append(row)
                    print(json.dumps(row), flush=True)
                for kind in kinds:
                    if kind == "cancel":
                        continue
                    for who in ("tamborel", "curl"):
                        control(url, "POST", "reset")
                        d = os.path.join(work, "run")
                        shutil.rmtree(d, ignore_errors=True)
                        shutil.copytree(pristine, d)
                        if who == "tamborel":
                            cmds = [{"push": [a.tb, "theme", "push", "--path", d, "--json"],
                                     "publish": [a.tb, "theme", "publish", "--path", d, "--json"],
                                     "import": [a.tb, "products", "import", os.path.join(work, "products.csv"),
                                                "--json"]}[kind]]
                        else:
                            cmds = []
                            for i, (parallel, batch) in enumerate(batches[kind]):
                                cfg = os.path.join(work, f"{kind}-{i}.cfg")
                                curl_batch(cfg + ".tmpl", batch)
                                with open(cfg, "w") as f:
                                    f.write(open(cfg + ".tmpl").read().replace("{BASE}", purl))
                                # A paged list is read one page after another, over one connection.
                                par = ["--parallel", "--parallel-immediate", "--parallel-max", "16"] if parallel else []
                                cmds.append(["curl", "-s", *par, "-K", cfg])
                        control(url, "DELETE", "requests")
                        t0 = time.monotonic()
                        ok = True
                        err = ""
                        for cmd in cmds:
                            p = subprocess.run(cmd, env=penv, capture_output=True, text=True)
                            if p.returncode != 0 or (who == "curl" and any(c[0] != "2" for c in p.stdout.split())):
                                ok, err = False, p.stderr[-400:] + p.stdout[-200:]
                        wall = time.monotonic() - t0
                        reqs = len(control(url, "GET", "requests")["data"])
                        row = {"delay_ms": delay, "kind": kind, "who": who, "run": r, "wall_s": round(wall, 3),
                               "requests": reqs, "ok": ok}
                        if err:
                            row["err"] = err
                        results.append(row)
                        print(json.dumps(row), flush=True)
            proxy.terminate()
            proxy.wait()
    finally:
        emu.terminate()
        emu.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("\n| command | round trip | tamborel (s) | curl --parallel-max 16 (s) | ratio |")
    print("|---|---|---|---|---|")
    for delay in sorted({r["delay_ms"] for r in results}, reverse=True):
        cancels = [r["wall_s"] for r in results if r["delay_ms"] == delay and r["kind"] == "cancel"]
        if cancels:
            print(f"| Ctrl-C during theme push, SIGINT to exit | {2 * delay:.0f} ms |"
                  f" {statistics.median(cancels) * 1000:.1f} ms | | |")
        for kind in kinds:
            if kind == "cancel":
                continue
            med = {}
            for who in ("tamborel", "curl"):
                rows = [r["wall_s"] for r in results if r["delay_ms"] == delay and r["kind"] == kind and r["who"] == who]
                med[who] = statistics.median(rows)
            label = {"push": "theme push, 1,000 templates", "publish": "theme publish, 1,000 templates",
                     "import": "products import, 10,000 variants"}[kind]
            print(f"| {label} | {2 * delay:.0f} ms | {med['tamborel']:.2f} | {med['curl']:.2f} |"
                  f" {med['tamborel'] / med['curl']:.2f}x |")


if __name__ == "__main__":
    main()
