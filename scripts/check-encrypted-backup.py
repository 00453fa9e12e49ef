#!/usr/bin/env python3
"""Decrypts an encrypted iOS backup on its own (outside the build and the tests) and compares each
file with a plain twin, to check the test generator and the reader against a second reading of the
format. Needs Python's `cryptography` package (Debian: python3-cryptography).

Usage: check-encrypted-backup.py ENCRYPTED PLAIN [PASSWORD]

Reads Manifest.plist's key bag (tags with big-endian lengths), derives the key-encryption key
(PBKDF2-HMAC-SHA256 with DPSL/DPIC first where the bag has them, then PBKDF2-HMAC-SHA1 with
SALT/ITER), unwraps the class keys (RFC 3394), then takes the file list: Manifest.db (decrypted
with ManifestKey where Manifest.plist has one, else as it is) or Manifest.mbdb (with Manifest.mbdx
in iOS 4), and decrypts every file (AES-256-CBC, zero IV, PKCS#7) to compare it with the plain
twin's file of the same name. Ends with status 0 when every file matches.
"""

import hashlib
import os
import plistlib
import sqlite3
import struct
import sys
import tempfile

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.keywrap import InvalidUnwrap, aes_key_unwrap


def tags(data):
    at = 0
    while at + 8 <= len(data):
        tag = data[at:at + 4].decode("ascii")
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        yield tag, data[at + 8:at + 8 + length]
        at += 8 + length


def class_keys(bag, password):
    header, classes, current = {}, {}, None
    for tag, value in tags(bag):
        if tag == "UUID" and "UUID" in header:
            current = {}
            classes[len(classes)] = current
        elif current is not None:
            current[tag] = value
        else:
            header[tag] = value
    secret = password.encode()
    if "DPSL" in header:
        secret = hashlib.pbkdf2_hmac("sha256", secret, header["DPSL"], struct.unpack(">I", header["DPIC"])[0], 32)
    kek = hashlib.pbkdf2_hmac("sha1", secret, header["SALT"], struct.unpack(">I", header["ITER"])[0], 32)
    keys = {}
    for entry in classes.values():
        if struct.unpack(">I", entry["WRAP"])[0] & 2:
            keys[struct.unpack(">I", entry["CLAS"])[0]] = aes_key_unwrap(kek, entry["WPKY"])
    return header, keys


def unwrap(keys, stored):
    return aes_key_unwrap(keys[struct.unpack("<I", stored[:4])[0]], stored[4:])


def decrypt(key, data, unpad=True):
    plain = Cipher(algorithms.AES(key), modes.CBC(b"\0" * 16)).decryptor().update(data)
    if not unpad:
        return plain
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(plain) + unpadder.finalize()


def manifest_db_entries(folder, manifest, keys):
    path = os.path.join(folder, "Manifest.db")
    with open(path, "rb") as f:
        data = f.read()
    if "ManifestKey" in manifest:
        data = decrypt(unwrap(keys, manifest["ManifestKey"]), data, unpad=False)
    with tempfile.NamedTemporaryFile(suffix=".db") as copy:
        copy.write(data)
        copy.flush()
        db = sqlite3.connect(copy.name)
        for file_id, blob in db.execute("SELECT fileID, file FROM Files"):
            archive = plistlib.loads(blob)
            objects = archive["$objects"]
            root = objects[archive["$top"]["root"].data]
            key = root.get("EncryptionKey")
            if key is None:
                continue
            key = objects[key.data]["NS.data"] if isinstance(key, plistlib.UID) else key
            yield file_id, key, root["Size"]
        db.close()


def mbdb_entries(folder):
    with open(os.path.join(folder, "Manifest.mbdb"), "rb") as f:
        data = f.read()
    assert data[:6] == b"mbdb\x05\x00", "no mbdb header"
    at = 6
    records = {}

    def string():
        nonlocal at
        length = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
        if length == 0xFFFF:
            return None
        value = data[at:at + length]
        at += length
        return value

    while at < len(data):
        start = at - 6
        domain, path, _target, _hash, key = string(), string(), string(), string(), string()
        mode, _inode, _uid, _gid, _m, _a, _c, size, protection, properties = struct.unpack(">HQIIIIIQBB", data[at:at + 40])
        at += 40
        for _ in range(properties):
            string(), string()
        name = hashlib.sha1(domain + b"-" + path).hexdigest()
        records[start] = (name, key, size, protection, mode)
    index = os.path.join(folder, "Manifest.mbdx")
    if os.path.exists(index):
        with open(index, "rb") as f:
            mbdx = f.read()
        assert mbdx[:6] == b"mbdx\x02\x00", "no mbdx header"
        count = struct.unpack(">I", mbdx[6:10])[0]
        for i in range(count):
            entry = mbdx[10 + 26 * i:10 + 26 * (i + 1)]
            name, offset = entry[:20].hex(), struct.unpack(">I", entry[20:24])[0]
            assert records[offset][0] == name, "the index names another record"
            assert struct.unpack(">H", entry[24:26])[0] == records[offset][4], "the index gives another mode"
    for name, key, size, protection, mode in records.values():
        if key is None or (mode & 0xF000) != 0x8000:
            continue
        assert struct.unpack("<I", key[:4])[0] == protection, "the key's class is not the record's"
        yield name, key, size


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    encrypted, plain = sys.argv[1], sys.argv[2]
    password = sys.argv[3] if len(sys.argv) == 4 else "Tr0ub4dor&3"
    with open(os.path.join(encrypted, "Manifest.plist"), "rb") as f:
        manifest = plistlib.load(f)
    try:
        header, keys = class_keys(manifest["BackupKeyBag"], password)
    except InvalidUnwrap:
        print("wrong password")
        return 1
    print("key bag version %d, %s" % (struct.unpack(">I", header["VERS"])[0],
                                      "SHA-256 then SHA-1" if "DPSL" in header else "SHA-1 alone"))
    if os.path.exists(os.path.join(encrypted, "Manifest.db")):
        entries = list(manifest_db_entries(encrypted, manifest, keys))
    else:
        entries = list(mbdb_entries(encrypted))
    checked = failed = 0
    for name, key, size in entries:
        stored = os.path.join(encrypted, name)
        if not os.path.exists(stored):
            stored = os.path.join(encrypted, name[:2], name)
        twin = os.path.join(plain, name)
        if not os.path.exists(twin):
            twin = os.path.join(plain, name[:2], name)
        if not os.path.exists(stored) or not os.path.exists(twin):
            continue
        with open(stored, "rb") as f:
            data = decrypt(unwrap(keys, key), f.read())
        with open(twin, "rb") as f:
            expected = f.read()
        checked += 1
        if data != expected or len(data) != size:
            failed += 1
            print("differs: %s" % name)
    print("%d files decrypted, %d differ from the plain twin" % (checked, failed))
    return 1 if failed or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
