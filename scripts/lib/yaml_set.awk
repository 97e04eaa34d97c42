# Rewrites the values of chosen dotted keys in a simple block-style YAML file (two-space
# indentation, one key per line, as config/config.example.yaml is written), keeping every comment
# and every other line as it is.
#
# Usage: awk -f yaml_set.awk -v sets="$(printf 'a.b=value\n...')" file.yaml
# Each value is written as a double-quoted string unless it is a plain number (no leading 0).
BEGIN {
  n = split(sets, lines, "\n")
  for (i = 1; i <= n; i++) {
    if (lines[i] == "") continue
    eq = index(lines[i], "=")
    want[substr(lines[i], 1, eq - 1)] = substr(lines[i], eq + 1)
  }
}
{
  if (match($0, /^ *[A-Za-z0-9_]+:/)) {
    indent = match($0, /[^ ]/) - 1
    level = int(indent / 2)
    name = substr($0, indent + 1)
    name = substr(name, 1, index(name, ":") - 1)
    path[level] = name
    key = path[0]
    for (l = 1; l <= level; l++) key = key "." path[l]
    if (key in want) {
      value = want[key]
      if (value !~ /^(0|-?[1-9][0-9]*)$/) {
        gsub(/\\/, "\\\\", value)
        gsub(/"/, "\\\"", value)
        value = "\"" value "\""
      }
      comment = ""
      if (match($0, /  # .*$/)) comment = substr($0, RSTART)
      printf "%s%s: %s%s\n", substr($0, 1, indent), name, value, comment
      seen[key] = 1
      next
    }
  }
  print
}
END {
  for (key in want) if (!(key in seen)) { print "yaml_set: key " key " not found" > "/dev/stderr"; failed = 1 }
  exit failed
}
