#!/usr/bin/env python3
"""Decrypts an encrypted backup (iOS 10.2 and later) with an independent open reader,
jsharkey13/iphone_backup_decrypt, and compares every file with the backup's plain twin.

    scripts/check-with-iphone-backup-decrypt.py READER_SOURCE ENCRYPTED PLAIN [PASSWORD]

READER_SOURCE is a checkout of that reader (its folder holding src/iphone_backup_decrypt).
Debian's python3-pycryptodome names its package Cryptodome where the reader imports Crypto:
the script lends it that name. Outside the build and CI; the twins come from
`torvane-demo-backup PLAIN --encrypted-copy ENCRYPTED --era today` (password "Tr0ub4dor&3").
"""
import os
import sys
import tempfile


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    source, encrypted, plain = sys.argv[1:4]
    password = sys.argv[4] if len(sys.argv) == 5 else "Tr0ub4dor&3"
    shim = tempfile.mkdtemp(prefix="crypto-name-")
    try:
        import Crypto  # noqa: F401  (a pycryptodome that keeps its own name)
    except ImportError:
        import Cryptodome
        os.symlink(os.path.dirname(Cryptodome.__file__), os.path.join(shim, "Crypto"))
        sys.path.insert(0, shim)
    import Crypto.Cipher.AES, Crypto.Hash.SHA1, Crypto.Hash.SHA256, Crypto.Protocol.KDF  # noqa: E401,F401
    sys.path.insert(0, os.path.join(source, "src"))
    from iphone_backup_decrypt import EncryptedBackup

    backup = EncryptedBackup(backup_directory=encrypted, passphrase=password)
    backup.test_decryption()
    with backup.manifest_db_cursor() as cursor:
        cursor.execute("SELECT fileID, domain, relativePath FROM Files WHERE flags = 1")
        files = cursor.fetchall()
    compared = differ = 0
    for file_id, domain, relative in files:
        data = backup.extract_file_as_bytes(relative, domain_like=domain)
        for place in (os.path.join(plain, file_id), os.path.join(plain, file_id[:2], file_id)):
            if os.path.exists(place):
                compared += 1
                with open(place, "rb") as twin:
                    if twin.read() != data:
                        differ += 1
                        print(f"differs: {domain} {relative}")
                break
    print(f"{compared - differ} of {compared} files decrypted by iphone_backup_decrypt equal their "
          f"plain twin ({len(files)} listed)")
    return 1 if differ or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
