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
for row in "Make +Quorvel" "Model +QV-100 Demo" "Orientation +1 \(top-left\)" \
           "DateTimeOriginal +2024:05:18 16:42:07" "ExposureTime +1/250 s" "FNumber +f/5.6" \
           "ISO +200" "ExposureBiasValue +-0.70 EV" "FocalLength +35.0 mm" \
           "PixelXDimension +320" "PixelYDimension +240" "GPSLatitudeRef +N" \
           "GPSLatitude +48, 51, 29.5992" "GPSLongitudeRef +E" "GPSLongitude +2, 17, 40.2"; do
  grep -Eq "^$row\$" "$out" || fail "no row matching '$row'"
done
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
grep -Eq "^Orientation +6 \(right-top\)\$" "$out" || fail "the copy does not show Orientation 6"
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
grep -Eq "^Orientation +8 \(left-bottom\)\$" "$out" || fail "the photo does not show Orientation 8"
rm -f "$photo"
for bad in "--set-orientation" "--set-orientation 9" "--set-orientation x"; do
  # shellcheck disable=SC2086
  if bash "$src/scripts/run-demo" "$build" $bad >"$out" 2>"$err"; then fail "'$bad' exited 0"; fi
done

[ $status -eq 0 ] && echo "demo checks passed"
exit $status
