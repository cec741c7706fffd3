// Minimal webhook signature verifier for the Tamborel platform (Standard Webhooks).
//
// Use it from your server:   const { verify } = require("./verify");
// Or try it by hand:         node verify.js <secret> <webhook-id> <webhook-timestamp> <webhook-signature> < body.json
//
// Three pitfalls this avoids:
//   1. The key is the Base64-DECODED bytes after the "whsec_" prefix, not the secret text itself.
//   2. The signed content is id + "." + timestamp + "." + raw body, not the body alone.
//   3. The signature header may hold several space-separated signatures while a secret is being
//      rotated; any one of them verifying is enough.
"use strict";

const crypto = require("crypto");

const SECRET_PREFIX = "whsec_";
const SCHEME = "v1";
const TOLERANCE_SECONDS = 300;

function verify(secret, id, timestamp, signatureHeader, rawBody) {
  // The age check bounds how long a captured request can be replayed. The sender retries with a
  // fresh timestamp, so a legitimate retry is never caught by it.
  const ts = Number(timestamp);
  if (!Number.isFinite(ts)) return false;
  const now = Math.floor(Date.now() / 1000);
  if (Math.abs(now - ts) > TOLERANCE_SECONDS) return false;

  const encoded = secret.startsWith(SECRET_PREFIX) ? secret.slice(SECRET_PREFIX.length) : secret;
  const key = Buffer.from(encoded, "base64");
  if (key.length === 0) return false;

  const expected = crypto
    .createHmac("sha256", key)
    .update(Buffer.concat([Buffer.from(`${id}.${timestamp}.`, "utf8"), Buffer.from(rawBody)]))
    .digest();

  for (const part of String(signatureHeader || "").split(" ")) {
    if (part === "") continue;
    const comma = part.indexOf(",");
    if (comma < 0) continue;
    const scheme = part.slice(0, comma);
    const value = part.slice(comma + 1);
    if (scheme !== SCHEME || value === "") continue;
    const given = Buffer.from(value, "base64");
    // timingSafeEqual refuses buffers of different lengths, so check that first.
    if (given.length === expected.length && crypto.timingSafeEqual(given, expected)) return true;
  }
  return false;
}

module.exports = { verify };

if (require.main === module) {
  // The body must be the RAW bytes as received. Parsing the JSON and serialising it again
  // reorders keys and changes spacing, so the bytes that were signed and the bytes being
  // verified stop matching.
  const [secret, id, timestamp, signature] = process.argv.slice(2);
  const chunks = [];
  process.stdin.on("data", (c) => chunks.push(c));
  process.stdin.on("end", () => {
    process.stdout.write(verify(secret || "", id || "", timestamp || "", signature || "", Buffer.concat(chunks)) ? "ok" : "invalid");
  });
}
