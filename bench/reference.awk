# The same conversion as namelst, for files whose lines end in CR LF and hold no byte 0 or 26:
# lower case, blanks trimmed, comment and blank lines skipped, the name before the first comma,
# "~" behind names shorter than eight characters. Run with LC_ALL=C mawk -f reference.awk.
BEGIN { RS = "\r\n"; ORS = "\r\n" }
{
  line = tolower($0)
  sub(/^ +/, "", line)
  sub(/ +$/, "", line)
  if (line == "" || substr(line, 1, 2) == ";;") next
  comma = index(line, ",")
  if (comma == 0) { print "data line without a comma: " NR > "/dev/stderr"; exit 1 }
  name = substr(line, 1, comma - 1)
  print (length(name) < 8 ? name "~" : name)
}
