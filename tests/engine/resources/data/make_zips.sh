#!/bin/sh
# Rebuilds the zip fixtures of the resource tests from the files in zip_src/.
# info.zip: Info-ZIP zip with a stored entry, deflated entries, a folder entry, an empty
# file and a 100-byte archive comment. python.zip: Python's zipfile with names written
# with a backslash and with a doubled slash.
set -e
cd "$(dirname "$0")"
rm -f info.zip python.zip
(
    cd zip_src
    zip -q -X -0 ../info.zip stored.txt
    zip -q -X -9 ../info.zip deflated.txt empty.txt folder/ folder/inner.txt
)
printf '%0100d' 0 | tr 0 c | zip -q -z info.zip
python3 - <<'PY'
import zipfile
src = "zip_src/"
with zipfile.ZipFile("python.zip", "w") as z:
    def put(name, path, method):
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = method
        with open(src + path, "rb") as f:
            z.writestr(info, f.read())
    put("dir\\back.txt", "deflated.txt", zipfile.ZIP_DEFLATED)
    put("dir//double.txt", "stored.txt", zipfile.ZIP_STORED)
    put("Case.txt", "folder/inner.txt", zipfile.ZIP_DEFLATED)
PY
