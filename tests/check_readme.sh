#!/usr/bin/env bash
# The README's "Use it in your program" as a user follows it: the Java
# program and its compile-and-run lines, and the C++ program (my_tool.cpp)
# built with its compile line against an installed copy of the library and
# run on a copy of a corpus photo.
#   check_readme.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The fenced block that follows the marker "<!-- readme-check: NAME -->".
block() {
  awk -v name="$1" '
    $0 == "<!-- readme-check: " name " -->" { marked = 1; next }
    marked && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$src/README.md"
}
for name in PrintOrientation.java run-java.sh my_tool.cpp build-cpp.sh; do
  block "$name" >"$work/$name"
  [ -s "$work/$name" ] || fail "README has no block marked $name"
done

# The Java program, run "from the project's folder": a copy of the project
# whose build/ is this build, so that the README's relative paths hold.
mkdir -p "$work/project"
ln -s "$build" "$work/project/build"
ln -s "$src/demo" "$work/project/demo"
cp "$work/PrintOrientation.java" "$work/project/"
out=$(cd "$work/project" && bash "$work/run-java.sh" 2>"$work/java.err")
[ "$out" = "QV-100 Demo: 1" ] || { fail "the Java program printed '$out'"; cat "$work/java.err"; }
rm -rf "$build/readme"

# The Java API's examples compile as written: each block marked java-snippet
# becomes the body of a method that has a String path.
snippets=$work/snippets
mkdir -p "$snippets"
awk '
  $0 == "<!-- readme-check: java-snippet -->" { marked = 1; n++; next }
  marked && /^```/ { if (inside) { marked = 0; inside = 0; print "}" ; next } inside = 1;
                     print "static void example" n "(String path) throws Exception {"; next }
  inside { print }' "$src/README.md" >"$snippets/body.txt"
grep -q 'static void example' "$snippets/body.txt" || fail "README has no block marked java-snippet"
{
  echo 'import com.quorvel.imagelib.*;'
  echo 'public class ReadmeSnippets {'
  cat "$snippets/body.txt"
  echo '}'
} >"$snippets/ReadmeSnippets.java"
javac -Xlint:none -cp "$build/java/imagelib.jar" -d "$snippets" "$snippets/ReadmeSnippets.java" \
  2>"$work/snippets.err" || { fail "the Java API examples do not compile"; cat "$work/snippets.err"; }

# The ExifInterface side of the migration compiles too, against a stand-in
# made here that declares the members it uses (the library ships no
# ExifInterface), so that the two sides stay the same calls.
standin=$work/standin
mkdir -p "$standin/src/androidx/exifinterface/media"
cat >"$standin/src/androidx/exifinterface/media/ExifInterface.java" <<'JAVA'
package androidx.exifinterface.media;
public class ExifInterface {
    public static final String TAG_EXPOSURE_TIME = "ExposureTime", TAG_GPS_TIMESTAMP = "GPSTimeStamp",
            TAG_ORIENTATION = "Orientation", TAG_F_NUMBER = "FNumber",
            TAG_DATETIME_ORIGINAL = "DateTimeOriginal", TAG_USER_COMMENT = "UserComment";
    public static final int ORIENTATION_NORMAL = 1, ORIENTATION_ROTATE_90 = 6;
    public ExifInterface(String path) throws java.io.IOException {}
    public String getAttribute(String tag) { return null; }
    public int getAttributeInt(String tag, int def) { return def; }
    public double getAttributeDouble(String tag, double def) { return def; }
    public boolean hasAttribute(String tag) { return false; }
    public void setAttribute(String tag, String value) {}
    public void saveAttributes() throws java.io.IOException {}
}
JAVA
awk '
  $0 == "<!-- readme-check: exifinterface-snippet -->" { marked = 1; n++; next }
  marked && /^```/ { if (inside) { marked = 0; inside = 0; print "}" ; next } inside = 1;
                     print "static void example" n "(String path) throws Exception {"; next }
  inside { print }' "$src/README.md" >"$standin/body.txt"
grep -q 'static void example' "$standin/body.txt" || fail "README has no block marked exifinterface-snippet"
{
  echo 'import androidx.exifinterface.media.ExifInterface;'
  echo 'public class ExifInterfaceSnippets {'
  cat "$standin/body.txt"
  echo '}'
} >"$standin/src/ExifInterfaceSnippets.java"
javac -Xlint:none -d "$standin" "$standin/src/androidx/exifinterface/media/ExifInterface.java" \
  "$standin/src/ExifInterfaceSnippets.java" 2>"$work/standin.err" \
  || { fail "the ExifInterface side of the migration does not compile"; cat "$work/standin.err"; }

# The C++ line, against the library installed into a folder of its own.
cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
[ -f "$work/prefix/share/java/imagelib.jar" ] || fail "cmake --install installed no jar"
# The README's my_tool.cpp, built with the README's line and run on a copy
# of a corpus photo: it prints the Orientation, writes a new one in place,
# and the next run (and exiftool) read that; the image data stays.
photo=$work/photo.jpg
cp "$src/tests/corpus/Canon_40D.jpg" "$photo"
if (cd "$work" && PREFIX="$work/prefix" bash "$work/build-cpp.sh" 2>"$work/cpp.err"); then
  out=$("$work/a.out" "$photo" 6 2>&1)
  [ "$out" = "$(printf 'Orientation 1\nwritten')" ] || fail "my_tool.cpp printed '$out' when writing"
  out=$("$work/a.out" "$photo" 2>&1)
  [ "$out" = "Orientation 6" ] || fail "my_tool.cpp printed '$out' after writing"
  if command -v exiftool >/dev/null; then
    [ "$(exiftool -s3 -n -Orientation "$photo")" = 6 ] || fail "exiftool does not read Orientation 6"
    [ "$(exiftool -s3 -Model "$photo")" = "Canon EOS 40D" ] || fail "the Model did not stay"
  fi
  # The photo's last 6000 bytes are image data (its SOS is at byte 1729 of 7958).
  cmp -s <(tail -c 6000 "$src/tests/corpus/Canon_40D.jpg") <(tail -c 6000 "$photo") ||
    fail "the image data changed"
  "$work/a.out" "$work/missing.jpg" >/dev/null 2>&1 && fail "my_tool.cpp succeeded on a missing photo"
else
  fail "the README's C++ line does not build"; cat "$work/cpp.err"
fi

[ $status -eq 0 ] && echo "README checks passed"
exit $status
