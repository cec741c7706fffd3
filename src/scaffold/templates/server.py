"""Minimal webhook receiver for the Tamborel platform.

Run it:   TAMBOREL_WEBHOOK_SECRET=whsec_... PORT=3000 python3 server.py
Then:     tamborel webhook listen --forward-to http://localhost:3000/webhooks --secret whsec_...
"""
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from verify import verify

SECRET = os.environ.get("TAMBOREL_WEBHOOK_SECRET")
PORT = int(os.environ.get("PORT", "3000"))

# Failing at boot beats rejecting every delivery for a reason nobody can see.
if not SECRET:
    print("TAMBOREL_WEBHOOK_SECRET is not set", file=sys.stderr)
    sys.exit(1)

# Deliveries are AT LEAST ONCE: a receiver that commits its work and then times out is
# retried, so one webhook id can arrive more than once. This set forgets everything on
# restart, which is exactly when retries arrive: replace it with a real store.
handled = set()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)  # the raw bytes: never re-serialise before verifying
        webhook_id = self.headers.get("webhook-id", "")
        ok = verify(SECRET, webhook_id, self.headers.get("webhook-timestamp", ""),
                    self.headers.get("webhook-signature", ""), body)
        if not ok:
            # 401, not 400: the sender retries 5xx and gives up on 4xx, and a bad signature
            # will not become good on a retry.
            self.send_response(401)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        # ACKNOWLEDGE FIRST, WORK AFTER. The sender allows 5 seconds; slow work inside the
        # handler is retried as a failure while it is still running, which is how one order
        # becomes four.
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self.wfile.flush()

        if webhook_id in handled:
            return
        handled.add(webhook_id)
        try:
            event = json.loads(body.decode("utf-8"))
        except ValueError as err:
            print("could not parse the body of", webhook_id, err, file=sys.stderr, flush=True)
            return
        # Your own work goes here.
        print("received", self.headers.get("webhook-event-type", ""), json.dumps(event), flush=True)

    def log_message(self, format, *args):
        pass  # keep the output to the events themselves


if __name__ == "__main__":
    # One thread per connection, so a sender that keeps its connection open holds up nobody.
    ThreadingHTTPServer(("", PORT), Handler).serve_forever()
