// A receiver built on the `standardwebhooks` npm package (installed by
// scripts/install-test-tools.sh), so forwards are checked by a verifier written
// elsewhere. Answers 204 when a request verifies and 401 when it does not, and prints
// "verified <webhook-id>" or "rejected <webhook-id>: <why>" for each.
//   SECRET=whsec_... node standardwebhooks_receiver.js   (prints "port N" once listening)
"use strict";
const http = require("http");
const { Webhook } = require("standardwebhooks");

const wh = new Webhook(process.env.SECRET);
http
  .createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      try {
        wh.verify(body, req.headers);
        console.log("verified " + req.headers["webhook-id"]);
        res.writeHead(204);
      } catch (err) {
        console.log("rejected " + req.headers["webhook-id"] + ": " + err.message);
        res.writeHead(401);
      }
      res.end();
    });
  })
  .listen(0, "127.0.0.1", function () {
    console.log("port " + this.address().port);
  });
