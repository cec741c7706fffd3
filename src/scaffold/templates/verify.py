"""Minimal webhook signature verifier for the Tamborel platform (Standard Webhooks).

Use it from your server:   from verify import verify
Or try it by hand:         python3 verify.py <secret> <webhook-id> <webhook-timestamp> <webhook-signature> < body.json

Three pitfalls this avoids:
  1. The key is the Base64-DECODED bytes after the "whsec_" prefix, not the secret text itself.
  2. The signed content is id + "." + timestamp + "." + raw body, not the body alone.
  3. The signature header may hold several space-separated signatures while a secret is being
     rotated; any one of them verifying is enough.
"""
import base64
import binascii
import hashlib
import hmac
import sys
import time

SECRET_PREFIX = "whsec_"
SCHEME = "v1"
TOLERANCE_SECONDS = 300


def verify(secret, webhook_id, timestamp, signature_header, raw_body):
    # The age check bounds how long a captured request can be replayed. The sender retries
    # with a fresh timestamp, so a legitimate retry is never caught by it.
    try:
        ts = int(timestamp)
    except (TypeError, ValueError):
        return False
    if abs(int(time.time()) - ts) > TOLERANCE_SECONDS:
        return False

    encoded = secret[len(SECRET_PREFIX):] if secret.startswith(SECRET_PREFIX) else secret
    try:
        key = base64.b64decode(encoded, validate=True)
    except (binascii.Error, ValueError):
        return False
    if not key:
        return False

    signed = f"{webhook_id}.{timestamp}.".encode() + raw_body
    expected = hmac.new(key, signed, hashlib.sha256).digest()

    for part in (signature_header or "").split(" "):
        if not part:
            continue
        scheme, _, value = part.partition(",")
        if scheme != SCHEME or not value:
            continue
        try:
            given = base64.b64decode(value, validate=True)
        except (binascii.Error, ValueError):
            continue
        if hmac.compare_digest(given, expected):
            return True
    return False


if __name__ == "__main__":
    # The body must be the RAW bytes as received. Parsing the JSON and serialising it again
    # reorders keys and changes spacing, so the bytes that were signed and the bytes being
    # verified stop matching.
    args = (sys.argv[1:] + ["", "", "", ""])[:4]
    ok = verify(args[0], args[1], args[2], args[3], sys.stdin.buffer.read())
    sys.stdout.write("ok" if ok else "invalid")
