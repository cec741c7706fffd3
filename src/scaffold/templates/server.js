// Minimal webhook receiver for the Tamborel platform.
//
// Run it:   TAMBOREL_WEBHOOK_SECRET=whsec_... PORT=3000 node server.js
// Then:     tamborel webhook listen --forward-to http://localhost:3000/webhooks --secret whsec_...
"use strict";

const http = require("http");
const { verify } = require("./verify");

const secret = process.env.TAMBOREL_WEBHOOK_SECRET;
const port = Number(process.env.PORT || 3000);

// Failing at boot beats rejecting every delivery for a reason nobody can see.
if (!secret) {
  console.error("TAMBOREL_WEBHOOK_SECRET is not set");
  process.exit(1);
}

// Deliveries are AT LEAST ONCE: a receiver that commits its work and then times out is retried,
// so one webhook id can arrive more than once. This set forgets everything on restart, which is
// exactly when retries arrive: replace it with a real store (a table with a unique key).
const handled = new Set();

const server = http.createServer((req, res) => {
  if (req.method !== "POST") {
    res.writeHead(405);
    res.end();
    return;
  }
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const body = Buffer.concat(chunks); // the raw bytes: never re-serialise before verifying
    const id = req.headers["webhook-id"] || "";
    const ok = verify(secret, id, req.headers["webhook-timestamp"] || "", req.headers["webhook-signature"] || "", body);
    if (!ok) {
      // 401, not 400: the sender retries 5xx and gives up on 4xx, and a bad signature will not
      // become good on a retry.
      res.writeHead(401);
      res.end();
      return;
    }
    // ACKNOWLEDGE FIRST, WORK AFTER. The sender allows 5 seconds; slow work inside the handler is
    // retried as a failure while it is still running, which is how one order becomes four.
    res.writeHead(200);
    res.end();

    if (handled.has(id)) return;
    handled.add(id);
    let event;
    try {
      event = JSON.parse(body.toString("utf8"));
    } catch (err) {
      console.error("could not parse the body of", id, err.message);
      return;
    }
    // Your own work goes here.
    console.log("received", req.headers["webhook-event-type"], JSON.stringify(event));
  });
});

server.listen(port, () => {
  console.log("listening on " + port);
});
