#!/usr/bin/env bash
# The demo as a user runs it: scripts/run-demo BUILD [PHOTO].
#   check_demo.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# No argument: the table of the bundled photo.
if ! bash "$src/scripts/run-demo" "$build" >"$out" 2>"$err"; then
  fail "the demo of the bundled photo exited non-zero"; cat "$err"
fi
for row in "EXIF tags of .*/demo/sample\\.jpg: 30" \
           "Taken +2024-05-18T16:42:07 \(DateTimeOriginal, local time\)" \
           "Position +48\.858222, 2\.294500 \(decimal degrees\)" "Thumbnail +1730 bytes" \
           "IFD0" "EXIF" "GPS" "IFD1" \
           "  Make +Quorvel +Model +QV-100 Demo" \
           "  Orientation +1 \(top-left\) +XResolution +72/1" \
           "  Software +imagelib demo/make-sample" \
           "  ExposureTime +1/250 +FNumber +28/5" \
           "  DateTimeOriginal +2024:05:18 16:42:07 +DateTimeDigitized +2024:05:18 16:42:07" \
           "  ExposureBiasValue +-7/10 +FocalLength +35/1|  ComponentsConfiguration +1,2,3,0 +ExposureBiasValue +-7/10" \
           "  GPSLatitude +48/1,51/1,36999/1250 +GPSLongitudeRef +E" \
           "  YResolution +72/1 +ResolutionUnit +2"; do
  grep -Eq "^($row)\$" "$out" || fail "no line matching '$row'"
done
# The table comes last, and whole within the last 25 lines.
table_start=$(grep -n '^IFD0$' "$out" | cut -d: -f1)
lines=$(wc -l <"$out")
[ -n "$table_start" ] && [ $((lines - table_start + 1)) -le 25 ] ||
  fail "the table does not fit the last 25 lines ($lines lines, the table from line ${table_start:-none})"
tail -n 1 "$out" | grep -Eq '^  YResolution +72/1 +ResolutionUnit +2$' ||
  fail "the table is not the last thing printed"
[ -s "$err" ] && { fail "the demo wrote to stderr"; cat "$err"; }

# A missing file: one line on stderr, nothing on stdout, a non-zero exit.
missing=$build/no-such-photo.jpg
if bash "$src/scripts/run-demo" "$build" "$missing" >"$out" 2>"$err"; then
  fail "a missing photo exited 0"
fi
[ -s "$out" ] && fail "a missing photo printed to stdout"
[ "$(wc -l <"$err")" -eq 1 ] || { fail "a missing photo gave not one line on stderr:"; cat "$err"; }
grep -q "cannot read $missing" "$err" || fail "the error line does not name the file"

# --set-orientation without a photo changes a copy, never the bundled photo,
# in a temporary folder under TMPDIR that it removes again.
sample=$src/demo/sample.jpg
before=$(sha256sum "$sample")
tmp=$(mktemp -d)
if ! TMPDIR=$tmp bash "$src/scripts/run-demo" "$build" --set-orientation 6 >"$out" 2>"$err"; then
  fail "--set-orientation on the bundled photo's copy exited non-zero"; cat "$err"
fi
grep -Eq "^  Orientation +6 \(right-top\) " "$out" || fail "the copy does not show Orientation 6"
[ "$(sha256sum "$sample")" = "$before" ] || fail "the bundled photo was changed"
copy=$(sed -n 's/^Orientation set to 6 in //p' "$out")
[ -n "$copy" ] && [ "$copy" != "$sample" ] || fail "no copy named in the output"
case "$copy" in "$tmp"/*) ;; *) fail "the copy $copy is not under TMPDIR $tmp" ;; esac
[ -z "$(ls -A "$tmp")" ] || { fail "the demo left files in TMPDIR:"; ls -lR "$tmp"; }
rm -rf "$tmp"

# --set-orientation with a photo rewrites that photo in place.
photo=$(mktemp --suffix=.jpg)
cp "$sample" "$photo"
if ! bash "$src/scripts/run-demo" "$build" --set-orientation 8 "$photo" >"$out" 2>"$err"; then
  fail "--set-orientation on a given photo exited non-zero"; cat "$err"
fi
grep -Eq "^  Orientation +8 \(left-bottom\) " "$out" || fail "the photo does not show Orientation 8"
rm -f "$photo"
for bad in "--set-orientation" "--set-orientation 9" "--set-orientation x"; do
  # shellcheck disable=SC2086
  if bash "$src/scripts/run-demo" "$build" $bad >"$out" 2>"$err"; then fail "'$bad' exited 0"; fi
done

[ $status -eq 0 ] && echo "demo checks passed"
exit $status
