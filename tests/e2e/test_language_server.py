"""language-server as an editor runs it: the real binary over real pipes, framed JSON-RPC
transcripts, with the store's binding contract from the emulator and without one, and
the ways a broken client can end it."""
import json
import os
import select
import subprocess
import shutil
import time
import unittest

from harness import BIN
from seeded import EmulatorTest

CONTRACT = {
    "objects": {
        "product": {"properties": {
            "title": {"type": "string"},
            "price": {"type": "integer", "money": True},
            "variants": {"type": "list", "object": "variant", "list": True},
        }},
        "variant": {"properties": {"sku": {"type": "string"}, "price": {"type": "integer", "money": True}}},
        "shop": {"properties": {"name": {"type": "string"}}},
    },
    "kinds": {"product": ["shop", "product"]},
    "loop_vars": {"product.variants": "variant"},
    "filters": ["money"],
}
SEED = {"store": {"domain": "lsp-tests.tamborel.shop"},
        "keys": [{"token": "lsp-key", "name": "lsp tests"}],
        "commerce_schema": CONTRACT}

URI = "file:///theme/templates/product.liquid"


def frame(message):
    body = message if isinstance(message, bytes) else json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Session:
    """One running server; each message is sent as soon as it is written and each
    answer is read as it arrives, as an editor does."""

    def __init__(self, world):
        self.proc = subprocess.Popen([BIN, "language-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=world.env, cwd=world.cwd)
        self.buf = b""

    def send(self, message):
        self.proc.stdin.write(frame(message))
        self.proc.stdin.flush()

    def _more(self, deadline):
        left = deadline - time.monotonic()
        ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
        if not ready:
            raise AssertionError("no message from the server within 20 s; got %r" % self.buf)
        chunk = os.read(self.proc.stdout.fileno(), 65536)
        if not chunk:
            raise AssertionError("the server closed its output; got %r" % self.buf)
        self.buf += chunk

    def receive(self):
        deadline = time.monotonic() + 20
        while b"\r\n\r\n" not in self.buf:
            self._more(deadline)
        head, rest = self.buf.split(b"\r\n\r\n", 1)
        assert head.startswith(b"Content-Length: "), head
        n = int(head[len(b"Content-Length: "):])
        while len(rest) < n:
            self.buf = head + b"\r\n\r\n" + rest
            self._more(deadline)
            head, rest = self.buf.split(b"\r\n\r\n", 1)
        self.buf = rest[n:]
        return json.loads(rest[:n])

    def finish(self, data=b""):
        """Sends the last bytes, closes the input and returns (exit code, rest of the
        output, standard error)."""
        out, err = self.proc.communicate(data, timeout=20)
        return self.proc.returncode, self.buf + out, err.decode()


def request(id_, method, params=None):
    m = {"jsonrpc": "2.0", "id": id_, "method": method}
    if params is not None:
        m["params"] = params
    return m


def notification(method, params=None):
    m = {"jsonrpc": "2.0", "method": method}
    if params is not None:
        m["params"] = params
    return m


def at(id_, method, line, character, uri=URI):
    return request(id_, method, {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}})


def open_doc(text, uri=URI):
    return notification("textDocument/didOpen",
                        {"textDocument": {"uri": uri, "languageId": "html", "version": 1, "text": text}})


def codes(published):
    return [(d["code"], d["severity"], d["range"]["start"]["line"]) for d in published["params"]["diagnostics"]]


class WithContractTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key="lsp-key")

    def test_a_whole_editing_session(self):
        s = Session(self.w)
        s.send(request(1, "initialize", {"processId": None, "capabilities": {}}))
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "id": 1, "result": {
            "capabilities": {"completionProvider": {"triggerCharacters": [".", "\"", "="]},
                             "hoverProvider": True, "textDocumentSync": 1},
            "serverInfo": {"name": "tamborel", "version": "1"}}})
        s.send(notification("initialized", {}))

        s.send(open_doc('<h1 data-tb="product.titel"></h1>\n<b data-tb="product.price"></b>\n'))
        published = s.receive()
        self.assertEqual(published["method"], "textDocument/publishDiagnostics")
        self.assertEqual(published["params"]["uri"], URI)
        # the text rule's warning first, then the contract's errors, each in line order
        self.assertEqual(codes(published), [("money-without-filter", 2, 1), ("unknown-path", 1, 0),
                                            ("money-without-filter", 1, 1)])
        self.assertEqual(published["params"]["diagnostics"][1], {
            "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 33}},
            "severity": 1, "source": "tamborel", "code": "unknown-path",
            "message": "\"product.titel\" is not in the contract, so it renders empty with no error\n\n"
                       "did you mean product.title?"})

        # Typing: a path that ends in "." is not reported; completion offers the parent's properties.
        text = '😀 <p data-tb="product.variants.">\n'
        s.send(notification("textDocument/didChange", {"textDocument": {"uri": URI, "version": 2},
                                                       "contentChanges": [{"text": text}]}))
        self.assertEqual(codes(s.receive()), [])
        s.send(at(2, "textDocument/completion", 0, 32))  # after the last "." (the emoji is two units)
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "id": 2, "result": [
            {"label": "price", "kind": 10, "detail": "amount in minor units, completed with the money filter",
             "insertText": "price | money"},
            {"label": "sku", "kind": 10, "detail": "variant.sku"}]})
        s.send(at(3, "textDocument/completion", 0, 15))  # right after the opening quote
        self.assertEqual([i["label"] for i in s.receive()["result"]], ["product", "shop", "variant"])

        s.send(notification("textDocument/didChange", {"textDocument": {"uri": URI},
                                                       "contentChanges": [{"text": '<b data-tb="product.price | money">'}]}))
        self.assertEqual(codes(s.receive()), [])
        s.send(at("h", "textDocument/hover", 0, 14))
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "id": "h", "result": {"contents": {
            "kind": "markdown",
            "value": "`product.price`\n\nAn amount in **minor units**: 1999 means 19.99. Render it through `| money`."}}})

        s.send(notification("textDocument/didClose", {"textDocument": {"uri": URI}}))
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                                       "params": {"diagnostics": [], "uri": URI}})
        s.send(at(4, "textDocument/hover", 0, 14))
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "id": 4, "result": None})
        s.send(request(5, "shutdown"))
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "id": 5})
        s.send(notification("exit"))
        s.send(request(6, "initialize"))  # exit does not stop it; the end of the input does
        self.assertEqual(s.receive()["id"], 6)
        code, rest, err = s.finish()
        self.assertEqual((code, rest, err), (0, b"", ""))
        self.assertEqual([(e["method"], e["path"]) for e in self.emu.requests()],
                         [("GET", "/api/v1/commerce-schema")])

    def test_a_refused_contract_leaves_the_text_rules(self):
        self.w.env["TAMBOREL_TOKEN"] = "not-a-key"
        s = Session(self.w)
        s.send(open_doc('<b data-tb="product.price"></b>'))
        self.assertEqual(codes(s.receive()), [("money-without-filter", 2, 0)])
        s.send(at(1, "textDocument/completion", 0, 12))
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "id": 1, "result": None})
        self.assertEqual(s.finish(), (0, b"", ""))


class WithoutContractTest(EmulatorTest):
    """No store and no key: the server starts, lints the text and offers nothing else."""

    def test_text_rules_only(self):
        s = Session(self.w)
        s.send(request(1, "initialize"))
        self.assertEqual(s.receive()["id"], 1)
        s.send(open_doc('<b data-tb="product.price"></b>\n<p data-tb-attr:Hidden="shop.closed">'))
        self.assertEqual(codes(s.receive()), [("money-without-filter", 2, 0), ("boolean-attribute", 1, 1)])
        s.send(at(2, "textDocument/completion", 0, 12))
        s.send(at(3, "textDocument/hover", 0, 14))
        self.assertEqual([s.receive(), s.receive()], [{"jsonrpc": "2.0", "id": 2, "result": None},
                                                      {"jsonrpc": "2.0", "id": 3, "result": None}])
        self.assertEqual(s.finish(), (0, b"", ""))
        self.assertEqual(self.emu.requests(), [])

    def test_bad_messages_are_answered_and_the_server_goes_on(self):
        s = Session(self.w)
        s.send(b"{not json")
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "error": {"code": -32700, "message": "malformed json"}})
        s.send(request(7, "textDocument/definition", {}))
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "id": 7, "error": {
            "code": -32601, "message": "unsupported method textDocument/definition"}})
        s.send(notification("textDocument/definition", {}))  # no id: no answer
        # A message written a few bytes at a time still arrives whole.
        for i in range(0, len(frame(request(8, "shutdown"))), 3):
            s.proc.stdin.write(frame(request(8, "shutdown"))[i:i + 3])
            s.proc.stdin.flush()
            time.sleep(0.002)
        self.assertEqual(s.receive(), {"jsonrpc": "2.0", "id": 8})
        self.assertEqual(s.finish(), (0, b"", ""))

    def test_framing_errors_end_the_server(self):
        before = frame(request(1, "shutdown"))
        for data, err in [
            (b"Content-Type: x\r\n\r\n{}", "tamborel: message has no Content-Length header\n"),
            (b"Content-Length: -4\r\n\r\n{}", "tamborel: message has no Content-Length header\n"),
            (b"Content-Length: ten\r\n\r\n",
             'tamborel: bad Content-Length: strconv.Atoi: parsing "ten": invalid syntax\n'),
            (b"Content-Length: 100\r\n\r\n{}", "tamborel: short message body: unexpected EOF\n"),
            (b"Content-Length: 68719476736\r\n\r\n{}",
             "tamborel: message of 68719476736 bytes is over the 64 MiB limit\n"),
        ]:
            with self.subTest(data=data):
                s = Session(self.w)
                code, out, stderr = s.finish(before + data)
                self.assertEqual((code, stderr), (1, err))
                self.assertEqual(out, frame(b'{"jsonrpc":"2.0","id":1}'))

    def test_the_end_of_the_input_inside_headers_is_a_clean_end(self):
        for data in [b"", b"Content-Length: 2\r\n", b"Content-Len"]:
            with self.subTest(data=data):
                self.assertEqual(Session(self.w).finish(data), (0, b"", ""))

    def test_help(self):
        r = self.w.run("language-server", "--help")
        self.assertRun(r, 0, err="")
        self.assertTrue(r.out.startswith(
            "Speaks the Language Server Protocol over stdin and stdout, so an editor can complete binding paths, "
            "underline ones that do not exist, and explain what a property holds.\n\n"
            "THIS IS NOT RUN BY HAND."), r.out)
        r = self.w.run("language-server", "extra")
        self.assertRun(r, 1, out="", err='tamborel: unknown command "extra" for "tamborel language-server"\n')


NVIM_SCRIPT = r"""
local out = {}
local function say(s) table.insert(out, (s:gsub("\n", "|"))) end
vim.cmd("edit " .. os.getenv("TB_DOC"))
local buf = vim.api.nvim_get_current_buf()
local id = vim.lsp.start_client({ name = "tamborel", cmd = { os.getenv("TB_BIN"), "language-server" },
                                   root_dir = vim.fn.getcwd() })
vim.lsp.buf_attach_client(buf, id)
vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
local diags = vim.diagnostic.get(buf)
table.sort(diags, function(a, b) return a.lnum < b.lnum or (a.lnum == b.lnum and a.severity < b.severity) end)
for _, d in ipairs(diags) do say(string.format("diagnostic %d %d %s", d.lnum, d.severity, d.code or "")) end
local client = vim.lsp.get_client_by_id(id)
local pos = { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = 2, character = 29 } }
local r = client.request_sync("textDocument/completion", pos, 10000, buf)
for _, item in ipairs((r and r.result) or {}) do say("completion " .. item.label .. " " .. (item.insertText or "")) end
pos.position = { line = 1, character = 15 }
r = client.request_sync("textDocument/hover", pos, 10000, buf)
if r and r.result then say("hover " .. r.result.contents.value) end
vim.fn.writefile(out, os.getenv("TB_OUT"))
vim.cmd("qa!")
"""


@unittest.skipUnless(shutil.which("nvim"), "Neovim is not installed")
class NeovimTest(EmulatorTest):
    """Neovim's own LSP client, headless, starts the server and shows what it sends."""
    SEED = SEED

    def test_diagnostics_completion_and_hover_reach_the_editor(self):
        self.w.point_at(self.emu, key="lsp-key")
        doc = self.w.write("templates/product.html", '<h1 data-tb="product.titel"></h1>\n'
                           '<b data-tb="product.price"></b>\n<i data-tb="product.variants."></i>\n')
        script = self.w.write("demo.lua", NVIM_SCRIPT)
        out = self.w.path("result.txt")
        env = dict(self.w.env, TB_BIN=BIN, TB_DOC=doc, TB_OUT=out)
        subprocess.run(["nvim", "--headless", "--clean", "-u", script], env=env, cwd=self.w.cwd, timeout=60,
                       stdin=subprocess.DEVNULL, capture_output=True)
        with open(out) as f:
            self.assertEqual(f.read().split("\n"), [
                "diagnostic 0 1 unknown-path",
                "diagnostic 1 1 money-without-filter",
                "diagnostic 1 2 money-without-filter",
                "completion price price | money",
                "completion sku ",
                "hover `product.price`||An amount in **minor units**: 1999 means 19.99. Render it through `| money`.",
                "",
            ])
