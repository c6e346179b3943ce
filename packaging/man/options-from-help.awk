# Writes a man page from its template (the second file), with the usage and the options taken
# from the program's --help (the first file): the line "@USAGE@" becomes the usage lines, the line
# "@OPTIONS@" every option with its description, under the help's own headings. So the man page
# lists what --help lists, and a new option needs no second list.
#
# The help's shape: "usage: PROGRAM ARGS", then lines of further usages indented to line up with
# PROGRAM; an option is a line "  -..." whose description follows after two blanks or more and
# goes on in lines indented further; a heading is a line of its own ending in ":" just before an
# option.

# Roff: a backslash is written as \e, and a hyphen that begins a word (an option's name) as \-.
function escaped(text,    out, i, c, prev, dash) {
    out = ""
    prev = " "
    dash = 0  # the last character was a hyphen written as \-
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "\\") {
            out = out "\\e"
        } else if (c == "-" && (prev ~ /[ ([|,\/]/ || dash)) {
            out = out "\\-"
        } else {
            out = out c
        }
        dash = c == "-" && substr(out, length(out) - 1) == "\\-"
        prev = c
    }
    return out
}

# A line of text, kept from being read as a request.
function textline(text) {
    return (text ~ /^[.']/ ? "\\&" : "") text
}

# "--yes, -y" or "--port COM<n>": names in bold, values in italics.
function tag(forms,    words, n, i, out, word, comma) {
    n = split(forms, words, " ")
    out = ""
    for (i = 1; i <= n; i++) {
        word = words[i]
        comma = ""
        if (word ~ /,$/) { comma = ","; word = substr(word, 1, length(word) - 1) }
        out = out (i > 1 ? " " : "") (word ~ /^-/ ? "\\fB" : "\\fI") escaped(word) "\\fR" comma
    }
    return out
}

function flush() {
    if (forms != "") options = options ".TP\n" textline(tag(forms)) "\n" description
    forms = ""
    description = ""
}

NR == FNR && /^usage: / {
    sub(/^usage: /, "")
    program = $1
    indent = "       "
    usage = usage "\\fB" escaped(program) "\\fR" escaped(substr($0, length(program) + 1)) "\n"
    inUsage = 1
    next
}
NR == FNR && inUsage && index($0, indent program) == 1 {
    usage = usage "\\fB" escaped(program) "\\fR" escaped(substr($0, length(indent program) + 1)) "\n"
    next
}
NR == FNR && /^  -/ {
    flush()
    inUsage = 0
    if (heading != "") options = options ".SS " heading "\n"
    heading = ""
    line = substr($0, 3)
    gap = index(line, "  ")
    forms = gap ? substr(line, 1, gap - 1) : line
    text = gap ? substr(line, gap) : ""
    sub(/^ +/, "", text)
    if (text != "") description = textline(escaped(text)) "\n"
    next
}
NR == FNR && forms != "" && /^    +[^ ]/ {
    text = $0
    sub(/^ +/, "", text)
    description = description textline(escaped(text)) "\n"
    next
}
NR == FNR {
    flush()
    inUsage = 0
    heading = /^[^ ].*:$/ ? substr($0, 1, length($0) - 1) : ""
    next
}
FNR == 1 { flush() }
$0 == "@USAGE@" { printf ".nf\n%s.fi\n", usage; next }
$0 == "@OPTIONS@" { printf "%s", options; next }
{ print }
